#include "app/PaneFactory.h"

#include "app/CChildFrame.h"
#include "document/CKelvoraDoc.h"
#include "panel/ui/InfoViewWidget.h"
#include "panel/ui/MemoriWidget.h"
#include "waveview/ui/WaveViewWidget.h"

namespace PaneFactories {
Panes MakeStandard(CKelvoraDoc* pDoc, CChildFrame* pFrame)
{
    Panes panes;
    // The waveform widget adds its own view when it is made, so the other two go in first.
    auto* pInfo = new InfoViewWidget(pDoc);
    pDoc->AddView(&pInfo->Panel());
    pInfo->Panel().SetChildFrame(pFrame);
    auto* pScale = new MemoriWidget(pDoc);
    pDoc->AddView(&pScale->Scale());
    auto* pWave = new WaveViewWidget(pDoc);
    panes.pInfoWidget = pInfo;
    panes.pScaleWidget = pScale;
    panes.pWaveWidget = pWave;
    panes.pInfoView = &pInfo->Panel();
    panes.pScaleView = &pScale->Scale();
    panes.pWaveView = &pWave->View();
    return panes;
}

PaneFactory& Current()
{
    static PaneFactory factory = MakeStandard;
    return factory;
}
} // namespace PaneFactories
