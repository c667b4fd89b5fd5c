// SPDX-License-Identifier: MIT
// Working in the window with the real panes: the zoom around the pointer, the range dialog
// through its command, the access keys of the menus as built, the window list and its keys, the
// undo data's progress, the windows' sizes and the main window's place kept, the shortcut
// list's scroll bars and the folder the file dialogs start in.
#include "app/CTextViewDlg.h"
#include "app/FileDialogs.h"
#include "document/ViewOptions.h"
#include "platform/Application.h"
#include "res/CommandTable.h"
#include "res/Strings.h"
#include "tests/app/AppFixture.h"
#include "waveview/CKelvoraView.h"
#include "waveview/ui/WaveViewWidget.h"

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtTest/QtTest>
#include <unistd.h>

namespace {
void UseStandardPanes(AppFixture&)
{
    PaneFactories::Current() = PaneFactories::MakeStandard;
}

// A sparse 16-bit stereo file of nSeconds at 44100 Hz, opened in a window.
CKelvoraDoc* OpenSparse(AppFixture& f, const std::string& strName, int nSeconds)
{
    std::string strPath = f.files.File(strName);
    int64_t nBytes = int64_t(44100) * 4 * nSeconds;
    testing_support::WriteBytes(strPath, testing_support::Header58(44100, 2, 16, uint32_t(nBytes)));
    if (truncate(strPath.c_str(), 58 + nBytes) != 0)
        return nullptr;
    return f.app.OpenDocumentFile(strPath);
}

WaveViewWidget* WaveWidgetOf(CKelvoraDoc* pDoc)
{
    return qobject_cast<WaveViewWidget*>(AppFixture::FrameOf(pDoc)->GetPanes().pWaveWidget);
}

void Wheel(QWidget* pWidget, int x, int nDelta, Qt::KeyboardModifiers mods)
{
    QWheelEvent e(QPointF(x, 50), pWidget->mapToGlobal(QPointF(x, 50)), QPoint(), QPoint(0, nDelta),
                  Qt::NoButton, mods, Qt::NoScrollPhase, false);
    QApplication::sendEvent(pWidget, &e);
}

// The first frame that column x of the drawn waveform stands for.
int64_t DrawnFrameAt(const CKelvoraDoc& doc, int x)
{
    int64_t z = doc.ViewZoom();
    int64_t s = doc.m_nDisplayStart;
    return z >= 1 ? s + x / z : -z * (s / -z) + int64_t(x) * -z;
}

// Menu texts of the menu bar as the main window built them, each popup filled as when it opens.
QList<QMenu*> Popups(CMainFrame& main)
{
    QList<QMenu*> popups;
    for (QAction* pAction : main.menuBar()->actions()) {
        if (QMenu* pMenu = pAction->menu()) {
            emit pMenu->aboutToShow();
            popups << pMenu;
        }
    }
    return popups;
}

QAction* ActionOf(QMenu* pMenu, unsigned nID)
{
    for (QAction* pAction : pMenu->actions()) {
        if (pAction->data().isValid() && pAction->data().toUInt() == nID)
            return pAction;
    }
    return nullptr;
}

class RecordingBarInstalled
{
public:
    RecordingBarInstalled() : m_pOld(&Application::Get().Bar())
    {
        Application::Get().SetMessageBar(&bar);
    }
    ~RecordingBarInstalled() { Application::Get().SetMessageBar(m_pOld); }
    testing_support::RecordingBar bar;

private:
    MessageBar* m_pOld;
};
} // namespace

