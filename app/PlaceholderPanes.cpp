#include "app/PlaceholderPanes.h"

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
