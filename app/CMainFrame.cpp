// SPDX-License-Identifier: MIT
#include "app/CMainFrame.h"

#include "app/AppIcons.h"
#include "app/CAudioDeviceDlg.h"
#include "app/CChildFrame.h"
#include "app/CKelvoraApp.h"
#include "app/CMessageBar.h"
#include "app/CTextViewDlg.h"
#include "app/CUndoBudgetDlg.h"
#include "document/CKelvoraDoc.h"
#include "document/ViewOptions.h"
#include "platform/ui/FramePacer.h"
#include "res/AppStrings.h"
#include "res/CommandTable.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QStatusBar>
#include <QStringDecoder>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

// The shipped shortcut list lives in the library's resources, which a static library must
// register itself.
static void InitAppResources()
{
    Q_INIT_RESOURCE(app);
}

namespace {
const CommandEntry<CMainFrame> kMessageMap[] = {
    {Cmd::ID_SHORTCUT_LIST, &CMainFrame::OnShortcutList, nullptr},
    {Cmd::ID_APP_EXIT, &CMainFrame::OnAppExit, nullptr},
    {Cmd::ID_VIEW_TOOLBAR, &CMainFrame::OnViewToolBar, &CMainFrame::OnUpdateViewToolBar},
    {Cmd::ID_WINDOW_ARRANGE, &CMainFrame::OnWindowArrange, nullptr},
    {Cmd::ID_WINDOW_CASCADE, &CMainFrame::OnWindowCascade, nullptr},
    {Cmd::ID_WINDOW_TILE_HORZ, &CMainFrame::OnWindowTileHorz, nullptr},
    {Cmd::ID_UNDO_BUDGET, &CMainFrame::OnUndoBudget, nullptr},
    {Cmd::ID_OPERATE_OUTPUT_DEVICE, &CMainFrame::OnOutputDevice, nullptr},
    {Cmd::ID_OPERATE_INPUT_DEVICE, &CMainFrame::OnInputDevice, nullptr},
    {Cmd::ID_WINDOW_NEXT, &CMainFrame::OnWindowNext, nullptr},
    {Cmd::ID_WINDOW_PREV, &CMainFrame::OnWindowPrev, nullptr},
};

constexpr const char* kGeometryKey = "MainFrame/Geometry";

// The 表示 menu's options and their keys in the settings file.
struct ViewOptionEntry
{
    unsigned nID;
    const char* pszKey;
    bool ViewOptions::*pFlag;
};
const ViewOptionEntry kViewOptions[] = {
    {Cmd::ID_VIEW_PLAYHEAD, "View/Playhead", &ViewOptions::bPlayhead},
    {Cmd::ID_VIEW_SHADE_SELECTION, "View/ShadeSelection", &ViewOptions::bShadeSelection},
    {Cmd::ID_VIEW_PEAKS, "View/Peaks", &ViewOptions::bPeaks},
    {Cmd::ID_VIEW_FIT_HEIGHT, "View/FitHeight", &ViewOptions::bFitHeight},
};

const ViewOptionEntry* FindViewOption(unsigned nID)
{
    for (const ViewOptionEntry& e : kViewOptions) {
        if (e.nID == nID)
            return &e;
    }
    return nullptr;
}

bool IsListEntry(unsigned nID)
{
    return nID >= Cmd::ID_WINDOW_LIST_FIRST && nID <= Cmd::ID_WINDOW_LIST_LAST;
}

// A command's prompt is its status text, "\n", its tool tip.
QString StatusText(unsigned nID)
{
    const char* pszPrompt = Cmd::Prompt(nID);
    return pszPrompt ? QString::fromUtf8(pszPrompt).section('\n', 0, 0) : QString();
}

QString ToolTipText(unsigned nID)
{
    const char* pszPrompt = Cmd::Prompt(nID);
    return pszPrompt ? QString::fromUtf8(pszPrompt).section('\n', 1) : QString();
}

// The shortcut list is shown as it is stored: UTF-8, else the Japanese code page of the
// program's older lists, else byte for byte.
QString DecodeText(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    QStringDecoder sjis("Shift_JIS");
    if (sjis.isValid()) {
        text = sjis.decode(bytes);
        if (!sjis.hasError())
            return text;
    }
    return QString::fromLatin1(bytes);
}
} // namespace

