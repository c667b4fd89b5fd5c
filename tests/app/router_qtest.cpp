// SPDX-License-Identifier: MIT
// The command router, driven by command id: the enable rules of the document's edit commands
// as the menu, the tool bar and the router itself see them, commands reaching the active
// document, keys, and file errors ending in a message box.
#include "AppFixture.h"

#include "app/CommandRouter.h"

#include "platform/CFileException.h"
#include "platform/FileFaults.h"
#include "platform/Format.h"
#include "platform/StateDir.h"
#include "res/CommandTable.h"
#include "res/Strings.h"
#include "tests/support/WaveContent.h"

#include <QAction>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <cerrno>
#include <fstream>
#include <new>

using testing_support::RampSamples;
using testing_support::ReadBytes;

namespace {
// True when the file is a valid 16-bit stereo 44.1 kHz wave file of these samples, whatever side
// the edit moved, and the document's store reads them where they begin; says why when not.
bool HoldsWave(const CKelvoraDoc& doc, const std::string& strPath,
               const std::vector<uint8_t>& samples)
{
    std::vector<uint8_t> expected =
        testing_support::Header58(44100, 2, 16, uint32_t(samples.size()));
    expected.insert(expected.end(), samples.begin(), samples.end());
    const std::vector<uint8_t> bytes = ReadBytes(strPath);
    const testing::AssertionResult r = testing_support::SameWaveContent(bytes, expected);
    if (!r) {
        qWarning("%s: %s", strPath.c_str(), r.message());
        return false;
    }
    const int64_t nOffset = testing_support::ParseWave(bytes).nDataOffset;
    if (doc.m_wave.m_nDataOffset != nOffset) {
        qWarning("the store reads the samples at %lld, they begin at %lld",
                 static_cast<long long>(doc.m_wave.m_nDataOffset), static_cast<long long>(nOffset));
        return false;
    }
    return true;
}
} // namespace

namespace {
enum class Clip
{
    Valid,
    Invalid,
    Empty,
};

void SetClipboard(Clip clip)
{
    std::ofstream out(StateDir::ClipboardDataPath(), std::ios::binary | std::ios::trunc);
    if (clip == Clip::Valid)
        out << std::string("Qorin\r\n/tmp/elsewhere.wav\r\n7\r\n0\r\n9\r\n", 37) << '\0';
    else if (clip == Clip::Invalid)
        out << "Kelvora\r\n/tmp/elsewhere.wav\r\n7\r\n0\r\n9\r\n" << '\0';
}

QAction* MenuAction(CMainFrame& main, unsigned nID)
{
    // Open every popup as the user would, so its enable rules run first.
    for (QMenu* pMenu : main.menuBar()->findChildren<QMenu*>()) {
        emit pMenu->aboutToShow();
        for (QAction* pAction : pMenu->actions()) {
            if (pAction->data().isValid() && pAction->data().toUInt() == nID)
                return pAction;
        }
    }
    return nullptr;
}

const unsigned kEditCommands[] = {Cmd::ID_EDIT_COPY, Cmd::ID_EDIT_PASTE, Cmd::ID_EDIT_DELETE,
                                  Cmd::ID_COPY_TO_FILE};
} // namespace

class RouterTest : public QObject
{
    Q_OBJECT
private slots:
    void EditRulesFollowMarkersAndClipboard_data();
    void EditRulesFollowMarkersAndClipboard();
    void WithoutDocumentOnlyApplicationCommandsAreOffered();
    void OperateCommandsReachTheActiveDocumentsPanel();
    void DeleteChangesOnlyTheActiveFile();
    void KeysGoThroughTheRouter_data();
    void KeysGoThroughTheRouter();
    void DisabledCommandDoesNotRun();
    void FileErrorOfACommandIsShownInABox();
    void InterruptedEditIsCompletedAtTheNextOpen();
    void MemoryShortageOfACommandIsShownInABox();
    void ToolBarFollowsOnceTheApplicationIsIdle();
    void WindowCommandsArrangeTheWindows();
    void ExitClosesEveryWindowFirst();
    void MenuItemThatSwitchesTheMenuRunsThrough();
};

