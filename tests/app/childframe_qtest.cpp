// SPDX-License-Identifier: MIT
// The child frame: its sizes and splitters, the focus on the waveform, the panes in the
// document's view list, closing with the sound stopped, and files that cannot be opened.
#include "AppFixture.h"

#include "app/PaneSplitter.h"
#include "panel/CInfoView.h"
#include "panel/CMemori.h"
#include "panel/ui/InfoViewWidget.h"
#include "platform/CFileException.h"
#include "res/CommandTable.h"
#include "res/Strings.h"
#include "waveview/CKelvoraView.h"

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitterHandle>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {
// Drags the splitter's bar number nBar (1 = the first bar) so the pane before it is nWidth wide.
void DragBar(QSplitter* pSplitter, int nBar, int nWidth)
{
    QSplitterHandle* pHandle = pSplitter->handle(nBar);
    QPoint grip(pHandle->width() / 2, pHandle->height() / 2);
    QTest::mousePress(pHandle, Qt::LeftButton, {}, grip);
    int nStart = nBar > 1 ? pSplitter->sizes()[0] + pSplitter->handleWidth() : 0;
    QPoint target = pSplitter->mapTo(pHandle->window(), QPoint(nStart + nWidth, 0));
    QPoint local = pHandle->mapFrom(pHandle->window(), target);
    QTest::mouseMove(pHandle, QPoint(local.x() + grip.x(), grip.y()));
    QTest::mouseRelease(pHandle, Qt::LeftButton, {}, QPoint(local.x() + grip.x(), grip.y()));
}
} // namespace

class ChildFrameTest : public QObject
{
    Q_OBJECT
private slots:
    void NewWindowHasItsSizesAndFocusOnTheWaveform();
    void NewWindowShowsTheWholePanel();
    void MainTitleNamesTheActiveFileOnce();
    void ShortWindowScrollsThePanel();
    void PanelClickGivesTheKeysBack_data();
    void PanelClickGivesTheKeysBack();
    void PanelNarrowerThanItsMinimumIsHidden();
    void ScaleWidensWhenItsBarIsDragged();
    void StandardPanesEnterTheViewListInOrder();
    void ClosingStopsTheSoundFirst_data();
    void ClosingStopsTheSoundFirst();
    void NextPaneMovesTheFocus();
    void FileThatCannotBeReadMakesNoWindow();
    void OpeningWhatIsNoFileGivesTheReason_data();
    void OpeningWhatIsNoFileGivesTheReason();
};

void ChildFrameTest::NewWindowHasItsSizesAndFocusOnTheWaveform()
{
    AppFixture f;
    QVERIFY(f.bActive);
    CKelvoraDoc* pDoc = f.Open("a.wav");
    QVERIFY(pDoc);
    CChildFrame* pFrame = AppFixture::FrameOf(pDoc);
    QVERIFY(pFrame->isVisible());
    QCOMPARE(pFrame->size(),
             CChildFrame::DefaultGeometry(f.Main().MdiArea()->viewport()->size(), 0, 0).size());
    QCOMPARE(pFrame->OuterSplitter()->sizes()[0], 135);
    QCOMPARE(pFrame->InnerSplitter()->sizes()[0], 3);
    QCOMPARE(pFrame->GetPanes().pInfoWidget->width(), 135);
    QCOMPARE(pFrame->GetPanes().pScaleWidget->width(), 3);
    // Keys go to the waveform without a click.
    QTRY_COMPARE(QApplication::focusWidget(), pFrame->GetPanes().pWaveWidget);
    QCOMPARE(pFrame->GetActiveView(), pFrame->GetPanes().pWaveView);
    QCOMPARE(pFrame->windowTitle(), QString("a.wav"));
}

// Normal, maximised (the window's own title in brackets) and restored again: the main window's
// title names the active file once.
void ChildFrameTest::MainTitleNamesTheActiveFileOnce()
{
    AppFixture f;
    CKelvoraDoc* pDoc = f.Open("a.wav");
    QVERIFY(pDoc);
    CChildFrame* pFrame = AppFixture::FrameOf(pDoc);
    QCOMPARE(f.Main().windowTitle(), QString("Qorin - a.wav"));
    pFrame->showMaximized();
    QCOMPARE(f.Main().windowTitle(), QString("Qorin - [a.wav]"));
    QVERIFY(f.Open("b.wav")); // opens maximised, as the active window is
    QCOMPARE(f.Main().windowTitle(), QString("Qorin - [b.wav]"));
    f.Activate(pDoc);
    QCOMPARE(f.Main().windowTitle(), QString("Qorin - [a.wav]"));
    pFrame->showNormal();
    QCOMPARE(f.Main().windowTitle(), QString("Qorin - a.wav"));
}