class WindowTest : public QObject
{
    Q_OBJECT
private slots:
    void CtrlWheelKeepsTheFrameUnderThePointer_data();
    void CtrlWheelKeepsTheFrameUnderThePointer();
    void RangeDialogSelectsItsTextAndShowsTheRange();
    void MenusAsBuiltHaveUniqueAccessKeys();
    void WindowMenuListsTheWindowsAndCtrlTabSwitches();
    void LongDeleteShowsTheUndoDataProgress();
    void NewWindowsTakeAShareOfTheClientArea();
    void MainWindowPlaceIsKept();
    void ShortcutListScrolls();
    void FileDialogsStartInTheLastFolder();
    void SelectionPlaysThroughItsCommands();
    void ViewOptionsToggleAndAreKept();
    void ShiftDragSelectsInTheWindow();
};

void WindowTest::CtrlWheelKeepsTheFrameUnderThePointer_data()
{
    QTest::addColumn<bool>("wholeFile"); // start from the whole file, else from zoom 1
    QTest::addColumn<int>("delta");      // per step: away from the user zooms in
    QTest::addColumn<int>("column");     // the pointer, in per mille of the width
    QTest::newRow("in from the whole file") << true << 120 << 333;
    QTest::newRow("in near the right edge") << true << 120 << 950;
    QTest::newRow("out from zoom 1") << false << -120 << 500;
    QTest::newRow("out at the left") << false << -120 << 30;
}

// At every step the frame under the pointer stays under it, the drawn column included.
void WindowTest::CtrlWheelKeepsTheFrameUnderThePointer()
{
    QFETCH(bool, wholeFile);
    QFETCH(int, delta);
    QFETCH(int, column);
    AppFixture f(true, UseStandardPanes);
    f.Main().resize(1400, 800);
    CKelvoraDoc* pDoc = OpenSparse(f, "big.wav", 3600);
    QVERIFY(pDoc);
    f.Activate(pDoc);
    QTRY_VERIFY_WITH_TIMEOUT(pDoc->m_summary.HasFile() && pDoc->m_summary.IsComplete(), 60000);
    WaveViewWidget* pWave = WaveWidgetOf(pDoc);
    CKelvoraView& view = pWave->View();
    QTRY_VERIFY(view.ClientWidth() > 500);
    int x = view.ClientWidth() * column / 1000;
    if (wholeFile) {
        QVERIFY(f.Main().OnCommand(Cmd::ID_VIEW_WHOLE_FILE));
    } else {
        pDoc->m_nDisplayStart = 44100 * 1800 - x; // half an hour in
        view.Redraw();
    }
    const int64_t nFrame = view.FrameAt(x);
    for (int nStep = 1; nStep <= 16; ++nStep) {
        int64_t nZoomBefore = pDoc->ViewZoom();
        Wheel(pWave, x, delta, Qt::ControlModifier);
        QVERIFY2(pDoc->ViewZoom() != nZoomBefore, "the zoom did not change");
        int64_t nPerColumn = pDoc->ViewZoom() >= 1 ? 1 : -pDoc->ViewZoom();
        QVERIFY2(std::abs(view.FrameAt(x) - nFrame) < nPerColumn,
                 qPrintable(QString("step %1: frame %2 under the pointer, not %3")
                                .arg(nStep)
                                .arg(view.FrameAt(x))
                                .arg(nFrame)));
        int64_t nDrawn = DrawnFrameAt(*pDoc, x);
        QVERIFY2(
            nDrawn <= nFrame && nFrame < nDrawn + nPerColumn,
            qPrintable(QString("step %1: column %2 draws %3..").arg(nStep).arg(x).arg(nDrawn)));
        if (!wholeFile && pDoc->ViewZoom() <= -60)
            break;
        if (wholeFile && pDoc->ViewZoom() >= 1)
            break;
    }
}