void RouterTest::EditRulesFollowMarkersAndClipboard_data()
{
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");
    QTest::addColumn<int>("clip");
    QTest::addColumn<bool>("selection"); // copy, delete, copy to file
    QTest::addColumn<bool>("paste");
    QTest::newRow("no markers, valid") << -1 << -1 << int(Clip::Valid) << false << true;
    QTest::newRow("no markers, invalid") << -1 << -1 << int(Clip::Invalid) << false << false;
    QTest::newRow("no markers, empty") << -1 << -1 << int(Clip::Empty) << false << false;
    QTest::newRow("left<right, valid") << 10 << 20 << int(Clip::Valid) << true << true;
    QTest::newRow("left=right, valid") << 10 << 10 << int(Clip::Valid) << false << true;
    QTest::newRow("left<right, invalid") << 10 << 20 << int(Clip::Invalid) << true << false;
    QTest::newRow("left<right, empty") << 0 << 1 << int(Clip::Empty) << true << false;
    QTest::newRow("left>right, valid") << 20 << 10 << int(Clip::Valid) << false << false;
    QTest::newRow("only left, valid") << 5 << -1 << int(Clip::Valid) << false << false;
}

void RouterTest::EditRulesFollowMarkersAndClipboard()
{
    QFETCH(int, left);
    QFETCH(int, right);
    QFETCH(int, clip);
    QFETCH(bool, selection);
    QFETCH(bool, paste);
    AppFixture f;
    CKelvoraDoc* pDoc = f.Open("a.wav");
    QVERIFY(pDoc);
    pDoc->m_nLeft = left;
    pDoc->m_nRight = right;
    SetClipboard(static_cast<Clip>(clip));
    f.Main().UpdateToolBarStates();

    for (unsigned nID : kEditCommands) {
        bool bExpected = nID == Cmd::ID_EDIT_PASTE ? paste : selection;
        QCOMPARE(f.Main().Router().IsEnabled(nID), bExpected);
        QAction* pButton = f.Main().ToolBarAction(nID);
        QVERIFY(pButton);
        QCOMPARE(pButton->isEnabled(), bExpected);
        QAction* pItem = MenuAction(f.Main(), nID);
        QVERIFY(pItem);
        QCOMPARE(pItem->isEnabled(), bExpected);
    }
}

void RouterTest::WithoutDocumentOnlyApplicationCommandsAreOffered()
{
    AppFixture f;
    QVERIFY(f.bStarted);
    QCOMPARE(f.Main().CurrentMenuID(), 128u);
    QCOMPARE(f.Main().windowTitle(), QString("Qorin"));
    f.Main().UpdateToolBarStates();
    for (unsigned nID : kEditCommands) {
        QVERIFY(!f.Main().Router().IsEnabled(nID));
        QVERIFY(!f.Main().ToolBarAction(nID)->isEnabled());
        QVERIFY(!MenuAction(f.Main(), nID)); // menu 128 does not list them
    }
    for (unsigned nID :
         std::initializer_list<unsigned>{Cmd::ID_OPERATE_PLAY, Cmd::ID_OPERATE_STOP,
                                         Cmd::ID_OPERATE_RECORD, Cmd::ID_FILE_CLOSE, 40000u})
        QVERIFY(!f.Main().Router().IsEnabled(nID));
    for (unsigned nID : std::initializer_list<unsigned>{
             Cmd::ID_FILE_NEW, Cmd::ID_FILE_OPEN, Cmd::ID_APP_ABOUT, Cmd::ID_APP_EXIT,
             Cmd::ID_VIEW_TOOLBAR, Cmd::ID_SHORTCUT_LIST})
        QVERIFY(f.Main().Router().IsEnabled(nID));
    // The recent-file place stays grayed while the list is empty.
    QAction* pRecent = MenuAction(f.Main(), Cmd::ID_FILE_MRU_FILE1);
    QVERIFY(pRecent);
    QVERIFY(!pRecent->isEnabled());

    // Opening a document switches to menu 129 and back when it closes.
    CKelvoraDoc* pDoc = f.Open("a.wav");
    QVERIFY(pDoc);
    QCOMPARE(f.Main().CurrentMenuID(), 129u);
    QCOMPARE(f.Main().windowTitle(), QString("Qorin - a.wav"));
    QVERIFY(f.Main().OnCommand(Cmd::ID_FILE_CLOSE));
    QTRY_COMPARE(f.Main().CurrentMenuID(), 128u);
    QCOMPARE(f.Main().windowTitle(), QString("Qorin"));
}

