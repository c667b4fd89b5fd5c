// SPDX-License-Identifier: MIT
#pragma once

#include "platform/CommandTarget.h"

#include <QByteArrayList>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>

class CKelvoraDoc;
class CMainFrame;
class DocTemplate;
class RecentFileList;
class SingleInstance;
class WidgetMessageBoxes;

// The application: start-up, the document template, the main window, and the commands the
// application itself handles (File New, File Open, the recent files, the version dialog).
class CKelvoraApp : public QObject, public CommandTarget
{
    Q_OBJECT
public:
    struct Options
    {
        bool bInstallMessageBoxes = true; // false: keep the boxes a test installed
        bool bListen = true;              // answer `qorin --open` of other instances
        bool bShow = true;
    };

    CKelvoraApp();
    ~CKelvoraApp() override;

    // Start-up; false when the main window cannot be made.
    bool InitInstance(const QStringList& args, const Options& options);
    bool InitInstance(const QStringList& args) { return InitInstance(args, Options()); }

    CMainFrame* MainFrame() const { return m_pMainFrame.get(); }
    QStringList RecentFileNames() const;
    bool IsClipboardAvailable() const { return m_bClipboardAvailable; }

    CKelvoraDoc* OpenDocumentFile(const std::string& strPath);
    // Files dropped on the main window.
    void OpenFiles(const QStringList& files);
    // Files handed over by another instance or named by --open, as the system's bytes.
    void OpenPaths(const QByteArrayList& paths);

    // Puts an empty clipboard data file in place of the old one (or makes it); false (with the
    // reason) when the folder or the file is refused or cannot be made.
    static bool EmptyClipboardFile(std::string& strError);

    bool OnCmdMsg(unsigned nID, CCmdUI* pCmdUI) override;
    void OnFileNew();
    void OnFileOpen();
    void OnAppAbout();
    void OnOpenRecentFile(unsigned nID);
    void OnUpdateRecentFileMenu(CCmdUI* pCmdUI);

    // The open dialog (tests answer it themselves): chosen paths, empty when cancelled.
    std::function<QStringList()> m_askOpenPaths;

private:
    void InstallServices(bool bMessageBoxes);
    // Finishes or sets aside the journals of stopped edits, removes stale caches; one box says
    // what was done.
    void SweepStateFolder();
    void LoadTranslations();

    std::unique_ptr<RecentFileList> m_pRecentFiles;
    std::unique_ptr<CMainFrame> m_pMainFrame;
    std::unique_ptr<DocTemplate> m_pTemplate;
    std::unique_ptr<WidgetMessageBoxes> m_pBoxes;
    SingleInstance* m_pInstance = nullptr;
    bool m_bClipboardAvailable = false;
    bool m_bInstalledBoxes = false;
};