// Opened a second time the dialog's text is selected, so what is typed replaces it; OK shows
// the range.
void WindowTest::RangeDialogSelectsItsTextAndShowsTheRange()
{
    AppFixture f(true, UseStandardPanes);
    CKelvoraDoc* pDoc = f.Open("a.wav", 441000);
    QVERIFY(pDoc);
    f.Activate(pDoc);
    auto* pView = dynamic_cast<CKelvoraView*>(pDoc->WaveView());
    QVERIFY(pView);
    pDoc->m_nLeft = 1000;
    pDoc->m_nRight = 2000;
    for (const char* pszLeft : {"0:00:05", "0:00:08"}) {
        AnswerNextModal([pszLeft](QWidget* pModal) {
            auto* pLeft = pModal->findChildren<QLineEdit*>().value(0);
            auto* pRight = pModal->findChildren<QLineEdit*>().value(1);
            QTRY_VERIFY(pLeft && pLeft->hasFocus());
            QTest::keyClicks(pLeft, pszLeft);
            QTest::keyClick(pLeft, Qt::Key_Tab);
            QTest::keyClicks(pRight, "0:00:09");
            QTest::keyClick(pRight, Qt::Key_Return);
        });
        QVERIFY(f.Main().OnCommand(Cmd::ID_EDIT_SET_RANGE));
    }
    QCOMPARE(pDoc->m_nLeft, 44100 * 8);
    QCOMPARE(pDoc->m_nRight, 44100 * 9);
    QVERIFY(f.recorder.boxes.shown.empty());
    int64_t nShown = pView->FramesVisible(pView->ClientWidth());
    QVERIFY(pDoc->m_nDisplayStart <= pDoc->m_nLeft);
    QVERIFY(pDoc->m_nRight <= pDoc->m_nDisplayStart + nShown);
}

// Alt and a letter reach one entry in the menu bar and in each popup, the window list's digits
// included.
void WindowTest::MenusAsBuiltHaveUniqueAccessKeys()
{
    AppFixture f;
    for (int nDocs = 0; nDocs <= 2; ++nDocs) {
        if (nDocs > 0)
            QVERIFY(f.Open(nDocs == 1 ? "a.wav" : "b.wav"));
        QCOMPARE(f.Main().CurrentMenuID(), nDocs > 0 ? 129u : 128u);
        QSet<char32_t> bar;
        for (QMenu* pMenu : Popups(f.Main())) {
            char32_t key = Cmd::AccessKey(pMenu->title().toUtf8().constData());
            QVERIFY2(!bar.contains(key), qPrintable(pMenu->title()));
            bar.insert(key);
            QSet<char32_t> keys;
            for (QAction* pAction : pMenu->actions()) {
                key = Cmd::AccessKey(pAction->text().toUtf8().constData());
                if (key == 0)
                    continue;
                QVERIFY2(!keys.contains(key), qPrintable(pMenu->title() + ": " + pAction->text()));
                keys.insert(key);
            }
        }
    }
}

void WindowTest::WindowMenuListsTheWindowsAndCtrlTabSwitches()
{
    AppFixture f;
    CKelvoraDoc* docs[] = {f.Open("a.wav"), f.Open("b.wav"), f.Open("c.wav")};
    for (CKelvoraDoc* pDoc : docs)
        QVERIFY(pDoc);
    f.Activate(docs[1]);
    QMenu* pWindowMenu = Popups(f.Main()).value(4);
    QVERIFY(pWindowMenu);
    // The list at the end of the menu, in the order the windows opened, the active one checked.
    QStringList listed;
    for (unsigned n = 0; n < 3; ++n) {
        QAction* pEntry = ActionOf(pWindowMenu, Cmd::ID_WINDOW_LIST_FIRST + n);
        QVERIFY(pEntry);
        listed << pEntry->text();
        QCOMPARE(pEntry->isChecked(), n == 1);
    }
    QCOMPARE(listed, QStringList({"&1 a.wav", "&2 b.wav", "&3 c.wav"}));
    QCOMPARE(pWindowMenu->actions().last()->text(), QString("&3 c.wav"));
    QVERIFY(f.Main().OnCommand(Cmd::ID_WINDOW_LIST_FIRST + 2));
    QCOMPARE(f.Main().ActiveChild(), AppFixture::FrameOf(docs[2]));

    // The keys, as the waveform view has them: on to the next, round to the first, and back.
    struct
    {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int nTo;
    } steps[] = {{Qt::Key_Tab, Qt::ControlModifier, 0},
                 {Qt::Key_F6, Qt::ControlModifier, 1},
                 {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 0},
                 {Qt::Key_F6, Qt::ControlModifier | Qt::ShiftModifier, 2}};
    for (const auto& s : steps) {
        QWidget* pFocus = QApplication::focusWidget();
        QVERIFY(pFocus);
        QTest::keyClick(pFocus, s.key, s.mods);
        QTRY_COMPARE(f.Main().ActiveChild(), AppFixture::FrameOf(docs[s.nTo]));
        QTRY_COMPARE(QApplication::focusWidget(),
                     AppFixture::FrameOf(docs[s.nTo])->GetPanes().pWaveWidget);
    }
}