void RouterTest::OperateCommandsReachTheActiveDocumentsPanel()
{
    AppFixture f;
    CKelvoraDoc* pA = f.Open("a.wav");
    CKelvoraDoc* pB = f.Open("b.wav");
    QVERIFY(pA && pB);
    f.Activate(pA);
    QVERIFY(f.Main().OnCommand(Cmd::ID_OPERATE_PLAY));
    QVERIFY(f.Main().OnCommand(Cmd::ID_OPERATE_STOP));
    f.Activate(pB);
    QVERIFY(f.Main().OnCommand(Cmd::ID_OPERATE_RECORD));
    QCOMPARE(AppFixture::PanelOf(pA)->m_nPlay, 1);
    QCOMPARE(AppFixture::PanelOf(pA)->m_nStop, 1);
    QCOMPARE(AppFixture::PanelOf(pA)->m_nRec, 0);
    QCOMPARE(AppFixture::PanelOf(pB)->m_nPlay, 0);
    QCOMPARE(AppFixture::PanelOf(pB)->m_nRec, 1);
}

void RouterTest::DeleteChangesOnlyTheActiveFile()
{
    AppFixture f;
    CKelvoraDoc* pA = f.Open("a.wav");
    CKelvoraDoc* pB = f.Open("b.wav");
    QVERIFY(pA && pB);
    std::vector<uint8_t> before = ReadBytes(f.files.File("b.wav"));
    pA->m_nLeft = 10;
    pA->m_nRight = 20;
    pB->m_nLeft = 10;
    pB->m_nRight = 20;
    f.Activate(pA);
    QVERIFY(f.Main().OnCommand(Cmd::ID_EDIT_DELETE));

    std::vector<uint8_t> expected = RampSamples(10, 2, 16);
    std::vector<uint8_t> tail = RampSamples(80, 2, 16, 20);
    expected.insert(expected.end(), tail.begin(), tail.end());
    QVERIFY(HoldsWave(*pA, f.files.File("a.wav"), expected));
    QCOMPARE(pA->m_nLeft, -1);
    QCOMPARE(pA->m_nDataLength, 90 * 4);
    QVERIFY(ReadBytes(f.files.File("b.wav")) == before);
    QCOMPARE(pB->m_nRight, 20);
}

void RouterTest::KeysGoThroughTheRouter_data()
{
    QTest::addColumn<QKeySequence>("key");
    QTest::addColumn<int>("plays");
    QTest::addColumn<int>("stops");
    QTest::addColumn<int>("recs");
    QTest::addColumn<int>("frames"); // left in the file afterwards
    QTest::newRow("Ctrl+P") << QKeySequence("Ctrl+P") << 1 << 0 << 0 << 100;
    QTest::newRow("Ctrl+S") << QKeySequence("Ctrl+S") << 0 << 1 << 0 << 100;
    QTest::newRow("Ctrl+R") << QKeySequence("Ctrl+R") << 0 << 0 << 1 << 100;
    QTest::newRow("Delete") << QKeySequence(Qt::Key_Delete) << 0 << 0 << 0 << 90;
}