// The panel's form, in the units of its own font, fits the pane of a window of the first height,
// so the play position read-out at its foot is seen without resizing.
void ChildFrameTest::NewWindowShowsTheWholePanel()
{
    AppFixture f;
    PaneFactories::Current() = PaneFactories::MakeStandard;
    CKelvoraDoc* pDoc = f.Open("a.wav");
    QVERIFY(pDoc);
    QWidget* pPane = AppFixture::FrameOf(pDoc)->GetPanes().pInfoWidget;
    auto* pPanel = pPane->findChild<InfoViewWidget*>();
    QVERIFY(pPanel);
    const QList<QWidget*> controls = pPanel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    QVERIFY(!controls.isEmpty());
    for (QWidget* pControl : controls) {
        QRect shown(pPanel->mapTo(pPane, pControl->geometry().topLeft()), pControl->size());
        QVERIFY2(pPane->rect().contains(shown),
                 qPrintable(pControl->objectName() + " lies outside the pane"));
    }
}

// A window lower than the panel's form lets the panel scroll to its foot.
void ChildFrameTest::ShortWindowScrollsThePanel()
{
    AppFixture f;
    PaneFactories::Current() = PaneFactories::MakeStandard;
    CKelvoraDoc* pDoc = f.Open("a.wav");
    QVERIFY(pDoc);
    CChildFrame* pFrame = AppFixture::FrameOf(pDoc);
    pFrame->resize(pFrame->width(), 150);
    auto* pPane = qobject_cast<QScrollArea*>(pFrame->GetPanes().pInfoWidget);
    QVERIFY(pPane);
    QTRY_VERIFY(pPane->verticalScrollBar()->isVisible());
    QWidget* pReadout = pPane->findChild<QWidget*>("1004");
    QVERIFY(pReadout);
    pPane->verticalScrollBar()->setValue(pPane->verticalScrollBar()->maximum());
    int nTop = pReadout->mapTo(pPane->viewport(), QPoint(0, 0)).y();
    QVERIFY(nTop >= 0);
    QVERIFY(nTop + pReadout->height() <= pPane->viewport()->height());
}

void ChildFrameTest::PanelClickGivesTheKeysBack_data()
{
    QTest::addColumn<QString>("strControl"); // object name of the control, empty: the background
    QTest::newRow("HOME of Left") << QString("1021");
    QTest::newRow("END of Right") << QString("1024");
    QTest::newRow("MOVE of Left") << QString("1017");
    QTest::newRow("check box") << QString("1015");
    QTest::newRow("background") << QString();
}

// A click in the panel after a slider had the keys hands them back to the waveform view.
void ChildFrameTest::PanelClickGivesTheKeysBack()
{
    QFETCH(QString, strControl);
    AppFixture f;
    PaneFactories::Current() = PaneFactories::MakeStandard;
    CKelvoraDoc* pDoc = f.Open("a.wav", 5000);
    QVERIFY(pDoc);
    const Panes& panes = AppFixture::FrameOf(pDoc)->GetPanes();
    QTRY_COMPARE(QApplication::focusWidget(), panes.pWaveWidget);
    QWidget* pSlider = panes.pInfoWidget->findChild<QWidget*>("1013");
    QVERIFY(pSlider);
    QTest::mouseClick(pSlider, Qt::LeftButton);
    QTRY_COMPARE(QApplication::focusWidget(), pSlider);
    QWidget* pTarget = panes.pInfoWidget->findChild<InfoViewWidget*>();
    QPoint at(2, 2);
    if (!strControl.isEmpty()) {
        pTarget = panes.pInfoWidget->findChild<QWidget*>(strControl);
        QVERIFY(pTarget);
        at = pTarget->rect().center();
    }
    QTest::mouseClick(pTarget, Qt::LeftButton, {}, at);
    QTRY_COMPARE(QApplication::focusWidget(), panes.pWaveWidget);
}