// Before a long delete moves a byte, the frames it removes are saved for its undo: that phase
// shows its own progress, then the delete's.
void WindowTest::LongDeleteShowsTheUndoDataProgress()
{
    AppFixture f;
    CKelvoraDoc* pDoc = f.Open("a.wav", 40000);
    QVERIFY(pDoc);
    f.Activate(pDoc);
    CKelvoraDoc::s_nBlockBytes = 16384;
    RecordingBarInstalled recording;
    pDoc->m_nLeft = 1000;
    pDoc->m_nRight = 1000 + 4096 * 5; // five blocks of 4-byte frames
    bool bRan = f.Main().OnCommand(Cmd::ID_EDIT_DELETE);
    CKelvoraDoc::s_nBlockBytes = 1048576;
    QVERIFY(bRan);
    QStringList texts;
    for (const std::string& str : recording.bar.Messages())
        texts << QString::fromStdString(str);
    QStringList saving;
    for (int k = 0; k <= 5; ++k)
        saving << QString::fromUtf8(Strings::kUndoSaveProgress).replace("%d", QString::number(k));
    QCOMPARE(texts.mid(0, 6), saving);
    QCOMPARE(texts.value(6), QString::fromUtf8(Strings::kDeleteStart));
    QCOMPARE(texts.last(), QString::fromUtf8(Strings::kDeleteDone));
}

void WindowTest::NewWindowsTakeAShareOfTheClientArea()
{
    AppFixture f;
    f.Main().resize(1920, 1080);
    QTRY_VERIFY(f.Main().MdiArea()->viewport()->width() > 1800);
    QSize area = f.Main().MdiArea()->viewport()->size();
    CKelvoraDoc* pFirst = f.Open("a.wav");
    CKelvoraDoc* pSecond = f.Open("b.wav");
    QVERIFY(pFirst && pSecond);
    QRect first = AppFixture::FrameOf(pFirst)->geometry();
    QRect second = AppFixture::FrameOf(pSecond)->geometry();
    for (const QRect& r : {first, second}) {
        QCOMPARE(r.size(), QSize(area.width() * 3 / 4, area.height() * 3 / 4));
        QVERIFY(QRect(QPoint(0, 0), area).contains(r));
    }
    // The next one steps down and right, as a cascade does.
    QVERIFY(second.left() > first.left() && second.top() > first.top());
    // A small client area still gives a window the least size it fits.
    QCOMPARE(CChildFrame::DefaultGeometry(QSize(600, 400), 0, 20), QRect(0, 0, 480, 305));
    QCOMPARE(CChildFrame::DefaultGeometry(QSize(300, 200), 3, 20), QRect(0, 0, 300, 200));
    QCOMPARE(CChildFrame::DefaultGeometry(QSize(1000, 1000), 3, 20).topLeft(), QPoint(60, 60));
    QCOMPARE(CChildFrame::DefaultGeometry(QSize(1000, 1000), 14, 20).topLeft(), QPoint(20, 20));
}

