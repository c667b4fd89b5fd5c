// SPDX-License-Identifier: MIT
#include "app/CKelvoraApp.h"

#include "app/CChildFrame.h"
#include "app/CMainFrame.h"
#include "app/CMessageBar.h"
#include "app/CNewWaveDlg.h"
#include "app/CVersionDlg.h"
#include "app/DocTemplate.h"
#include "app/FileDialogs.h"
#include "app/RecentFileList.h"
#include "app/SingleInstance.h"
#include "app/WidgetMessageBoxes.h"
#include "document/CKelvoraDoc.h"
#include "document/StateSweep.h"
#include "platform/Application.h"
#include "platform/CFileException.h"
#include "platform/Format.h"
#include "platform/StateDir.h"
#include "platform/StateFile.h"
#include "platform/UserSettings.h"
#include "platform/ui/DialogUnits.h"
#include "res/AppStrings.h"
#include "res/CommandTable.h"
#include "res/Strings.h"
#include "wavefile/CWaveFile.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QMdiArea>
#include <QSettings>
#include <QTimer>
#include <QTranslator>
#include <QWindow>
#include <cerrno>
#include <ctime>
#include <new>
#include <utility>

namespace {
// Calls back once the first frame of a window has gone to the display and what its paints queued
// has run: the recent-file list's write at the start (the settings file and its lock, each made
// anew and flushed) waits for it.
class AfterFirstFrame : public QObject
{
public:
    AfterFirstFrame(QWidget* pWindow, std::function<void()> then)
        : QObject(pWindow), m_pWindow(pWindow), m_then(std::move(then))
    {
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject* pObject, QEvent* pEvent) override
    {
        if (pEvent->type() != QEvent::Paint || !pObject->isWidgetType())
            return false;
        QWidget* pWidget = static_cast<QWidget*>(pObject)->window();
        if (pWidget != m_pWindow || !pWidget->windowHandle()
            || !pWidget->windowHandle()->isExposed())
            return false;
        qApp->removeEventFilter(this);
        QTimer::singleShot(0, this, [this] {
            QTimer::singleShot(0, this, [this] {
                m_then();
                deleteLater();
            });
        });
        return false;
    }

private:
    QWidget* m_pWindow;
    std::function<void()> m_then;
};

const CommandEntry<CKelvoraApp> kMessageMap[] = {
    {Cmd::ID_FILE_NEW, &CKelvoraApp::OnFileNew, nullptr},
    {Cmd::ID_FILE_OPEN, &CKelvoraApp::OnFileOpen, nullptr},
    {Cmd::ID_APP_ABOUT, &CKelvoraApp::OnAppAbout, nullptr},
};
} // namespace

CKelvoraApp::CKelvoraApp() : m_pRecentFiles(std::make_unique<RecentFileList>(Cmd::kRecentFileCount))
{
    m_askOpenPaths = [] { return FileDialogs::AskOpenPaths(); };
}

CKelvoraApp::~CKelvoraApp()
{
    Application& app = Application::Get();
    app.SetMessageBar(nullptr);
    if (m_bInstalledBoxes)
        app.SetMessageBoxes(nullptr);
    app.SetDocumentOpener({});
    app.SetSaveDialog({});
    // The frames (and with them the documents and their engines) go before the template.
    m_pMainFrame.reset();
    m_pTemplate.reset();
}

bool CKelvoraApp::EmptyClipboardFile(std::string& strError)
{
    errno = 0;
    std::string strRefusal;
    std::string strPath = StateDir::ClipboardDataPath(&strRefusal);
    if (strPath.empty()) {
        // The per-user folder could not be made: the reason is that of the step that failed.
        int nError = errno != 0 ? errno : EACCES;
        strError = !strRefusal.empty()
                       ? strRefusal
                       : CFileException(CFileException::opOpen, "QorinClipBoardData.txt", nError)
                             .Describe();
        return false;
    }
    // Emptied by an empty file renamed over it, under its lock as every writer does: a link planted
    // there is refused, never followed, and a FIFO never waited on.
    try {
        StateFile::Lock lock(strPath);
        if (lock.Error() != 0)
            throw CFileException(CFileException::opOpen, strPath, lock.Error());
        StateFile::Replacement empty(strPath);
        empty.Commit();
    } catch (const CFileException& e) {
        strError = e.Describe();
        return false;
    }
    return true;
}