void ChildFrameTest::PanelNarrowerThanItsMinimumIsHidden()
{
    AppFixture f;
    PaneFactories::Current() = PaneFactories::MakeStandard; // the real panel, in its scrolling pane
    CKelvoraDoc* pDoc = f.Open("a.wav");
    QVERIFY(pDoc);
    PaneSplitter* pOuter = AppFixture::FrameOf(pDoc)->OuterSplitter();
    int nTotal = pOuter->sizes()[0] + pOuter->sizes()[1];
    DragBar(pOuter, 1, 80);
    QCOMPARE(pOuter->sizes()[0], 80);
    DragBar(pOuter, 1, 49);
    QCOMPARE(pOuter->sizes()[0], 0);
    QCOMPARE(pOuter->sizes()[1], nTotal);
    DragBar(pOuter, 1, 30); // still below the minimum: stays hidden
    QCOMPARE(pOuter->sizes()[0], 0);
    DragBar(pOuter, 1, 120);
    QCOMPARE(pOuter->sizes()[0], 120);
    DragBar(pOuter, 1, 50); // the minimum itself is shown
    QCOMPARE(pOuter->sizes()[0], 50);
}

void ChildFrameTest::ScaleWidensWhenItsBarIsDragged()
{
    AppFixture f;
    CKelvoraDoc* pDoc = f.Open("a.wav");
    QVERIFY(pDoc);
    PaneSplitter* pInner = AppFixture::FrameOf(pDoc)->InnerSplitter();
    int nWave = pInner->sizes()[1];
    DragBar(pInner, 1, 40);
    QCOMPARE(pInner->sizes()[0], 40);
    QCOMPARE(pInner->sizes()[1], nWave - 37);
}

void ChildFrameTest::StandardPanesEnterTheViewListInOrder()
{
    AppFixture f;
    PaneFactories::Current() = PaneFactories::MakeStandard;
    CKelvoraDoc* pDoc = f.Open("m.wav", 1000, 1, 16);
    QVERIFY(pDoc);
    CChildFrame* pFrame = AppFixture::FrameOf(pDoc);
    const Panes& panes = pFrame->GetPanes();
    QCOMPARE(pDoc->Views().size(), size_t(3));
    QVERIFY(dynamic_cast<CInfoView*>(pDoc->ViewAt(0)) == panes.pInfoView);
    QVERIFY(dynamic_cast<CMemori*>(pDoc->ViewAt(1)) == panes.pScaleView);
    QVERIFY(dynamic_cast<CKelvoraView*>(pDoc->ViewAt(2)) == panes.pWaveView);
    // The first updates ran: the panel opened the file and took its format.
    QCOMPARE(pDoc->m_nDataLength, 2000);
    QCOMPARE(pDoc->m_nChannels, int16_t(1));
    QCOMPARE(pDoc->m_bOpenPending, false);
    QCOMPARE(pFrame->OuterSplitter()->sizes()[0], 135);
    QCOMPARE(pFrame->InnerSplitter()->sizes()[0], 3);
    QTRY_COMPARE(QApplication::focusWidget(), panes.pWaveWidget);
    QVERIFY(f.Main().OnCommand(Cmd::ID_FILE_CLOSE));
    QTRY_COMPARE(f.WindowCount(), 0);
}

void ChildFrameTest::ClosingStopsTheSoundFirst_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("stops");
    QTest::newRow("idle") << 0 << 0;
    QTest::newRow("playing") << 1 << 1;
    QTest::newRow("recording") << 2 << 1;
}

void ChildFrameTest::ClosingStopsTheSoundFirst()
{
    QFETCH(int, mode);
    QFETCH(int, stops);
    for (bool bFileClose : {false, true}) {
        AppFixture f;
        CKelvoraDoc* pDoc = f.Open("a.wav");
        QVERIFY(pDoc);
        PlaceholderInfoView* pPanel = AppFixture::PanelOf(pDoc);
        pPanel->m_nEngineMode = mode;
        int nStops = 0, nCount = -1;
        pPanel->m_pStopLog = &nStops;
        QObject::connect(AppFixture::FrameOf(pDoc), &QObject::destroyed, [&] { nCount = nStops; });
        QPointer<CChildFrame> pFrame = AppFixture::FrameOf(pDoc);
        if (bFileClose)
            QVERIFY(f.Main().OnCommand(Cmd::ID_FILE_CLOSE));
        else
            pFrame->close();
        QTRY_VERIFY(pFrame.isNull());
        // The engine was stopped while the window still stood, and nobody asked to save.
        QCOMPARE(nCount, stops);
        QVERIFY(f.recorder.boxes.shown.empty());
        QCOMPARE(f.WindowCount(), 0);
    }
}