void RouterTest::KeysGoThroughTheRouter()
{
    QFETCH(QKeySequence, key);
    QFETCH(int, plays);
    QFETCH(int, stops);
    QFETCH(int, recs);
    QFETCH(int, frames);
    AppFixture f;
    QVERIFY(f.bActive);
    CKelvoraDoc* pDoc = f.Open("a.wav");
    QVERIFY(pDoc);
    pDoc->m_nLeft = 30;
    pDoc->m_nRight = 40;
    f.Activate(pDoc);
    QWidget* pWave = AppFixture::FrameOf(pDoc)->GetPanes().pWaveWidget;
    QTRY_COMPARE(QApplication::focusWidget(), pWave);
    QTest::keySequence(pWave, key);
    PlaceholderInfoView* pPanel = AppFixture::PanelOf(pDoc);
    QCOMPARE(pPanel->m_nPlay, plays);
    QCOMPARE(pPanel->m_nStop, stops);
    QCOMPARE(pPanel->m_nRec, recs);
    QCOMPARE(pDoc->m_nDataLength, frames * 4);
}

void RouterTest::DisabledCommandDoesNotRun()
{
    AppFixture f;
    CKelvoraDoc* pDoc = f.Open("a.wav");
    QVERIFY(pDoc);
    std::vector<uint8_t> before = ReadBytes(f.files.File("a.wav"));
    pDoc->m_nLeft = pDoc->m_nRight = 50;
    QVERIFY(!f.Main().OnCommand(Cmd::ID_EDIT_DELETE));
    QVERIFY(!f.Main().OnCommand(40000));
    QVERIFY(ReadBytes(f.files.File("a.wav")) == before);
}

// A delete that met a full disk half way is finished when its file opens again, and the user is
// told so; the document then holds the finished file.
void RouterTest::InterruptedEditIsCompletedAtTheNextOpen()
{
    AppFixture f;
    CKelvoraDoc* pDoc = f.Open("a.wav", 1000);
    QVERIFY(pDoc);
    pDoc->m_nLeft = 10;
    pDoc->m_nRight = 20;
    int hFile = pDoc->m_wave.GetHandle();
    FileFaults::Install([hFile](FileFaults::Op op, int fd, int64_t nPos, int64_t) {
        return op == FileFaults::Op::Write && fd == hFile && nPos >= 58 ? ENOSPC : 0;
    });
    QVERIFY(f.Main().OnCommand(Cmd::ID_EDIT_DELETE));
    FileFaults::Clear();
    QCOMPARE(f.recorder.boxes.shown.size(), size_t(1));
    QVERIFY(f.recorder.boxes.shown[0].strText.find(Strings::kEditUnfinishedNote)
            != std::string::npos);
    QVERIFY(f.Main().OnCommand(Cmd::ID_FILE_CLOSE));
    QCOMPARE(f.WindowCount(), 0);
    // The closed window's document, which holds the file, goes with the deferred deletes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    f.recorder.boxes.shown.clear();
    std::string strPath = f.files.File("a.wav");
    CKelvoraDoc* pAgain = f.app.OpenDocumentFile(strPath);
    QVERIFY(pAgain);
    QCOMPARE(f.recorder.boxes.shown.size(), size_t(1));
    QCOMPARE(f.recorder.boxes.shown[0].strText,
             Format(Strings::kRecoverCompleted, pAgain->m_wave.GetFilePath().c_str(),
                    Strings::kRecoverOpDelete));
    QVERIFY(f.recorder.boxes.shown[0].nFlags & MB::ICONASTERISK);
    QCOMPARE(pAgain->m_nDataLength, 990 * 4);
    std::vector<uint8_t> ramp = testing_support::RampSamples(1000, 2, 16);
    ramp.erase(ramp.begin() + 40, ramp.begin() + 80);
    QVERIFY(HoldsWave(*pAgain, strPath, ramp));
}