void CKelvoraApp::LoadTranslations()
{
    auto* pTranslator = new QTranslator(qApp);
    if (pTranslator->load(QLocale(QLocale::Japanese, QLocale::Japan), "qtbase", "_",
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(pTranslator);
    else
        delete pTranslator;
}

void CKelvoraApp::InstallServices(bool bMessageBoxes)
{
    Application& app = Application::Get();
    app.SetMessageBar(m_pMainFrame->MessageBar());
    if (bMessageBoxes) {
        m_pBoxes = std::make_unique<WidgetMessageBoxes>();
        app.SetMessageBoxes(m_pBoxes.get());
        m_bInstalledBoxes = true;
    }
    app.SetDocumentOpener(
        [this](const std::string& strPath) -> DocumentBase* { return OpenDocumentFile(strPath); });
    app.SetSaveDialog([](const std::string& strFilter, const std::string& strExt) {
        return FileDialogs::AskSavePath(strFilter, strExt);
    });
}

bool CKelvoraApp::InitInstance(const QStringList& args, const Options& options)
{
    // Every start begins with an empty clipboard exchange.
    std::string strClipboardError;
    m_bClipboardAvailable = EmptyClipboardFile(strClipboardError);
    CKelvoraDoc::s_bClipboardUsable = m_bClipboardAvailable;

    // Menus, bars and message boxes in the face of the dialogs at the system's 9 pt; the
    // templates set the dialog size themselves.
    QFont uiFont = DialogUnits::DialogFont();
    uiFont.setPointSize(9);
    QApplication::setFont(uiFont);
    LoadTranslations();

    m_pRecentFiles->ReadList();
    // The engine reads the undo budget from the same settings file, without Qt.
    UserSettings::SetPath(QSettings().fileName().toStdString());

    CMainFrame::LoadViewOptions();
    m_pMainFrame = std::make_unique<CMainFrame>(this);
    if (!m_pMainFrame->OnCreate()) {
        m_pMainFrame.reset();
        return false;
    }
    m_pMainFrame->RestorePlacement();

    // The document template opens into the main window's MDI area.
    m_pTemplate = std::make_unique<DocTemplate>(m_pMainFrame->MdiArea());
    m_pTemplate->m_newDocument = [](CKelvoraDoc& doc) { return CNewWaveDlg::OnNewDocument(doc); };
    m_pTemplate->m_opened = [this](const std::string& strPath) {
        m_pRecentFiles->Add(QString::fromStdString(strPath));
    };
    m_pTemplate->m_frameMade = [this](CChildFrame* pFrame) {
        CMainFrame* pMain = m_pMainFrame.get();
        connect(pFrame, &QObject::destroyed, pMain, [pMain] {
            QTimer::singleShot(0, pMain, [pMain] { pMain->OnActiveChildChanged(); });
        });
        // The title depends on whether the active window is maximised.
        connect(pFrame, &QMdiSubWindow::windowStateChanged, pMain,
                [pMain] { pMain->OnActiveChildChanged(); });
    };
    InstallServices(options.bInstallMessageBoxes);

    if (options.bListen) {
        m_pInstance = new SingleInstance(this);
        if (m_pInstance->Listen())
            connect(m_pInstance, &SingleInstance::OpenRequested, this, &CKelvoraApp::OpenPaths);
    }

    // The command line is read and nothing it names is carried out; only --open is known.
    QCommandLineParser parser;
    parser.addOption(QCommandLineOption("open"));
    parser.addPositionalArgument("files", {});
    parser.parse(args);

    // Drawn when the display exposes it: a paint before that would be done twice. The recent-file
    // list of the files opened meanwhile is written after that frame, or when the list goes.
    if (options.bShow) {
        m_pRecentFiles->HoldWrites(true);
        RecentFileList* pRecent = m_pRecentFiles.get();
        new AfterFirstFrame(m_pMainFrame.get(), [pRecent] { pRecent->HoldWrites(false); });
        m_pMainFrame->show();
    }
    if (!m_bClipboardAvailable)
        Application::Get().MessageBox(
            Format(AppStrings::kNoClipboardFile, strClipboardError.c_str()), {},
            MB::OK | MB::ICONEXCLAMATION);
    SweepStateFolder();
    return true;
}

void CKelvoraApp::SweepStateFolder()
{
    // Only what the folder itself holds is looked at, and the files that the journals name on
    // local file systems: the start never waits on a network.
    StateSweep::SweepFiles(std::time(nullptr));
    StateSweep::Journals found = StateSweep::RecoverJournals(false);
    if (found.messages.empty())
        return;
    std::string strText;
    for (const std::string& strLine : found.messages)
        strText += (strText.empty() ? "" : "\n") + strLine;
    bool bAllDone = found.nSetAside == 0 && found.nFailed == 0;
    Application::Get().MessageBox(strText, {},
                                  MB::OK | (bAllDone ? MB::ICONASTERISK : MB::ICONEXCLAMATION));
}

QStringList CKelvoraApp::RecentFileNames() const
{
    return m_pRecentFiles->Files();
}

CKelvoraDoc* CKelvoraApp::OpenDocumentFile(const std::string& strPath)
{
    if (!m_pTemplate)
        return nullptr;
    CKelvoraDoc* pDoc = m_pTemplate->OpenDocumentFile(strPath, true);
    if (m_pMainFrame)
        m_pMainFrame->OnActiveChildChanged();
    return pDoc;
}

void CKelvoraApp::OpenFiles(const QStringList& files)
{
    QByteArrayList paths;
    for (const QString& strPath : files)
        paths << QFile::encodeName(strPath);
    OpenPaths(paths);
}

void CKelvoraApp::OpenPaths(const QByteArrayList& paths)
{
    for (const QByteArray& path : paths) {
        // Drops and open requests come from outside any command, so the router's catch of file
        // errors and of a memory shortage is repeated here.
        try {
            OpenDocumentFile(path.toStdString());
        } catch (const CFileException& e) {
            Application::Get().MessageBox(e.Describe(), {}, MB::OK | MB::ICONEXCLAMATION);
        } catch (const std::bad_alloc&) {
            Application::Get().MessageBox(Strings::kOutOfMemory, {}, MB::OK | MB::ICONEXCLAMATION);
        }
    }
    if (m_pMainFrame && !paths.isEmpty()) {
        m_pMainFrame->raise();
        m_pMainFrame->activateWindow();
    }
}

bool CKelvoraApp::OnCmdMsg(unsigned nID, CCmdUI* pCmdUI)
{
    if (nID >= Cmd::ID_FILE_MRU_FILE1 && nID <= Cmd::ID_FILE_MRU_LAST) {
        if (pCmdUI) {
            pCmdUI->Enable(true);
            OnUpdateRecentFileMenu(pCmdUI);
        } else {
            OnOpenRecentFile(nID);
        }
        return true;
    }
    return DispatchCommand(this, kMessageMap, nID, pCmdUI);
}

void CKelvoraApp::OnFileNew()
{
    if (m_pTemplate)
        m_pTemplate->OnFileNew();
}

void CKelvoraApp::OnFileOpen()
{
    for (const QString& strPath : m_askOpenPaths ? m_askOpenPaths() : QStringList())
        OpenDocumentFile(strPath.toStdString());
}

void CKelvoraApp::OnAppAbout()
{
    CVersionDlg dlg;
    dlg.DoModal();
}

void CKelvoraApp::OnOpenRecentFile(unsigned nID)
{
    int nIndex = static_cast<int>(nID - Cmd::ID_FILE_MRU_FILE1);
    const QStringList& files = m_pRecentFiles->Files();
    if (nIndex < 0 || nIndex >= files.size())
        return;
    QString strPath = files[nIndex];
    std::string strFile = strPath.toStdString();
    CKelvoraDoc* pDoc = OpenDocumentFile(strFile);
    if (pDoc && pDoc->m_wave.IsOpen())
        return;
    // A file that is only busy (another window or program holds it) or cannot be read just now
    // stays listed; one that is gone, or no longer a wave file this editor can edit, leaves.
    CWaveFile wave;
    bool bDrop;
    if (wave.OpenWave(strFile, CFile::modeRead)) {
        bDrop = !wave.CheckEditable().empty();
    } else {
        int nError = wave.GetOpenError();
        bDrop = nError == ENOENT || nError == ENOTDIR || nError == EISDIR || nError == EINVAL;
    }
    if (bDrop)
        m_pRecentFiles->Remove(static_cast<int>(m_pRecentFiles->Files().indexOf(strPath)));
}

void CKelvoraApp::OnUpdateRecentFileMenu(CCmdUI* pCmdUI)
{
    int nIndex = static_cast<int>(pCmdUI->m_nID - Cmd::ID_FILE_MRU_FILE1);
    pCmdUI->Enable(nIndex < m_pRecentFiles->Files().size());
}
