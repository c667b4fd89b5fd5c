// SPDX-License-Identifier: MIT
// Start-up and the main frame: the clipboard data file emptied, a start without it, the command
// line, the recent-file list of 8, drops on the main window, open requests of other instances,
// the shortcut-key list, the version dialog, the tool bar toggle and the message bar's halves.
#include "AppFixture.h"

#include "app/CMessageBar.h"
#include "app/CTextViewDlg.h"
#include "app/CVersionDlg.h"
#include "app/RecentFileList.h"
#include "app/SingleInstance.h"
#include "platform/Application.h"
#include "platform/FileFaults.h"
#include "platform/Format.h"
#include "platform/StateDir.h"
#include "res/AppStrings.h"
#include "res/CommandTable.h"
#include "res/Strings.h"
#include "tests/support/StoppedEdit.h"
#include "tests/support/WaveContent.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTextBlock>
#include <QToolBar>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>

using testing_support::TempDir;

namespace {
QStringList MenuTexts(CMainFrame& main, const QString& strPopup)
{
    QStringList texts;
    for (QMenu* pMenu : main.menuBar()->findChildren<QMenu*>()) {
        if (pMenu->title() != strPopup)
            continue;
        emit pMenu->aboutToShow();
        for (QAction* pAction : pMenu->actions())
            texts << (pAction->isSeparator() ? QString("-") : pAction->text());
    }
    return texts;
}

class PaintCounter : public QObject
{
public:
    bool eventFilter(QObject*, QEvent* pEvent) override
    {
        if (pEvent->type() == QEvent::Paint)
            ++nPaints;
        return false;
    }
    int nPaints = 0;
};

// Runs the test in another current folder and comes back.
class CurrentFolder
{
public:
    explicit CurrentFolder(const std::string& strPath) : m_old(QDir::currentPath())
    {
        QDir::setCurrent(QString::fromStdString(strPath));
    }
    ~CurrentFolder() { QDir::setCurrent(m_old); }

private:
    QString m_old;
};
} // namespace

class StartupTest : public QObject
{
    Q_OBJECT
private slots:
    void StartEmptiesTheClipboardDataFile();
    void StartWithoutClipboardFileSaysSoOnce();
    void StartRefusesUnsafeClipboardPlaces_data();
    void StartRefusesUnsafeClipboardPlaces();
    void StartFinishesOrSetsAsideStoppedEditsInOneBox();
    void CommandLineOpensNothing();
    void RecentFileListKeepsEight();
    void RecentFileOfTheStartIsStoredOnceDrawnOrWhenTheListGoes();
    void RecentEntryLeavesOnlyWhenItsFileIsGoneOrNoWave_data();
    void RecentEntryLeavesOnlyWhenItsFileIsGoneOrNoWave();
    void FilesDroppedOnTheMainWindowOpen();
    void FileErrorWhileOpeningADropIsShownInABox();
    void OpenRequestsOfAnotherInstanceOpenFiles();
    void OpenRequestsCarryNamesAsBytes();
    void OpenArgumentsAreTheFilesAfterOpen_data();
    void OpenArgumentsAreTheFilesAfterOpen();
    void ShortcutListToggles();
    void ShortcutListPrefersTheCurrentFoldersFileCutAt10000Bytes();
    void VersionDialogShowsTheHomePageSetting();
    void ToolBarToggles();
    void MessageBarSplitsInHalves();
    void MessageBarPaintsStepsAtMostEvery30Ms();
    void StandardButtonsAreJapanese();
};