CMainFrame::CMainFrame(CKelvoraApp* pApp) : m_pApp(pApp), m_router([this] { return RouteChain(); })
{
    InitAppResources();
    setWindowTitle(QString::fromUtf8(AppStrings::kMainTitle));
    setWindowIcon(AppIcons::Icon(128));
    setAcceptDrops(true);
    resize(800, 600);
    new FramePacer(this);
}

QRect CMainFrame::FitWithin(const QRect& rc, const QRect& area)
{
    QRect r(rc.topLeft(), rc.size().boundedTo(area.size()));
    r.moveLeft(qBound(area.left(), r.left(), area.right() + 1 - r.width()));
    r.moveTop(qBound(area.top(), r.top(), area.bottom() + 1 - r.height()));
    return r;
}

void CMainFrame::RestorePlacement()
{
    QByteArray geometry = QSettings().value(kGeometryKey).toByteArray();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
    FitToScreen();
}

void CMainFrame::FitToScreen()
{
    QScreen* pScreen = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!pScreen || isMaximized() || isFullScreen())
        return;
    // The borders and title bar that the window system adds; until the window has been shown
    // they are not known, and a title bar's height and a border each side are kept free.
    QSize extra = frameGeometry().size() - size();
    if (extra.height() <= 0) {
        int nBorder = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
        extra = QSize(2 * nBorder,
                      style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this) + nBorder);
    }
    QRect fitted =
        FitWithin(QRect(frameGeometry().topLeft(), size() + extra), pScreen->availableGeometry());
    resize((fitted.size() - extra).expandedTo(QSize(1, 1)));
    move(fitted.topLeft());
}

void CMainFrame::showEvent(QShowEvent* pEvent)
{
    QMainWindow::showEvent(pEvent);
    // Now the frame's borders are known.
    if (!m_bPlaced) {
        m_bPlaced = true;
        FitToScreen();
    }
}

CMainFrame::~CMainFrame()
{
    qApp->removeEventFilter(this);
    // The MDI area announces its last activation change while QMainWindow deletes it, when this
    // object is no longer a CMainFrame.
    // Its windows' state changes (they are restored and hidden as they go) likewise.
    if (m_pMdiArea) {
        disconnect(m_pMdiArea, nullptr, this, nullptr);
        for (QMdiSubWindow* pSub : m_pMdiArea->subWindowList())
            disconnect(pSub, nullptr, this, nullptr);
    }
    delete m_pShortcutDlg.data();
}

bool CMainFrame::OnCreate()
{
    m_pMdiArea = new QMdiArea;
    m_pMdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_pMdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_wndMessageBar = new CMessageBar;
    auto* pClient = new QWidget;
    auto* pLayout = new QVBoxLayout(pClient);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->setSpacing(0);
    pLayout->addWidget(m_pMdiArea, 1);
    pLayout->addWidget(m_wndMessageBar);
    setCentralWidget(pClient);

    m_wndToolBar = new QToolBar(this);
    m_wndToolBar->setObjectName("ToolBar128");
    m_wndToolBar->setIconSize(QSize(16, 15));
    m_wndToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_wndToolBar->setAllowedAreas(Qt::AllToolBarAreas);
    int nPicture = 0;
    for (size_t i = 0; i < Cmd::kToolBar128Count; ++i) {
        unsigned nID = Cmd::kToolBar128[i];
        if (nID == 0) {
            m_wndToolBar->addSeparator();
            continue;
        }
        QAction* pAction = m_wndToolBar->addAction(AppIcons::ToolBarButton(nPicture++), QString());
        pAction->setToolTip(ToolTipText(nID));
        pAction->setStatusTip(StatusText(nID));
        pAction->setData(nID);
        connect(pAction, &QAction::triggered, this, [this, nID] { OnCommand(nID); });
        m_toolActions[nID] = pAction;
    }
    addToolBar(Qt::TopToolBarArea, m_wndToolBar);

    m_wndStatusBar = statusBar();
    auto* pIdle = new QLabel(QString::fromUtf8(AppStrings::kIdleMessage));
    m_wndStatusBar->addWidget(pIdle, 1);
    for (const char* pszIndicator : AppStrings::kIndicators) {
        auto* pLabel = new QLabel(QString::fromUtf8(pszIndicator));
        pLabel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        pLabel->setAlignment(Qt::AlignCenter);
        m_wndStatusBar->addPermanentWidget(pLabel);
    }

    for (size_t i = 0; i < Cmd::kAccelerators128Count; ++i) {
        unsigned nID = Cmd::kAccelerators128[i].nID;
        auto* pShortcut =
            new QShortcut(QKeySequence(QString::fromLatin1(Cmd::kAccelerators128[i].pszKey)), this);
        pShortcut->setContext(Qt::WindowShortcut);
        connect(pShortcut, &QShortcut::activated, this, [this, nID] { OnCommand(nID); });
    }

    connect(m_pMdiArea, &QMdiArea::subWindowActivated, this, [this] { OnActiveChildChanged(); });
    BuildMenu(128);

    m_pIdleTimer = new QTimer(this);
    m_pIdleTimer->setSingleShot(true);
    connect(m_pIdleTimer, &QTimer::timeout, this, &CMainFrame::UpdateToolBarStates);
    m_lastIdle.start();
    qApp->installEventFilter(this);
    UpdateToolBarStates();
    return true;
}