// Closing keeps the main window's place in the settings file; the next start takes it, held
// within the screen.
void WindowTest::MainWindowPlaceIsKept()
{
    AppFixture f;
    QRect screen = f.Main().screen()->availableGeometry();
    QSize size(screen.width() / 2, screen.height() / 2);
    f.Main().resize(size);
    f.Main().move(screen.topLeft() + QPoint(10, 20));
    QTRY_COMPARE(f.Main().size(), size);
    QVERIFY(f.Main().close());
    CMainFrame next(&f.app);
    QVERIFY(next.OnCreate());
    next.RestorePlacement();
    QCOMPARE(next.size(), size);
    QCOMPARE(CMainFrame::FitWithin(QRect(-50, 900, 3000, 300), QRect(0, 0, 1920, 1080)),
             QRect(0, 780, 1920, 300));
}

void WindowTest::ShortcutListScrolls()
{
    AppFixture f;
    QVERIFY(f.Main().OnCommand(Cmd::ID_SHORTCUT_LIST));
    CTextViewDlg* pDlg = f.Main().ShortcutDialog();
    QVERIFY(pDlg);
    QPlainTextEdit* pEdit = pDlg->EditControl();
    // The list as shipped is longer than the viewer's first height.
    QTRY_VERIFY(pEdit->verticalScrollBar()->isVisible());
    pDlg->resize(80, pDlg->height());
    QTRY_VERIFY(pEdit->horizontalScrollBar()->isVisible());
    pDlg->resize(2000, 2000);
    QTRY_VERIFY(!pEdit->verticalScrollBar()->isVisible());
}

// Both dialogs start in the folder of the file chosen last in either, kept across starts.
void WindowTest::FileDialogsStartInTheLastFolder()
{
    AppFixture f;
    testing_support::TempDir other;
    testing_support::WriteRampWave(other.File("x.wav"), 44100, 1, 16, 10);
    QString strStarted;
    AnswerNextModal([&](QWidget* pModal) {
        auto* pDlg = qobject_cast<QFileDialog*>(pModal);
        QVERIFY(pDlg);
        strStarted = pDlg->directory().absolutePath();
        pDlg->selectFile(QString::fromStdString(other.File("x.wav")));
        QMetaObject::invokeMethod(pDlg, "accept");
    });
    QStringList chosen = FileDialogs::AskOpenPaths();
    QCOMPARE(strStarted, QDir::currentPath());
    QCOMPARE(chosen, QStringList(QString::fromStdString(other.File("x.wav"))));
    AnswerNextModal([&](QWidget* pModal) {
        strStarted = qobject_cast<QFileDialog*>(pModal)->directory().absolutePath();
        pModal->close();
    });
    QVERIFY(FileDialogs::AskSavePath("Wave|*.wav||", "wav").empty());
    QCOMPARE(strStarted, QString::fromStdString(other.Path()));
    QCOMPARE(FileDialogs::LastFolder(), QString::fromStdString(other.Path()));
}

void WindowTest::SelectionPlaysThroughItsCommands()
{
    AppFixture f;
    CKelvoraDoc* pDoc = f.Open("a.wav", 1000);
    QVERIFY(pDoc);
    f.Activate(pDoc);
    PlaceholderInfoView* pPanel = AppFixture::PanelOf(pDoc);
    for (unsigned nID : {Cmd::ID_OPERATE_PLAY_SELECTION, Cmd::ID_OPERATE_LOOP_SELECTION})
        QVERIFY(!f.Main().Router().IsEnabled(nID));
    pDoc->m_nLeft = 100;
    pDoc->m_nRight = 200;
    QVERIFY(f.Main().OnCommand(Cmd::ID_OPERATE_PLAY_SELECTION));
    QVERIFY(f.Main().OnCommand(Cmd::ID_OPERATE_LOOP_SELECTION));
    QCOMPARE(pPanel->m_nPlaySelection, 1);
    QCOMPARE(pPanel->m_nLoopSelection, 1);
    QCOMPARE(pPanel->m_nPlay, 0);
    // Their keys, which the accelerator table adds beside PLAY's.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_L,
                    Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_COMPARE(pPanel->m_nLoopSelection, 2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_P, Qt::ControlModifier);
    QTRY_COMPARE(pPanel->m_nPlay, 1);
}