void StartupTest::StartEmptiesTheClipboardDataFile()
{
    AppFixture f(true, [](AppFixture&) {
        std::ofstream(StateDir::ClipboardDataPath(), std::ios::binary)
            << std::string("Qorin\r\n/tmp/x.wav\r\n3\r\n0\r\n9\r\n") << '\0';
    });
    QVERIFY(f.bStarted);
    QVERIFY(f.app.IsClipboardAvailable());
    struct stat st;
    QCOMPARE(stat(StateDir::ClipboardDataPath().c_str(), &st), 0);
    QCOMPARE(st.st_size, off_t(0));
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
    QVERIFY(f.recorder.boxes.shown.empty());
    // Nothing to paste, even with a selection.
    CKelvoraDoc* pDoc = f.Open("a.wav");
    pDoc->m_nLeft = 0;
    pDoc->m_nRight = 10;
    QVERIFY(!f.Main().Router().IsEnabled(Cmd::ID_EDIT_PASTE));
    QVERIFY(f.Main().Router().IsEnabled(Cmd::ID_EDIT_COPY));
    // A copy then offers paste in every window.
    QVERIFY(f.Main().OnCommand(Cmd::ID_EDIT_COPY));
    CKelvoraDoc* pOther = f.Open("b.wav");
    f.Activate(pOther);
    QVERIFY(f.Main().Router().IsEnabled(Cmd::ID_EDIT_PASTE));
}