void RouterTest::FileErrorOfACommandIsShownInABox()
{
    AppFixture f;
    CKelvoraDoc* pDoc = f.Open("a.wav");
    QVERIFY(pDoc);
    pDoc->m_nLeft = 10;
    pDoc->m_nRight = 20;
    int hFile = pDoc->m_wave.GetHandle();
    FileFaults::Install([hFile](FileFaults::Op op, int fd, int64_t, int64_t) {
        return op == FileFaults::Op::Write && fd == hFile ? ENOSPC : 0;
    });
    bool bRan = f.Main().OnCommand(Cmd::ID_EDIT_DELETE);
    FileFaults::Clear();
    QVERIFY(bRan);
    QCOMPARE(f.recorder.boxes.shown.size(), size_t(1));
    const auto& shown = f.recorder.boxes.shown[0];
    QVERIFY2(shown.strText.find(f.files.File("a.wav")) != std::string::npos, shown.strText.c_str());
    // The delete had begun: the box says it is unfinished and will be completed.
    QCOMPARE(shown.strText,
             CFileException(CFileException::opWrite, f.files.File("a.wav"), ENOSPC).Describe()
                 + Strings::kEditUnfinishedNote);
    QVERIFY(shown.strCaption.empty());
    QVERIFY(shown.nFlags & MB::ICONEXCLAMATION);
    // The program goes on: the window is still there and the next command runs.
    QCOMPARE(f.WindowCount(), 1);
    QVERIFY(f.Main().OnCommand(Cmd::ID_OPERATE_PLAY));
}

// Memory that a command cannot have ends it as a file error does: in a box, with the program
// going on; a rule that cannot have it offers nothing and shows nothing.
void RouterTest::MemoryShortageOfACommandIsShownInABox()
{
    testing_support::AppRecorder recorder;
    struct Target : CommandTarget
    {
        bool OnCmdMsg(unsigned nID, CCmdUI* pCmdUI) override
        {
            if ((nID == 1 && !pCmdUI) || (nID == 2 && pCmdUI))
                throw std::bad_alloc();
            ++nRuns;
            return nID == 1 || nID == 2 || nID == 3;
        }
        int nRuns = 0;
    } target;
    CommandRouter router([&target] { return std::vector<CommandTarget*>{&target}; });
    QVERIFY(router.IsEnabled(1));
    QVERIFY(router.Execute(1));
    QCOMPARE(recorder.boxes.shown.size(), size_t(1));
    QCOMPARE(recorder.boxes.shown[0].strText, std::string("メモリ不足です"));
    QVERIFY(recorder.boxes.shown[0].strCaption.empty());
    QVERIFY(recorder.boxes.shown[0].nFlags & MB::ICONEXCLAMATION);
    QVERIFY(!router.IsEnabled(2));
    QVERIFY(!router.Execute(2));
    QCOMPARE(recorder.boxes.shown.size(), size_t(1));
    target.nRuns = 0;
    QVERIFY(router.Execute(3));
    QCOMPARE(target.nRuns, 2); // its rule, then its handler
}

void RouterTest::ToolBarFollowsOnceTheApplicationIsIdle()
{
    AppFixture f;
    CKelvoraDoc* pDoc = f.Open("a.wav");
    QVERIFY(pDoc);
    f.Main().UpdateToolBarStates();
    QAction* pDelete = f.Main().ToolBarAction(Cmd::ID_EDIT_DELETE);
    QVERIFY(!pDelete->isEnabled());
    // A marker placed by the mouse: the next input event schedules the refresh.
    pDoc->m_nLeft = 10;
    pDoc->m_nRight = 20;
    QTest::mouseMove(AppFixture::FrameOf(pDoc)->GetPanes().pWaveWidget, QPoint(20, 20));
    QTRY_VERIFY(pDelete->isEnabled());
    QVERIFY(f.Main().ToolBarAction(Cmd::ID_EDIT_COPY)->isEnabled());
    QVERIFY(!f.Main().ToolBarAction(Cmd::ID_EDIT_PASTE)->isEnabled());
    // The command itself refreshes the buttons after it ran.
    QVERIFY(f.Main().OnCommand(Cmd::ID_EDIT_DELETE));
    QTRY_VERIFY(!pDelete->isEnabled());
}