CChildFrame* CMainFrame::ActiveChild() const
{
    if (!m_pMdiArea)
        return nullptr;
    if (auto* pChild = qobject_cast<CChildFrame*>(m_pMdiArea->currentSubWindow()))
        return pChild;
    return qobject_cast<CChildFrame*>(m_pMdiArea->activeSubWindow());
}

std::vector<CommandTarget*> CMainFrame::RouteChain() const
{
    std::vector<CommandTarget*> chain;
    if (CChildFrame* pChild = ActiveChild(); pChild && !pChild->isHidden()) {
        chain.push_back(dynamic_cast<CommandTarget*>(pChild->GetActiveView()));
        chain.push_back(pChild->GetDocument());
        chain.push_back(pChild);
    }
    chain.push_back(const_cast<CMainFrame*>(this));
    chain.push_back(m_pApp);
    return chain;
}

QAction* CMainFrame::ToolBarAction(unsigned nID) const
{
    auto it = m_toolActions.find(nID);
    return it == m_toolActions.end() ? nullptr : it->second;
}

CTextViewDlg* CMainFrame::ShortcutDialog() const
{
    return m_pShortcutDlg.data();
}

bool CMainFrame::OnCommand(unsigned nID)
{
    bool bRan = m_router.Execute(nID);
    ScheduleIdleUpdate();
    return bRan;
}

void CMainFrame::UpdateToolBarStates()
{
    m_lastIdle.restart();
    for (auto& [nID, pAction] : m_toolActions) {
        CCmdUI cmdUI(nID);
        m_router.UpdateCmdUI(cmdUI);
        pAction->setEnabled(cmdUI.m_bEnabled);
    }
}

void CMainFrame::ScheduleIdleUpdate()
{
    if (!m_pIdleTimer || m_pIdleTimer->isActive())
        return;
    qint64 nSince = m_lastIdle.elapsed();
    m_pIdleTimer->start(nSince >= kIdleIntervalMs ? 0 : int(kIdleIntervalMs - nSince));
}

bool CMainFrame::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    switch (pEvent->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::FocusIn:
    case QEvent::WindowActivate:
    case QEvent::Timer:
        ScheduleIdleUpdate();
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(pWatched, pEvent);
}

void CMainFrame::OnActiveChildChanged()
{
    bool bAnyChild = false;
    for (QMdiSubWindow* pSub : m_pMdiArea->subWindowList()) {
        if (qobject_cast<CChildFrame*>(pSub) && !pSub->isHidden())
            bAnyChild = true;
    }
    unsigned nMenu = bAnyChild ? 129 : 128;
    if (nMenu != m_nMenuID)
        BuildMenu(nMenu);
    // A maximised window adds its own title to the main window's in brackets ("Qorin - [a.wav]"),
    // so the file's name is added here only while the active window is not maximised.
    QString strTitle = QString::fromUtf8(AppStrings::kMainTitle);
    if (CChildFrame* pChild = ActiveChild();
        pChild && pChild->GetDocument() && !pChild->isMaximized())
        strTitle += " - " + QString::fromStdString(pChild->GetDocument()->GetTitle());
    setWindowTitle(strTitle);
    ScheduleIdleUpdate();
}