void StartupTest::StartWithoutClipboardFileSaysSoOnce()
{
    AppFixture f(true, [](AppFixture&) { setenv("QORIN_STATE_DIR", "/dev/null/qorin", 1); });
    QVERIFY(f.bStarted);
    QVERIFY(f.Main().isVisible());
    QVERIFY(!f.app.IsClipboardAvailable());
    QCOMPARE(f.recorder.boxes.shown.size(), size_t(1));
    QVERIFY(
        f.recorder.boxes.shown[0].strText.rfind("クリップボードデータファイルを作成できません", 0)
        == 0);
    // The reason is the one the folder's making met, not a guess.
    QVERIFY(f.recorder.boxes.shown[0].strText.find(std::strerror(ENOTDIR)) != std::string::npos);
    // The editor works on; no further box comes from the clipboard's absence at refreshes.
    CKelvoraDoc* pDoc = f.Open("a.wav");
    QVERIFY(pDoc);
    pDoc->m_nLeft = 0;
    pDoc->m_nRight = 10;
    f.Main().UpdateToolBarStates();
    QVERIFY(!f.Main().Router().IsEnabled(Cmd::ID_EDIT_PASTE));
    // Copy is not offered either, so Ctrl+C meets no file error.
    QVERIFY(!f.Main().Router().IsEnabled(Cmd::ID_EDIT_COPY));
    QVERIFY(f.Main().Router().IsEnabled(Cmd::ID_COPY_TO_FILE));
    QTest::keyClick(f.FrameOf(pDoc)->GetPanes().pWaveWidget, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(f.recorder.boxes.shown.size(), size_t(1));
    // Without the folder there is no place for the edit's journal: the delete is refused, once,
    // rather than run unprotected.
    QVERIFY(f.Main().OnCommand(Cmd::ID_EDIT_DELETE));
    QCOMPARE(pDoc->m_nDataLength, 100 * 4);
    QCOMPARE(f.recorder.boxes.shown.size(), size_t(2));
    QCOMPARE(f.recorder.boxes.shown[1].strText, std::string(Strings::kJournalUnavailable));
}

void StartupTest::StartRefusesUnsafeClipboardPlaces_data()
{
    QTest::addColumn<QString>("planted");
    QTest::addColumn<QString>("refusal"); // the box's second line for a refused folder
    QTest::newRow("link to a file") << "link"
                                    << "";
    QTest::newRow("second link of a file") << "hardlink"
                                           << "";
    QTest::newRow("fifo") << "fifo"
                          << "";
    QTest::newRow("folder open to the group")
        << "group-writable" << QString(Strings::kStateDirOpenToOthers);
    QTest::newRow("folder of another user") << "foreign" << QString(Strings::kStateDirOtherOwner);
}

// Whatever stands at the clipboard data file, or a state folder others could change, is left as
// it is: no file it points to is cut or opened to others, and the editor runs without clipboard.
void StartupTest::StartRefusesUnsafeClipboardPlaces()
{
    QFETCH(QString, planted);
    QFETCH(QString, refusal);
    TempDir other;
    std::string strVictim = other.File("victim.txt");
    testing_support::WriteBytes(strVictim, {'k', 'e', 'e', 'p'});
    chmod(strVictim.c_str(), 0640);
    bool bPlanted = false;
    std::string strDir;
    AppFixture f(true, [&](AppFixture&) {
        std::string strClip = StateDir::ClipboardDataPath();
        strDir = StateDir::Path();
        if (planted == "link")
            bPlanted = symlink(strVictim.c_str(), strClip.c_str()) == 0;
        else if (planted == "hardlink")
            bPlanted = link(strVictim.c_str(), strClip.c_str()) == 0;
        else if (planted == "fifo")
            bPlanted = mkfifo(strClip.c_str(), 0600) == 0;
        else if (planted == "group-writable")
            bPlanted = chmod(strDir.c_str(), 0770) == 0;
        else if (planted == "foreign")
            bPlanted = chown(strDir.c_str(), 65534, 65534) == 0;
    });
    if (!bPlanted)
        QSKIP("cannot plant this here (another user's folder needs root)");
    QVERIFY(f.bStarted);
    QVERIFY(!f.app.IsClipboardAvailable());
    QCOMPARE(f.recorder.boxes.shown.size(), size_t(1));
    const std::string& strText = f.recorder.boxes.shown[0].strText;
    if (refusal.isEmpty())
        QVERIFY2(strText.rfind("クリップボードデータファイルを作成できません。\n", 0) == 0,
                 strText.c_str());
    else
        QCOMPARE(strText, Format(AppStrings::kNoClipboardFile,
                                 Format(refusal.toUtf8().constData(), strDir.c_str()).c_str()));
    QCOMPARE(testing_support::ReadBytes(strVictim), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    struct stat st;
    QCOMPARE(stat(strVictim.c_str(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0640));
}

// Edits stopped part way whose files were not opened since: the start finishes the one whose
// file is still there and sets aside the one whose file is gone, and one box tells of both.
void StartupTest::StartFinishesOrSetsAsideStoppedEditsInOneBox()
{
    std::string strA, strB;
    std::vector<uint8_t> done;
    AppFixture f(true, [&](AppFixture& a) {
        strA = std::filesystem::canonical(a.files.Path()).string() + "/a.wav";
        strB = std::filesystem::canonical(a.files.Path()).string() + "/b.wav";
        testing_support::WriteRampWave(strA, 44100, 2, 16, 1000);
        testing_support::WriteRampWave(strB, 44100, 2, 16, 1000);
        done = testing_support::StopDeletePartWay(strA, 10, 20);
        testing_support::StopDeletePartWay(strB, 30, 40);
        unlink(strB.c_str());
        a.recorder.boxes.shown.clear();
    });
    QVERIFY(f.bStarted);
    std::string strKept;
    for (const auto& entry : std::filesystem::directory_iterator(f.recorder.state.Path())) {
        if (entry.path().string().find(".journal.kept") != std::string::npos)
            strKept = entry.path().string();
    }
    QVERIFY(!strKept.empty());
    const std::string strCompleted =
        Format(Strings::kRecoverCompleted, strA.c_str(), Strings::kRecoverOpDelete);
    const std::string strGone = Format(Strings::kRecoverFileGone, strB.c_str(), strKept.c_str());
    QCOMPARE(f.recorder.boxes.shown.size(), size_t(1));
    const std::string& strText = f.recorder.boxes.shown[0].strText;
    QVERIFY(strText == strCompleted + "\n" + strGone || strText == strGone + "\n" + strCompleted);
    QVERIFY(f.recorder.boxes.shown[0].nFlags & MB::ICONEXCLAMATION);
    QVERIFY(testing_support::ParseWave(testing_support::ReadBytes(strA)).samples == done);
    // The finished file opens with nothing more to tell.
    QVERIFY(f.app.OpenDocumentFile(strA));
    QCOMPARE(f.recorder.boxes.shown.size(), size_t(1));
}

void StartupTest::CommandLineOpensNothing()
{
    TempDir dir;
    std::string strFile = dir.File("a.wav");
    testing_support::WriteRampWave(strFile, 44100, 2, 16, 100);
    AppFixture f(true, {}, {"qorin", QString::fromStdString(strFile), "-x", "--bogus=1"});
    QVERIFY(f.bStarted);
    QCOMPARE(f.WindowCount(), 0);
    QCOMPARE(f.Main().CurrentMenuID(), 128u);
}

void StartupTest::RecentFileListKeepsEight()
{
    QStringList opened;
    {
        AppFixture f;
        for (int i = 0; i < 10; ++i) {
            std::string strName = std::string("f").append(std::to_string(i)).append(".wav");
            QVERIFY(f.Open(strName));
            opened.prepend(QString::fromStdString(f.files.File(strName)));
        }
        QCOMPARE(f.app.RecentFileNames(), opened.mid(0, 8));
        // The settings file holds the same 8 once the window has been drawn.
        auto stored = [] {
            RecentFileList list;
            list.ReadList();
            return list.Files();
        };
        QTRY_COMPARE(stored(), opened.mid(0, 8));
        QStringList texts = MenuTexts(f.Main(), "ﾌｧｲﾙ(&F)");
        QCOMPARE(texts.filter(QRegularExpression("^&[1-8] ")).size(), 8);
        QVERIFY(texts.contains("&1 " + opened[0]));

        // The last entry opens its file, which moves to the front.
        f.Main().MdiArea()->closeAllSubWindows();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(f.WindowCount(), 0);
        QVERIFY(f.Main().OnCommand(Cmd::ID_FILE_MRU_FILE1 + 7));
        QCOMPARE(f.WindowCount(), 1);
        QCOMPARE(f.app.RecentFileNames()[0], opened[7]);
        QVERIFY(!f.Main().Router().IsEnabled(Cmd::ID_FILE_MRU_FILE1 + 8));

        // An entry whose file has gone leaves the list.
        std::filesystem::remove(opened[1].toStdString());
        int nIndex = static_cast<int>(f.app.RecentFileNames().indexOf(opened[1]));
        QVERIFY(f.Main().OnCommand(Cmd::ID_FILE_MRU_FILE1 + nIndex));
        QVERIFY(!f.app.RecentFileNames().contains(opened[1]));
        QCOMPARE(f.app.RecentFileNames().size(), 7);
    }
}

void StartupTest::RecentFileOfTheStartIsStoredOnceDrawnOrWhenTheListGoes()
{
    auto stored = [] {
        RecentFileList list;
        list.ReadList();
        return list.Files();
    };
    // Opened as the command line's files are, before the window has been drawn.
    AppFixture f(true, {}, {"qorin"}, false);
    QVERIFY(f.bStarted);
    QString strPath = QString::fromStdString(f.files.File("a.wav"));
    QVERIFY(f.Open("a.wav"));
    QCOMPARE(f.app.RecentFileNames(), QStringList{strPath});
    QVERIFY(QTest::qWaitForWindowExposed(&f.Main()));
    QTRY_COMPARE(stored(), QStringList{strPath});
    // Once drawn, every change is written at once.
    QVERIFY(f.Open("b.wav"));
    QCOMPARE(stored().value(0), QString::fromStdString(f.files.File("b.wav")));

    // A list whose writes are still held when it goes writes what it holds.
    {
        RecentFileList list;
        list.ReadList();
        list.HoldWrites(true);
        list.Add("/x/c.wav");
        QCOMPARE(stored().value(0), QString::fromStdString(f.files.File("b.wav")));
    }
    QCOMPARE(stored().value(0), QString("/x/c.wav"));
}

void StartupTest::RecentEntryLeavesOnlyWhenItsFileIsGoneOrNoWave_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("kept");
    QTest::newRow("busy") << "busy" << true;
    QTest::newRow("gone") << "gone" << false;
    QTest::newRow("no wave") << "text" << false;
    QTest::newRow("folder") << "folder" << false;
}

void StartupTest::RecentEntryLeavesOnlyWhenItsFileIsGoneOrNoWave()
{
    QFETCH(QString, state);
    QFETCH(bool, kept);
    AppFixture f;
    QVERIFY(f.Open("a.wav"));
    std::string strPath = f.files.File("a.wav");
    f.Main().MdiArea()->closeAllSubWindows();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(f.WindowCount(), 0);
    int fd = -1; // another program holding the file
    if (state == "busy") {
        fd = ::open(strPath.c_str(), O_RDONLY);
        QVERIFY(fd >= 0 && flock(fd, LOCK_EX) == 0);
    } else if (state == "gone") {
        std::filesystem::remove(strPath);
    } else if (state == "text") {
        testing_support::WriteBytes(strPath, {'n', 'o', 't', 'e', 's'});
    } else {
        std::filesystem::remove(strPath);
        std::filesystem::create_directory(strPath);
    }
    QVERIFY(f.Main().OnCommand(Cmd::ID_FILE_MRU_FILE1));
    if (fd >= 0)
        ::close(fd);
    QCOMPARE(f.app.RecentFileNames().contains(QString::fromStdString(strPath)), kept);
}

void StartupTest::FilesDroppedOnTheMainWindowOpen()
{
    AppFixture f;
    testing_support::WriteRampWave(f.files.File("a.wav"), 44100, 2, 16, 100);
    testing_support::WriteRampWave(f.files.File("b.wav"), 22050, 1, 8, 100);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(f.files.File("a.wav"))),
                  QUrl::fromLocalFile(QString::fromStdString(f.files.File("b.wav")))});
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(&f.Main(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(&f.Main(), &drop);
    QCOMPARE(f.WindowCount(), 2);
    QCOMPARE(f.Main().CurrentMenuID(), 129u);
}

void StartupTest::FileErrorWhileOpeningADropIsShownInABox()
{
    AppFixture f;
    std::string strPath = f.files.File("a.wav");
    testing_support::WriteRampWave(strPath, 44100, 2, 16, 100);
    FileFaults::Install([](FileFaults::Op op, int, int64_t, int64_t) {
        return op == FileFaults::Op::Read ? EIO : 0;
    });
    f.app.OpenFiles({QString::fromStdString(strPath)});
    FileFaults::Clear();
    QCOMPARE(f.recorder.boxes.shown.size(), size_t(1));
    QVERIFY(f.recorder.boxes.shown[0].strText.find(strPath) != std::string::npos);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(f.WindowCount(), 0);
    QVERIFY(f.app.RecentFileNames().isEmpty());
    // The file is free again for the next try.
    QVERIFY(f.app.OpenDocumentFile(strPath));
}

void StartupTest::OpenRequestsOfAnotherInstanceOpenFiles()
{
    TempDir runtime;
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.Path()));
    AppFixture f;
    testing_support::WriteRampWave(f.files.File("a.wav"), 44100, 2, 16, 100);
    testing_support::WriteRampWave(f.files.File("b.wav"), 44100, 2, 16, 100);
    SingleInstance server;
    QVERIFY(server.Listen());
    QObject::connect(&server, &SingleInstance::OpenRequested, &f.app, &CKelvoraApp::OpenPaths);
    QSignalSpy spy(&server, &SingleInstance::OpenRequested);
    // A second server for the same user does not take over.
    SingleInstance second;
    QVERIFY(!second.Listen());

    QByteArrayList files = {QByteArray::fromStdString(f.files.File("a.wav")),
                            QByteArray::fromStdString(f.files.File("b.wav"))};
    QVERIFY(SingleInstance::SendToRunning(files));
    QVERIFY(spy.wait(5000));
    QCOMPARE(spy[0][0].value<QByteArrayList>(), files);
    QCOMPARE(f.WindowCount(), 2);
    qunsetenv("XDG_RUNTIME_DIR");
}

