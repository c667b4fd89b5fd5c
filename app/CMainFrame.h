// SPDX-License-Identifier: MIT
#pragma once

#include "app/CommandRouter.h"
#include "platform/CommandTarget.h"

#include <QElapsedTimer>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <map>

class CChildFrame;
class CKelvoraApp;
class CMessageBar;
class CTextViewDlg;
class QAction;
class QMdiArea;
class QMenu;
class QStatusBar;
class QTimer;
class QToolBar;

// The main window: menus 128 and 129 switching with the active document window, tool bar 128,
// the status bar with its key indicators, the message bar along the bottom, the MDI area with the
// child frames, and the shortcut-key list. Every menu item, key and button goes through one
// command router by id.
class CMainFrame : public QMainWindow, public CommandTarget
{
    Q_OBJECT
public:
    static constexpr int kIdleIntervalMs = 250; // command states refresh at most this often

    explicit CMainFrame(CKelvoraApp* pApp);
    ~CMainFrame() override;

    // Builds menus, tool bar, status bar and message bar; false when the frame cannot be made.
    bool OnCreate();

    QMdiArea* MdiArea() const { return m_pMdiArea; }
    CChildFrame* ActiveChild() const;
    CMessageBar* MessageBar() const { return m_wndMessageBar; }
    QToolBar* ToolBar() const { return m_wndToolBar; }
    CommandRouter& Router() { return m_router; }
    unsigned CurrentMenuID() const { return m_nMenuID; }
    QAction* ToolBarAction(unsigned nID) const;
    CTextViewDlg* ShortcutDialog() const;
    bool IsShortcutShown() const { return m_bShortcutShown; }

    // Runs a command by id through the router, as a menu item, key or button does.
    bool OnCommand(unsigned nID);
    // Command states of the tool bar buttons, now (otherwise on idle).
    void UpdateToolBarStates();
    // Re-reads which document window is active: menu, title.
    void OnActiveChildChanged();

    bool OnCmdMsg(unsigned nID, CCmdUI* pCmdUI) override;
    void OnShortcutList();
    void OnAppExit();
    void OnUndoBudget();
    void OnOutputDevice();
    void OnInputDevice();
    void OnViewToolBar();
    void OnUpdateViewToolBar(CCmdUI* pCmdUI);
    void OnWindowArrange();
    void OnWindowCascade();
    void OnWindowTileHorz();
    void OnWindowNext();
    void OnWindowPrev();
    // The view options of the 表示 menu, kept in the settings file.
    static void LoadViewOptions();
    void OnViewOption(unsigned nID);
    void OnUpdateViewOption(CCmdUI* pCmdUI);

    // The document windows the window menu lists, in the order they were opened.
    QList<CChildFrame*> ListedWindows() const;
    // The main window's place: the one kept in the settings file, else its first size; in both
    // cases held within the screen.
    void RestorePlacement();
    // Holds the window, frame included, within its screen.
    void FitToScreen();
    // A rectangle held within an area: moved in, and made smaller where it is larger.
    static QRect FitWithin(const QRect& rc, const QRect& area);

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
    void closeEvent(QCloseEvent* pEvent) override;
    void showEvent(QShowEvent* pEvent) override;
    void dragEnterEvent(QDragEnterEvent* pEvent) override;
    void dropEvent(QDropEvent* pEvent) override;

private:
    std::vector<CommandTarget*> RouteChain() const;
    void ActivateListed(int nStep);
    void BuildMenu(unsigned nMenuID);
    void FillPopup(QMenu* pMenu, size_t nFirst);
    QAction* AddMenuCommand(QMenu* pMenu, unsigned nID, const QString& strText);
    void UpdatePopupStates(QMenu* pMenu);
    void ScheduleIdleUpdate();
    QString ReadShortcutText() const;

    CKelvoraApp* m_pApp;
    CommandRouter m_router;
    CMessageBar* m_wndMessageBar = nullptr;
    QPointer<CTextViewDlg> m_pShortcutDlg;
    bool m_bShortcutShown = false;
    QStatusBar* m_wndStatusBar = nullptr;
    QToolBar* m_wndToolBar = nullptr;
    QMdiArea* m_pMdiArea = nullptr;
    unsigned m_nMenuID = 0;
    std::map<unsigned, QAction*> m_toolActions;
    QTimer* m_pIdleTimer = nullptr;
    QElapsedTimer m_lastIdle;
    bool m_bPlaced = false; // fitted to the screen at its first showing
};