void ChildFrameTest::NextPaneMovesTheFocus()
{
    AppFixture f;
    QVERIFY(f.bActive);
    CKelvoraDoc* pDoc = f.Open("a.wav");
    CChildFrame* pFrame = AppFixture::FrameOf(pDoc);
    QTRY_COMPARE(QApplication::focusWidget(), pFrame->GetPanes().pWaveWidget);
    QVERIFY(f.Main().OnCommand(Cmd::ID_NEXT_PANE));
    QTRY_COMPARE(QApplication::focusWidget(), pFrame->GetPanes().pInfoWidget);
    QCOMPARE(pFrame->GetActiveView(), pFrame->GetPanes().pInfoView);
    QVERIFY(f.Main().OnCommand(Cmd::ID_PREV_PANE));
    QTRY_COMPARE(QApplication::focusWidget(), pFrame->GetPanes().pWaveWidget);
    // Document commands still reach the document from any pane.
    QVERIFY(f.Main().OnCommand(Cmd::ID_NEXT_PANE));
    QVERIFY(f.Main().OnCommand(Cmd::ID_OPERATE_PLAY));
    QCOMPARE(AppFixture::PanelOf(pDoc)->m_nPlay, 1);
}

void ChildFrameTest::FileThatCannotBeReadMakesNoWindow()
{
    AppFixture f;
    std::string strMissing = f.files.File("missing.wav");
    QVERIFY(!f.app.OpenDocumentFile(strMissing));
    QCOMPARE(f.WindowCount(), 0);
    QCOMPARE(f.recorder.boxes.shown.size(), size_t(1));
    QVERIFY(f.recorder.boxes.shown[0].strText.find(strMissing) != std::string::npos);
    // A file another window holds (files are never shared) cannot be opened a second time.
    CKelvoraDoc* pDoc = f.Open("a.wav");
    QVERIFY(pDoc);
    QVERIFY(!f.app.OpenDocumentFile(f.files.File("a.wav")));
    QCOMPARE(f.WindowCount(), 1);
    QCOMPARE(f.recorder.boxes.shown.size(), size_t(2));
    // The box says why in words of its own, not only in the system's reason.
    QVERIFY(f.recorder.boxes.shown[1].strText.find(Strings::kFileInUse) != std::string::npos);
    QVERIFY(f.recorder.boxes.shown[0].strText.find(Strings::kFileInUse) == std::string::npos);
    QCOMPARE(f.app.RecentFileNames(), QStringList{QString::fromStdString(f.files.File("a.wav"))});
}

void ChildFrameTest::OpeningWhatIsNoFileGivesTheReason_data()
{
    QTest::addColumn<bool>("fifo");
    QTest::addColumn<int>("error");
    QTest::newRow("folder") << false << EISDIR;
    QTest::newRow("fifo") << true << EINVAL;
}

void ChildFrameTest::OpeningWhatIsNoFileGivesTheReason()
{
    QFETCH(bool, fifo);
    QFETCH(int, error);
    AppFixture f;
    std::string strPath = f.files.File("x.wav");
    QCOMPARE(fifo ? mkfifo(strPath.c_str(), 0600) : mkdir(strPath.c_str(), 0700), 0);
    QVERIFY(!f.app.OpenDocumentFile(strPath));
    QCOMPARE(f.WindowCount(), 0);
    QCOMPARE(f.recorder.boxes.shown.size(), size_t(1));
    const std::string& strText = f.recorder.boxes.shown[0].strText;
    std::string strReason = "(";
    strReason += ErrorText(error);
    strReason += ")";
    QVERIFY2(strText.find(strReason) != std::string::npos, strText.c_str());
}

QTEST_MAIN(ChildFrameTest)
#include "childframe_qtest.moc"