// A file name may hold a line break or bytes that are no UTF-8: the running instance opens
// exactly the files named.
void StartupTest::OpenRequestsCarryNamesAsBytes()
{
    TempDir runtime;
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.Path()));
    AppFixture f;
    QByteArrayList files = {QByteArray::fromStdString(f.files.File("line\nbreak.wav")),
                            QByteArray::fromStdString(f.files.File("latin1-\xe9\xff.wav"))};
    for (const QByteArray& path : files)
        testing_support::WriteRampWave(path.toStdString(), 44100, 2, 16, 100);
    SingleInstance server;
    QVERIFY(server.Listen());
    QObject::connect(&server, &SingleInstance::OpenRequested, &f.app, &CKelvoraApp::OpenPaths);
    QSignalSpy spy(&server, &SingleInstance::OpenRequested);

    QVERIFY(SingleInstance::SendToRunning(files));
    QVERIFY(spy.wait(5000));
    QCOMPARE(spy[0][0].value<QByteArrayList>(), files);
    QCOMPARE(f.WindowCount(), 2);
    QByteArrayList opened;
    for (QMdiSubWindow* pWindow : f.Main().MdiArea()->subWindowList())
        opened << QByteArray::fromStdString(
            qobject_cast<CChildFrame*>(pWindow)->GetDocument()->m_wave.GetFilePath());
    std::sort(opened.begin(), opened.end());
    std::sort(files.begin(), files.end());
    QCOMPARE(opened, files);
    QVERIFY(f.recorder.boxes.shown.empty());
    qunsetenv("XDG_RUNTIME_DIR");
}