// Each option of the 表示 menu is off at first, toggles with a check mark, reaches the views
// and is kept in the settings file for the next start.
void WindowTest::ViewOptionsToggleAndAreKept()
{
    const ViewOptions saved = ViewOptions::Current();
    {
        AppFixture f;
        QVERIFY(f.Open("a.wav"));
        struct
        {
            unsigned nID;
            bool ViewOptions::*pFlag;
        } options[] = {{Cmd::ID_VIEW_PLAYHEAD, &ViewOptions::bPlayhead},
                       {Cmd::ID_VIEW_SHADE_SELECTION, &ViewOptions::bShadeSelection},
                       {Cmd::ID_VIEW_PEAKS, &ViewOptions::bPeaks},
                       {Cmd::ID_VIEW_FIT_HEIGHT, &ViewOptions::bFitHeight}};
        QMenu* pViewMenu = Popups(f.Main()).value(3);
        QVERIFY(pViewMenu);
        for (const auto& o : options) {
            QAction* pEntry = ActionOf(pViewMenu, o.nID);
            QVERIFY(pEntry && pEntry->isCheckable() && !pEntry->isChecked());
            QVERIFY(!(ViewOptions::Current().*o.pFlag));
            QVERIFY(f.Main().OnCommand(o.nID));
            QVERIFY(ViewOptions::Current().*o.pFlag);
            emit pViewMenu->aboutToShow();
            QVERIFY(ActionOf(pViewMenu, o.nID)->isChecked());
        }
        QVERIFY(f.Main().OnCommand(Cmd::ID_VIEW_PEAKS));
        QVERIFY(!ViewOptions::Current().bPeaks);
        ViewOptions::Current() = ViewOptions();
        CMainFrame::LoadViewOptions();
        ViewOptions loaded = ViewOptions::Current();
        QVERIFY(loaded.bPlayhead && loaded.bShadeSelection && !loaded.bPeaks && loaded.bFitHeight);
    }
    ViewOptions::Current() = saved;
}

void WindowTest::ShiftDragSelectsInTheWindow()
{
    AppFixture f(true, UseStandardPanes);
    CKelvoraDoc* pDoc = f.Open("a.wav", 5000);
    QVERIFY(pDoc);
    f.Activate(pDoc);
    WaveViewWidget* pWave = WaveWidgetOf(pDoc);
    QTRY_VERIFY(pWave->View().ClientWidth() > 300);
    QTest::mousePress(pWave, Qt::LeftButton, Qt::ShiftModifier, QPoint(200, 40));
    QTest::mouseMove(pWave, QPoint(80, 40));
    QTest::mouseRelease(pWave, Qt::LeftButton, Qt::ShiftModifier, QPoint(80, 40));
    QCOMPARE(pDoc->m_nLeft, pWave->View().FrameAt(80));
    QCOMPARE(pDoc->m_nRight, pWave->View().FrameAt(200));
    QCOMPARE(int(pDoc->m_nActiveMarker), int(ActiveMarker::Left));
    // A plain press keeps the rule it always had: it takes the marker and moves nothing.
    QTest::mousePress(pWave, Qt::LeftButton, {}, QPoint(150, 40));
    QTest::mouseRelease(pWave, Qt::LeftButton, {}, QPoint(150, 40));
    QCOMPARE(pDoc->m_nLeft, pWave->View().FrameAt(80));
}

QTEST_MAIN(WindowTest)
#include "window_qtest.moc"