void CMainFrame::BuildMenu(unsigned nMenuID)
{
    QMenuBar* pBar = menuBar();
    QList<QMenu*> oldMenus = pBar->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly);
    pBar->clear();
    // A menu item's own command may switch the menu (File New, File Open, a recent file): the
    // old popups go once their signal has returned.
    for (QMenu* pOld : oldMenus) {
        pOld->setParent(nullptr);
        pOld->deleteLater();
    }
    m_nMenuID = nMenuID;
    const Cmd::MenuResource& menu = Cmd::Menu(nMenuID);
    for (size_t i = 0; i < menu.nCount; ++i) {
        if (menu.pEntries[i].nLevel != 0)
            continue;
        QMenu* pPopup = new QMenu(QString::fromUtf8(menu.pEntries[i].pszText), pBar);
        pBar->addMenu(pPopup);
        FillPopup(pPopup, i + 1);
        connect(pPopup, &QMenu::aboutToShow, this, [this, pPopup, i] {
            FillPopup(pPopup, i + 1);
            UpdatePopupStates(pPopup);
        });
    }
}

void CMainFrame::FillPopup(QMenu* pMenu, size_t nFirst)
{
    pMenu->clear();
    const Cmd::MenuResource& menu = Cmd::Menu(m_nMenuID);
    for (size_t i = nFirst; i < menu.nCount && menu.pEntries[i].nLevel == 1; ++i) {
        const Cmd::MenuEntry& e = menu.pEntries[i];
        if (!e.pszText) {
            pMenu->addSeparator();
            continue;
        }
        if (e.nID == Cmd::ID_FILE_MRU_FILE1 && m_pApp && !m_pApp->RecentFileNames().isEmpty()) {
            const QStringList files = m_pApp->RecentFileNames();
            for (int n = 0; n < files.size(); ++n) {
                AddMenuCommand(pMenu, Cmd::ID_FILE_MRU_FILE1 + n,
                               QString("&%1 %2").arg(n + 1).arg(
                                   QDir::toNativeSeparators(files[n]).replace("&", "&&")));
            }
            continue;
        }
        if (e.nID == Cmd::ID_WINDOW_LIST_FIRST && !ListedWindows().isEmpty()) {
            const QList<CChildFrame*> windows = ListedWindows();
            int nCount = int(std::min<qsizetype>(
                windows.size(), Cmd::ID_WINDOW_LIST_LAST - Cmd::ID_WINDOW_LIST_FIRST + 1));
            for (int n = 0; n < nCount; ++n) {
                QString strTitle = windows[n]->windowTitle().replace("&", "&&");
                QString strText = n < 9 ? QString("&%1 %2").arg(n + 1).arg(strTitle)
                                        : QString("%1 %2").arg(n + 1).arg(strTitle);
                AddMenuCommand(pMenu, Cmd::ID_WINDOW_LIST_FIRST + unsigned(n), strText)
                    ->setCheckable(true);
            }
            continue;
        }
        QAction* pAction = AddMenuCommand(pMenu, e.nID, QString::fromUtf8(e.pszText));
        if (e.nID == Cmd::ID_VIEW_TOOLBAR || e.nID == Cmd::ID_VIEW_OVERVIEW
            || FindViewOption(e.nID))
            pAction->setCheckable(true);
        if (e.bGrayed)
            pAction->setEnabled(false);
    }
}

QAction* CMainFrame::AddMenuCommand(QMenu* pMenu, unsigned nID, const QString& strText)
{
    QAction* pAction = pMenu->addAction(strText);
    pAction->setData(nID);
    pAction->setStatusTip(StatusText(nID));
    connect(pAction, &QAction::triggered, this, [this, nID] { OnCommand(nID); });
    return pAction;
}

void CMainFrame::UpdatePopupStates(QMenu* pMenu)
{
    for (QAction* pAction : pMenu->actions()) {
        if (pAction->isSeparator() || !pAction->data().isValid())
            continue;
        CCmdUI cmdUI(pAction->data().toUInt());
        m_router.UpdateCmdUI(cmdUI);
        pAction->setEnabled(cmdUI.m_bEnabled);
        if (pAction->isCheckable())
            pAction->setChecked(cmdUI.m_bChecked);
    }
}