void RouterTest::WindowCommandsArrangeTheWindows()
{
    AppFixture f;
    QVERIFY(f.Open("a.wav") && f.Open("b.wav"));
    QVERIFY(f.Main().OnCommand(Cmd::ID_WINDOW_TILE_HORZ));
    QList<QMdiSubWindow*> windows = f.Main().MdiArea()->subWindowList();
    QCOMPARE(windows.size(), 2);
    QSize area = f.Main().MdiArea()->viewport()->size();
    QCOMPARE(windows[0]->geometry(), QRect(0, 0, area.width(), area.height() / 2));
    QCOMPARE(windows[1]->geometry(), QRect(0, area.height() / 2, area.width(), area.height() / 2));
    QVERIFY(f.Main().OnCommand(Cmd::ID_WINDOW_CASCADE));
    QVERIFY(windows[0]->geometry().topLeft() != windows[1]->geometry().topLeft());
    // Cascade keeps the heights, and the widths as far as the client area leaves room: a new
    // window's size, a maximised one's normal size, a tiled one's height.
    for (QMdiSubWindow* pWindow : windows) {
        QCOMPARE(pWindow->height(), area.height() / 2);
        QCOMPARE(pWindow->geometry().right(), area.width() - 1);
    }
    QVERIFY(f.Open("c.wav"));
    QMdiSubWindow* pNew = f.Main().MdiArea()->subWindowList()[2];
    QSize made = pNew->size();
    QCOMPARE(made, CChildFrame::DefaultGeometry(area, 0, 0).size());
    pNew->showMaximized();
    QVERIFY(f.Main().OnCommand(Cmd::ID_WINDOW_CASCADE));
    QCOMPARE(pNew->size(), made);
    QVERIFY(pNew->geometry().top() > windows[1]->geometry().top());
    pNew->close();
    area = f.Main().MdiArea()->viewport()->size();
    windows[0]->showMinimized();
    windows[1]->showMinimized();
    QVERIFY(f.Main().OnCommand(Cmd::ID_WINDOW_ARRANGE));
    for (QMdiSubWindow* pWindow : windows)
        QCOMPARE(pWindow->geometry().bottom(), area.height() - 1);
    QCOMPARE(windows[1]->geometry().left(), windows[0]->geometry().right() + 1);
}

void RouterTest::ExitClosesEveryWindowFirst()
{
    AppFixture f;
    CKelvoraDoc* pA = f.Open("a.wav");
    CKelvoraDoc* pB = f.Open("b.wav");
    PlaceholderInfoView* pPanelA = AppFixture::PanelOf(pA);
    PlaceholderInfoView* pPanelB = AppFixture::PanelOf(pB);
    pPanelA->m_nEngineMode = 1; // playing
    pPanelB->m_nEngineMode = 2; // recording
    int nLogA = 0, nLogB = 0, nStopsA = -1, nStopsB = -1;
    pPanelA->m_pStopLog = &nLogA;
    pPanelB->m_pStopLog = &nLogB;
    QObject::connect(AppFixture::FrameOf(pA), &QObject::destroyed, [&] { nStopsA = nLogA; });
    QObject::connect(AppFixture::FrameOf(pB), &QObject::destroyed, [&] { nStopsB = nLogB; });
    QVERIFY(f.Main().OnCommand(Cmd::ID_APP_EXIT));
    QTRY_COMPARE(nStopsA, 1);
    QTRY_COMPARE(nStopsB, 1);
    QVERIFY(!f.Main().isVisible());
    QVERIFY(f.recorder.boxes.shown.empty());
}

void RouterTest::MenuItemThatSwitchesTheMenuRunsThrough()
{
    AppFixture f;
    testing_support::WriteRampWave(f.files.File("a.wav"), 44100, 2, 16, 100);
    f.app.m_askOpenPaths = [&] {
        return QStringList{QString::fromStdString(f.files.File("a.wav"))};
    };
    QAction* pOpen = MenuAction(f.Main(), Cmd::ID_FILE_OPEN);
    QVERIFY(pOpen);
    pOpen->trigger(); // opens a window: menu 128 gives way to 129 while its item runs
    QCOMPARE(f.WindowCount(), 1);
    QCOMPARE(f.Main().CurrentMenuID(), 129u);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QAction* pClose = MenuAction(f.Main(), Cmd::ID_FILE_CLOSE);
    QVERIFY(pClose);
    pClose->trigger();
    QTRY_COMPARE(f.Main().CurrentMenuID(), 128u);
}

QTEST_MAIN(RouterTest)
#include "router_qtest.moc"
