// SPDX-License-Identifier: MIT
#include "app/CChildFrame.h"

#include "app/CRangeDlg.h"
#include "app/PaneSplitter.h"
#include "document/CKelvoraDoc.h"
#include "document/DocViews.h"
#include "res/CommandTable.h"
#include "waveview/CKelvoraView.h"
#include "waveview/ui/NavStripWidget.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMdiArea>
#include <QStyle>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>

namespace {
const CommandEntry<CChildFrame> kMessageMap[] = {
    {Cmd::ID_FILE_CLOSE, &CChildFrame::OnFileClose, nullptr},
    {Cmd::ID_NEXT_PANE, &CChildFrame::OnNextPane, nullptr},
    {Cmd::ID_PREV_PANE, &CChildFrame::OnPrevPane, nullptr},
    {Cmd::ID_VIEW_OVERVIEW, &CChildFrame::OnViewOverview, &CChildFrame::OnUpdateViewOverview},
    {Cmd::ID_VIEW_WHOLE_FILE, &CChildFrame::OnViewWholeFile, &CChildFrame::OnUpdateHasFile},
    {Cmd::ID_VIEW_SELECTION, &CChildFrame::OnViewSelection, &CChildFrame::OnUpdateViewSelection},
    {Cmd::ID_EDIT_SET_RANGE, &CChildFrame::OnEditSetRange, &CChildFrame::OnUpdateHasFile},
};

// The splitter decides the panes' widths; their own minimum sizes must not hold it back.
void LetSplitterSize(QWidget* pWidget)
{
    QSizePolicy policy = pWidget->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    pWidget->setSizePolicy(policy);
    pWidget->setMinimumWidth(0);
}
} // namespace

CChildFrame::CChildFrame(std::unique_ptr<CKelvoraDoc> pDoc, QWidget* pParent)
    : QMdiSubWindow(pParent), m_pDoc(std::move(pDoc))
{
    setAttribute(Qt::WA_DeleteOnClose);
    // A new window takes a good share of the client area, as the window system's cascade gives
    // it; the windows already open set its step.
    auto* pArea = qobject_cast<QMdiArea*>(pParent);
    if (!pArea) {
        resize(600, kLeastHeight);
        return;
    }
    int nOpen = 0;
    for (QMdiSubWindow* pSub : pArea->subWindowList())
        nOpen += pSub->isHidden() ? 0 : 1;
    int nStep = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    setGeometry(DefaultGeometry(pArea->viewport()->size(), nOpen, nStep));
}

QRect CChildFrame::DefaultGeometry(const QSize& area, int nIndex, int nStep)
{
    int w = std::min(std::max(area.width() * 3 / 4, kLeastWidth), area.width());
    int h = std::min(std::max(area.height() * 3 / 4, kLeastHeight), area.height());
    int nSteps = nStep > 0 ? std::min(area.width() - w, area.height() - h) / nStep : 0;
    int k = nSteps > 0 ? nIndex % (nSteps + 1) : 0;
    return QRect(k * nStep, k * nStep, std::max(w, 1), std::max(h, 1));
}

CChildFrame::~CChildFrame()
{
    // A frame destroyed without a close request (the application ending) stops its sound too.
    StopSoundBeforeClose();
    // The views go before their document, and leave its list first so that nothing the
    // document does while they go reaches a half-destroyed view.
    for (ViewBase* pView : {m_panes.pWaveView, m_panes.pScaleView, m_panes.pInfoView}) {
        if (pView && m_pDoc)
            m_pDoc->RemoveView(pView);
    }
    delete m_wndSplitter;
    m_wndSplitter = nullptr;
    m_pDoc.reset();
}