void StartupTest::OpenArgumentsAreTheFilesAfterOpen_data()
{
    QByteArray cwd = QFile::encodeName(QDir::currentPath());
    QTest::addColumn<QByteArrayList>("args");
    QTest::addColumn<QByteArrayList>("files");
    QTest::newRow("none") << QByteArrayList{"qorin"} << QByteArrayList{};
    QTest::newRow("plain files open") << QByteArrayList{"qorin", "a.wav", "/x/b.wav"}
                                      << QByteArrayList{cwd + "/a.wav", "/x/b.wav"};
    QTest::newRow("plain file then open") << QByteArrayList{"qorin", "a.wav", "--open", "/x/b.wav"}
                                          << QByteArrayList{cwd + "/a.wav", "/x/b.wav"};
    QTest::newRow("two files") << QByteArrayList{"qorin", "--open", "a.wav", "/x/b.wav"}
                               << QByteArrayList{cwd + "/a.wav", "/x/b.wav"};
    QTest::newRow("equals form") << QByteArrayList{"qorin", "--open=/x/c.wav"}
                                 << QByteArrayList{"/x/c.wav"};
    QTest::newRow("other option ends the list")
        << QByteArrayList{"qorin", "--open", "/x/a.wav", "-v", "/x/b.wav"}
        << QByteArrayList{"/x/a.wav"};
    QTest::newRow("dots folded") << QByteArrayList{"qorin", "--open", "./d/../a.wav", "/x//./b"}
                                 << QByteArrayList{cwd + "/a.wav", "/x/b"};
    QTest::newRow("bytes kept") << QByteArrayList{"qorin", "--open", "/x/\xff\xfe.wav", "/y\nz"}
                                << QByteArrayList{"/x/\xff\xfe.wav", "/y\nz"};
}