bool CMainFrame::OnCmdMsg(unsigned nID, CCmdUI* pCmdUI)
{
    if (IsListEntry(nID)) {
        const QList<CChildFrame*> windows = ListedWindows();
        int nIndex = int(nID - Cmd::ID_WINDOW_LIST_FIRST);
        if (nIndex >= windows.size())
            return false;
        if (pCmdUI) {
            pCmdUI->Enable(true);
            pCmdUI->SetCheck(windows[nIndex] == ActiveChild());
        } else {
            m_pMdiArea->setActiveSubWindow(windows[nIndex]);
            windows[nIndex]->ActivateWaveformPane();
        }
        return true;
    }
    if (FindViewOption(nID)) {
        if (pCmdUI)
            OnUpdateViewOption(pCmdUI);
        else
            OnViewOption(nID);
        return true;
    }
    return DispatchCommand(this, kMessageMap, nID, pCmdUI);
}

QList<CChildFrame*> CMainFrame::ListedWindows() const
{
    QList<CChildFrame*> windows;
    if (!m_pMdiArea)
        return windows;
    for (QMdiSubWindow* pSub : m_pMdiArea->subWindowList(QMdiArea::CreationOrder)) {
        // A window made by File New goes without being shown.
        if (auto* pChild = qobject_cast<CChildFrame*>(pSub); pChild && !pChild->isHidden())
            windows << pChild;
    }
    return windows;
}

void CMainFrame::ActivateListed(int nStep)
{
    const QList<CChildFrame*> windows = ListedWindows();
    if (windows.isEmpty())
        return;
    qsizetype nNow = windows.indexOf(ActiveChild());
    qsizetype nCount = windows.size();
    qsizetype nNext = nNow < 0 ? 0 : ((nNow + nStep) % nCount + nCount) % nCount;
    m_pMdiArea->setActiveSubWindow(windows[nNext]);
    windows[nNext]->ActivateWaveformPane();
}

void CMainFrame::LoadViewOptions()
{
    QSettings settings;
    ViewOptions& options = ViewOptions::Current();
    for (const ViewOptionEntry& e : kViewOptions)
        options.*e.pFlag = settings.value(e.pszKey, false).toBool();
}

void CMainFrame::OnViewOption(unsigned nID)
{
    const ViewOptionEntry* pEntry = FindViewOption(nID);
    if (!pEntry)
        return;
    ViewOptions& options = ViewOptions::Current();
    options.*pEntry->pFlag = !(options.*pEntry->pFlag);
    QSettings().setValue(pEntry->pszKey, options.*pEntry->pFlag);
    // Every window shows the file anew: the peaks change the columns' values, the fitted height
    // the scale beside them.
    for (CChildFrame* pChild : ListedWindows()) {
        if (CKelvoraDoc* pDoc = pChild->GetDocument(); pDoc && pDoc->m_nDataLength >= 0)
            pDoc->RefreshAfterEdit(false);
    }
}

void CMainFrame::OnUpdateViewOption(CCmdUI* pCmdUI)
{
    const ViewOptionEntry* pEntry = FindViewOption(pCmdUI->m_nID);
    pCmdUI->Enable(pEntry != nullptr);
    pCmdUI->SetCheck(pEntry && ViewOptions::Current().*pEntry->pFlag);
}

void CMainFrame::OnWindowNext()
{
    ActivateListed(1);
}

void CMainFrame::OnWindowPrev()
{
    ActivateListed(-1);
}

QString CMainFrame::ReadShortcutText() const
{
    // The current folder's list first, as the program always read it; else the one we ship.
    QFile local(QDir::current().filePath(QString::fromUtf8(AppStrings::kShortcutFile)));
    if (local.open(QIODevice::ReadOnly))
        return DecodeText(local.read(AppStrings::kShortcutMaxBytes));
    QFile shipped(":/qorin/sk.txt");
    if (shipped.open(QIODevice::ReadOnly))
        return DecodeText(shipped.read(AppStrings::kShortcutMaxBytes));
    return {};
}