bool CChildFrame::OnCreateClient(const PaneFactory& factory)
{
    m_wndSplitter = new PaneSplitter;
    m_wndSplitter2 = new PaneSplitter;
    m_panes = factory(m_pDoc.get(), this);
    if (!m_panes.pInfoWidget || !m_panes.pScaleWidget || !m_panes.pWaveWidget || !m_panes.pInfoView
        || !m_panes.pScaleView || !m_panes.pWaveView) {
        delete m_panes.pInfoWidget;
        delete m_panes.pScaleWidget;
        delete m_panes.pWaveWidget;
        delete m_wndSplitter2;
        delete m_wndSplitter;
        m_wndSplitter = m_wndSplitter2 = nullptr;
        m_panes = Panes();
        return false;
    }
    for (QWidget* pWidget : {m_panes.pInfoWidget, m_panes.pScaleWidget, m_panes.pWaveWidget})
        LetSplitterSize(pWidget);
    if (m_panes.pWaveWidget->focusPolicy() == Qt::NoFocus)
        m_panes.pWaveWidget->setFocusPolicy(Qt::StrongFocus);

    m_wndSplitter->addWidget(m_panes.pInfoWidget);
    // The overview and the ruler sit above the scale and the waveform, which keep their common
    // height.
    auto* pColumn = new QWidget;
    auto* pColumnLayout = new QVBoxLayout(pColumn);
    pColumnLayout->setContentsMargins(0, 0, 0, 0);
    pColumnLayout->setSpacing(0);
    if (auto* pView = dynamic_cast<CKelvoraView*>(m_panes.pWaveView)) {
        m_pNavStrip = new NavStripWidget(m_pDoc.get(), pView, m_panes.pWaveWidget);
        pColumnLayout->addWidget(m_pNavStrip);
    }
    pColumnLayout->addWidget(m_wndSplitter2, 1);
    LetSplitterSize(pColumn);
    m_wndSplitter->addWidget(pColumn);
    m_wndSplitter2->addWidget(m_panes.pScaleWidget);
    m_wndSplitter2->addWidget(m_panes.pWaveWidget);
    m_wndSplitter->SetMinimumPaneWidth(0, kPanelMinimum);
    // The panel and the scale keep their widths when the window changes size.
    m_wndSplitter->setStretchFactor(0, 0);
    m_wndSplitter->setStretchFactor(1, 1);
    m_wndSplitter2->setStretchFactor(0, 0);
    m_wndSplitter2->setStretchFactor(1, 1);
    setWidget(m_wndSplitter);
    SetInitialPaneWidths();

    // The factory puts the views into the list as it makes them (the waveform widget adds its
    // own view); a view it left out is added here, in pane order.
    for (ViewBase* pView : {m_panes.pInfoView, m_panes.pScaleView, m_panes.pWaveView}) {
        const std::vector<ViewBase*>& list = m_pDoc->Views();
        if (std::find(list.begin(), list.end(), pView) == list.end())
            m_pDoc->AddView(pView);
    }
    setWindowTitle(QString::fromStdString(m_pDoc->GetTitle()));
    return true;
}

ViewBase* CChildFrame::GetActiveView() const
{
    QWidget* pFocus = QApplication::focusWidget();
    auto holdsFocus = [pFocus](QWidget* pPane) {
        return pFocus && pPane && (pPane == pFocus || pPane->isAncestorOf(pFocus));
    };
    if (holdsFocus(m_panes.pInfoWidget))
        return m_panes.pInfoView;
    if (holdsFocus(m_panes.pScaleWidget))
        return m_panes.pScaleView;
    return m_panes.pWaveView;
}

void CChildFrame::ActivateWaveformPane()
{
    if (m_panes.pWaveWidget)
        m_panes.pWaveWidget->setFocus(Qt::OtherFocusReason);
}

bool CChildFrame::OnCmdMsg(unsigned nID, CCmdUI* pCmdUI)
{
    return DispatchCommand(this, kMessageMap, nID, pCmdUI);
}

void CChildFrame::OnFileClose()
{
    close();
}

void CChildFrame::OnNextPane()
{
    ActivatePane(1);
}

void CChildFrame::OnPrevPane()
{
    ActivatePane(-1);
}

CKelvoraView* CChildFrame::WaveView() const
{
    return dynamic_cast<CKelvoraView*>(m_panes.pWaveView);
}