void StartupTest::OpenArgumentsAreTheFilesAfterOpen()
{
    QFETCH(QByteArrayList, args);
    QFETCH(QByteArrayList, files);
    QCOMPARE(SingleInstance::OpenArguments(args), files);
}

void StartupTest::ShortcutListToggles()
{
    TempDir empty;
    CurrentFolder cwd(empty.Path()); // no sk.txt here: the shipped list is shown
    AppFixture f;
    QVERIFY(f.Main().OnCommand(Cmd::ID_SHORTCUT_LIST));
    QVERIFY(f.Main().IsShortcutShown());
    QPointer<CTextViewDlg> pDlg = f.Main().ShortcutDialog();
    QVERIFY(pDlg && pDlg->isVisible());
    QCOMPARE(pDlg->windowTitle(), QString("ｼｮｰﾄｶｯﾄｷｰ 一覧"));
    QString strText = pDlg->EditControl()->toPlainText();
    for (const char* pszKey : {"Ctrl+N", "Ctrl+O", "Ctrl+C", "Ctrl+Insert", "Ctrl+V",
                               "Shift+Insert", "Delete", "Ctrl+P", "Ctrl+S", "Ctrl+R", "F6"})
        QVERIFY2(strText.contains(pszKey), pszKey);
    QCOMPARE(pDlg->EditControl()->geometry().topLeft(), QPoint(5, 5));
    QVERIFY(pDlg->EditControl()->isReadOnly());
    // Every key's text starts at one column, whatever the key's width.
    QSet<int> columns;
    for (QTextBlock block = pDlg->EditControl()->document()->begin(); block.isValid();
         block = block.next()) {
        int nTab = int(block.text().lastIndexOf('\t'));
        if (nTab < 0)
            continue;
        QTextCursor cursor(block);
        cursor.setPosition(block.position() + nTab + 1);
        columns.insert(pDlg->EditControl()->cursorRect(cursor).left());
    }
    QCOMPARE(columns.size(), 1);

    // Resizing keeps the control filling the client area, shown from its first line.
    pDlg->EditControl()->moveCursor(QTextCursor::End);
    pDlg->resize(300, 200);
    QCOMPARE(pDlg->EditControl()->geometry(), QRect(5, 5, 295, 195));
    QCOMPARE(pDlg->EditControl()->textCursor().position(), 0);

    // The command again closes it.
    QVERIFY(f.Main().OnCommand(Cmd::ID_SHORTCUT_LIST));
    QVERIFY(!f.Main().IsShortcutShown());
    QVERIFY(pDlg.isNull());

    // Closed by Escape, it clears the frame's flag and the next command opens a fresh one.
    QVERIFY(f.Main().OnCommand(Cmd::ID_SHORTCUT_LIST));
    pDlg = f.Main().ShortcutDialog();
    QTest::keyClick(pDlg.data(), Qt::Key_Escape);
    QTRY_VERIFY(pDlg.isNull());
    QVERIFY(!f.Main().IsShortcutShown());
    QVERIFY(f.Main().OnCommand(Cmd::ID_SHORTCUT_LIST));
    QVERIFY(f.Main().IsShortcutShown());
    QVERIFY(f.Main().ShortcutDialog()->isVisible());
}