void CMainFrame::OnShortcutList()
{
    if (m_bShortcutShown) {
        m_bShortcutShown = false;
        delete m_pShortcutDlg.data();
        return;
    }
    auto* pDlg = new CTextViewDlg(nullptr);
    m_pShortcutDlg = pDlg;
    pDlg->m_bModeless = true;
    pDlg->m_pbOwnerFlag = &m_bShortcutShown;
    pDlg->m_strText = ReadShortcutText();
    if (pDlg->CreateViewer(this)) {
        m_bShortcutShown = true;
        pDlg->setWindowTitle(QString::fromUtf8(AppStrings::kShortcutCaption));
    } else {
        pDlg->m_pbOwnerFlag = nullptr;
        delete pDlg;
    }
}

void CMainFrame::OnUndoBudget()
{
    CUndoBudgetDlg dlg(this);
    dlg.exec();
}

void CMainFrame::OnOutputDevice()
{
    CAudioDeviceDlg dlg(WaveDirection::Output, this);
    dlg.exec();
}

void CMainFrame::OnInputDevice()
{
    CAudioDeviceDlg dlg(WaveDirection::Input, this);
    dlg.exec();
}

void CMainFrame::OnAppExit()
{
    close();
}

void CMainFrame::OnViewToolBar()
{
    m_wndToolBar->setVisible(!m_wndToolBar->isVisible());
}

void CMainFrame::OnUpdateViewToolBar(CCmdUI* pCmdUI)
{
    pCmdUI->SetCheck(m_wndToolBar->isVisibleTo(this));
}

void CMainFrame::OnWindowArrange()
{
    // Minimised windows line up along the bottom edge of the client area.
    int x = 0;
    for (QMdiSubWindow* pSub : m_pMdiArea->subWindowList()) {
        if (!pSub->isMinimized())
            continue;
        QRect r = pSub->geometry();
        pSub->move(x, m_pMdiArea->viewport()->height() - r.height());
        x += r.width();
    }
}

void CMainFrame::OnWindowCascade()
{
    // Each window keeps its height and, as far as the client area leaves room beside its place,
    // its width (Qt's own cascade shrinks them to their minimum, which leaves no room for the
    // waveform). The places step down and right by a title bar, bottom of the stack first, so the
    // stacking order and the active window stay as they are.
    int nStep = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    int nAreaWidth = m_pMdiArea->viewport()->width();
    int i = 0;
    for (QMdiSubWindow* pSub : m_pMdiArea->subWindowList(QMdiArea::StackingOrder)) {
        if (!pSub->isVisible() || pSub->isMinimized())
            continue;
        if (pSub->isMaximized())
            pSub->showNormal();
        int nOffset = i * nStep;
        int nWidth = qMax(qMin(pSub->width(), nAreaWidth - nOffset), pSub->minimumWidth());
        pSub->setGeometry(nOffset, nOffset, nWidth, pSub->height());
        ++i;
    }
}

void CMainFrame::OnWindowTileHorz()
{
    // One above the other, each the full width.
    QList<QMdiSubWindow*> windows;
    for (QMdiSubWindow* pSub : m_pMdiArea->subWindowList()) {
        if (pSub->isVisible() && !pSub->isMinimized())
            windows << pSub;
    }
    if (windows.isEmpty())
        return;
    QSize area = m_pMdiArea->viewport()->size();
    int nHeight = area.height() / int(windows.size());
    for (int i = 0; i < windows.size(); ++i) {
        if (windows[i]->isMaximized())
            windows[i]->showNormal();
        windows[i]->setGeometry(0, i * nHeight, area.width(), nHeight);
    }
}

void CMainFrame::closeEvent(QCloseEvent* pEvent)
{
    m_pMdiArea->closeAllSubWindows();
    if (!m_pMdiArea->subWindowList().isEmpty()) {
        pEvent->ignore();
        return;
    }
    QSettings().setValue(kGeometryKey, saveGeometry());
    if (m_bShortcutShown) {
        m_bShortcutShown = false;
        delete m_pShortcutDlg.data();
    }
    pEvent->accept();
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* pEvent)
{
    if (pEvent->mimeData()->hasUrls())
        pEvent->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* pEvent)
{
    QStringList files;
    for (const QUrl& url : pEvent->mimeData()->urls()) {
        if (url.isLocalFile())
            files << url.toLocalFile();
    }
    pEvent->acceptProposedAction();
    if (m_pApp)
        m_pApp->OpenFiles(files);
}