void CChildFrame::OnViewOverview()
{
    if (m_pNavStrip)
        m_pNavStrip->SetOverviewShown(!m_pNavStrip->IsOverviewShown());
}

void CChildFrame::OnUpdateViewOverview(CCmdUI* pCmdUI)
{
    pCmdUI->Enable(m_pNavStrip != nullptr);
    pCmdUI->SetCheck(m_pNavStrip && m_pNavStrip->IsOverviewShown());
}

void CChildFrame::OnViewWholeFile()
{
    if (CKelvoraView* pView = WaveView())
        pView->ShowWholeFile();
}

void CChildFrame::OnViewSelection()
{
    if (CKelvoraView* pView = WaveView())
        pView->ShowSelection();
}

void CChildFrame::OnUpdateViewSelection(CCmdUI* pCmdUI)
{
    pCmdUI->Enable(WaveView() && m_pDoc->m_nLeft >= 0 && m_pDoc->m_nRight > m_pDoc->m_nLeft);
}

void CChildFrame::OnEditSetRange()
{
    CRangeDlg dlg(m_pDoc.get(), this);
    if (dlg.exec() == QDialog::Accepted) {
        if (CKelvoraView* pView = WaveView())
            pView->BringIntoView(m_pDoc->m_nLeft, m_pDoc->m_nRight);
    }
    ActivateWaveformPane();
}

void CChildFrame::OnUpdateHasFile(CCmdUI* pCmdUI)
{
    pCmdUI->Enable(WaveView() && m_pDoc->m_nDataLength >= 0);
}

void CChildFrame::ActivatePane(int nStep)
{
    QWidget* panes[] = {m_panes.pInfoWidget, m_panes.pScaleWidget, m_panes.pWaveWidget};
    ViewBase* views[] = {m_panes.pInfoView, m_panes.pScaleView, m_panes.pWaveView};
    ViewBase* pActive = GetActiveView();
    int nNow = 2;
    for (int i = 0; i < 3; ++i) {
        if (views[i] == pActive)
            nNow = i;
    }
    // A pane dragged to width 0 is skipped, as a hidden pane cannot take the focus.
    for (int n = 1; n <= 3; ++n) {
        QWidget* pNext = panes[(nNow + 3 + n * nStep) % 3];
        if (pNext && pNext->width() > 0) {
            if (pNext->focusPolicy() == Qt::NoFocus)
                pNext->setFocusPolicy(Qt::ClickFocus);
            pNext->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void CChildFrame::StopSoundBeforeClose()
{
    if (m_bSoundStopped || !m_pDoc)
        return;
    m_bSoundStopped = true;
    m_pDoc->StopForClose();
    QThread::msleep(10);
    // A recording writes into the file through the engine's own store: it must have closed its
    // device before the engine and the file go.
    if (InfoPanelLink* pPanel = m_pDoc->InfoPanel();
        pPanel && pPanel->EngineMode() == EngineMode::Recording)
        pPanel->StopEngineAndWait();
}

void CChildFrame::SetInitialPaneWidths()
{
    int nOuter = qMax(m_wndSplitter->width(), kPanelWidth + 100);
    int nRest = nOuter - kPanelWidth - m_wndSplitter->handleWidth();
    m_wndSplitter->setSizes({kPanelWidth, nRest});
    int nInner = qMax(nRest, kScaleWidth + 50);
    m_wndSplitter2->setSizes({kScaleWidth, nInner - kScaleWidth - m_wndSplitter2->handleWidth()});
}

void CChildFrame::showEvent(QShowEvent* pEvent)
{
    QMdiSubWindow::showEvent(pEvent);
    // The splitters know their real width only now; the first showing places the panes.
    if (!m_bPanesPlaced && m_wndSplitter) {
        m_bPanesPlaced = true;
        SetInitialPaneWidths();
    }
}

void CChildFrame::closeEvent(QCloseEvent* pEvent)
{
    StopSoundBeforeClose();
    QMdiSubWindow::closeEvent(pEvent);
}