void StartupTest::ShortcutListPrefersTheCurrentFoldersFileCutAt10000Bytes()
{
    TempDir dir;
    std::string strLong(12000, 'k');
    strLong.replace(9990, 10, "0123456789");
    std::ofstream(dir.File("sk.txt"), std::ios::binary) << strLong;
    CurrentFolder cwd(dir.Path());
    AppFixture f;
    QVERIFY(f.Main().OnCommand(Cmd::ID_SHORTCUT_LIST));
    QString strText = f.Main().ShortcutDialog()->EditControl()->toPlainText();
    QCOMPARE(strText.size(), 10000);
    QVERIFY(strText.endsWith("0123456789"));
}

void StartupTest::VersionDialogShowsTheHomePageSetting()
{
    AppFixture f;
    QSettings().setValue("HomePage", "http://example.invalid/qorin/");
    bool bSeen = false;
    AnswerNextModal([&](QWidget* pModal) {
        auto* pDlg = qobject_cast<CVersionDlg*>(pModal);
        QVERIFY(pDlg);
        bSeen = true;
        QCOMPARE(pDlg->windowTitle(), QString("ﾊﾞｰｼﾞｮﾝ情報 Qorin"));
        QCOMPARE(pDlg->Edit(1003)->text(), QString("http://example.invalid/qorin/"));
        QVERIFY(pDlg->Edit(1003)->isReadOnly());
        for (int nIcon : {128, 143}) {
            auto* pIcon = qobject_cast<QLabel*>(pDlg->Control(nIcon));
            QVERIFY(pIcon && !pIcon->pixmap().isNull());
        }
        QTest::keyClick(pDlg, Qt::Key_Return); // OK is the default button
    });
    QVERIFY(f.Main().OnCommand(Cmd::ID_APP_ABOUT));
    QVERIFY(bSeen);
    QSettings().remove("HomePage");
}

void StartupTest::ToolBarToggles()
{
    AppFixture f;
    QVERIFY(f.Main().ToolBar()->isVisible());
    CCmdUI cmdUI(Cmd::ID_VIEW_TOOLBAR);
    f.Main().Router().UpdateCmdUI(cmdUI);
    QVERIFY(cmdUI.m_bChecked);
    QVERIFY(f.Main().OnCommand(Cmd::ID_VIEW_TOOLBAR));
    QVERIFY(!f.Main().ToolBar()->isVisible());
    CCmdUI after(Cmd::ID_VIEW_TOOLBAR);
    f.Main().Router().UpdateCmdUI(after);
    QVERIFY(!after.m_bChecked);
    // Buttons show pictures, not texts.
    for (QAction* pAction : f.Main().ToolBar()->actions()) {
        if (!pAction->isSeparator()) {
            QVERIFY(!pAction->icon().isNull());
            QVERIFY(!pAction->toolTip().isEmpty());
        }
    }
    QCOMPARE(f.Main().ToolBarAction(Cmd::ID_EDIT_COPY)->toolTip(), QString("ｺﾋﾟ-"));
}

