#include "app/PlaceholderPanes.h"

#include "document/CKelvoraDoc.h"

void PlaceholderInfoView::OnInitialUpdate()
{
    auto* pDoc = static_cast<CKelvoraDoc*>(GetDocument());
    if (!pDoc || !pDoc->m_bOpenPending)
        return;
    pDoc->OpenPendingWave();
    pDoc->m_bOpenPending = false;
    pDoc->RefreshViews();
}

namespace PaneFactories {
Panes MakePlaceholders(CKelvoraDoc*, CChildFrame*)
{
    Panes panes;
    auto* pInfo = new PlaceholderPane<PlaceholderInfoView>;
    auto* pScale = new PlaceholderPane<PlaceholderScaleView>;
    auto* pWave = new PlaceholderPane<PlaceholderWaveView>;
    panes.pInfoWidget = pInfo;
    panes.pScaleWidget = pScale;
    panes.pWaveWidget = pWave;
    panes.pInfoView = &pInfo->m_view;
    panes.pScaleView = &pScale->m_view;
    panes.pWaveView = &pWave->m_view;
    return panes;
}
} // namespace PaneFactories