void StartupTest::MessageBarSplitsInHalves()
{
    AppFixture f;
    CMessageBar* pBar = f.Main().MessageBar();
    pBar->resize(800, pBar->height());
    QCOMPARE(pBar->TextPart()->geometry().width(), 400);
    QCOMPARE(pBar->ProgressBar()->geometry().left(), 400);
    QCOMPARE(pBar->ProgressBar()->geometry().width(), 400);
    pBar->resize(801, pBar->height());
    QCOMPARE(pBar->TextPart()->geometry().width(), 400);
    QCOMPARE(pBar->ProgressBar()->geometry().width(), 401);
    // The first update is painted before the call returns: an edit does not go back to the
    // event loop until it has finished.
    PaintCounter textPaints, barPaints;
    pBar->TextPart()->installEventFilter(&textPaints);
    pBar->ProgressBar()->installEventFilter(&barPaints);
    // The editing engine reaches it through the application.
    Application::Get().Bar().SetMessage("選択範囲を削除中...3MB");
    QCOMPARE(textPaints.nPaints, 1);
    Application::Get().Bar().SetProgressRange(0x10005);
    Application::Get().Bar().SetProgressPos(3);
    QCOMPARE(pBar->Text(), QString("選択範囲を削除中...3MB"));
    QCOMPARE(pBar->ProgressBar()->maximum(), 5);
    QCOMPARE(pBar->ProgressBar()->value(), 3);
}

// An edit's steps paint at most every 30 ms, each paint showing the latest text and position;
// the start and the completion text paint at once.
void StartupTest::MessageBarPaintsStepsAtMostEvery30Ms()
{
    AppFixture f;
    CMessageBar* pBar = f.Main().MessageBar();
    int64_t nNow = 1000;
    pBar->SetClock([&nNow] { return nNow; });
    struct Painted : QObject
    {
        QLabel* pText = nullptr;
        QProgressBar* pProgress = nullptr;
        QStringList shown; // "text|position" at every paint of the text part
        bool eventFilter(QObject*, QEvent* pEvent) override
        {
            if (pEvent->type() == QEvent::Paint)
                shown << pText->text() + "|" + QString::number(pProgress->value());
            return false;
        }
    } painted;
    painted.pText = pBar->TextPart();
    painted.pProgress = pBar->ProgressBar();
    pBar->TextPart()->installEventFilter(&painted);
    MessageBar& bar = Application::Get().Bar();

    bar.SetProgressPos(0);
    bar.SetProgressRange(200);
    bar.SetMessage("選択範囲を削除中...0MB");
    for (int k = 1; k <= 100; ++k) { // 100 blocks within one interval
        bar.SetMessage("選択範囲を削除中..." + std::to_string(k) + "MB");
        bar.SetProgressPos(k);
    }
    QCOMPARE(pBar->Text(), QString("選択範囲を削除中...100MB"));
    nNow += 30;
    bar.SetMessage("選択範囲を削除中...101MB");
    bar.SetProgressPos(101);
    nNow += 5;
    bar.SetMessage("選択範囲を削除中...102MB");
    bar.SetProgressPos(102);
    bar.SetProgressPos(0);
    bar.SetMessage("選択範囲を削除中... 完了");
    // The first update after a quiet time shows at once too (here the empty bar at position 0).
    const QStringList want = {"|0", "選択範囲を削除中...0MB|0", "選択範囲を削除中...101MB|100",
                              "選択範囲を削除中... 完了|0"};
    QCOMPARE(painted.shown, want);
}

void StartupTest::StandardButtonsAreJapanese()
{
    if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_ja.qm"))
        QSKIP("qt6-translations-l10n is not installed");
    AppFixture f;
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("キャンセル"));
    QCOMPARE(QApplication::font().family(), QString("IPAPGothic"));
}

QTEST_MAIN(StartupTest)
#include "startup_qtest.moc"
