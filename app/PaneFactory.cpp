#include "app/PaneFactory.h"

#include "app/CChildFrame.h"
#include "app/PlaceholderPanes.h"
#include "document/CKelvoraDoc.h"

#if __has_include("panel/ui/InfoViewWidget.h") && __has_include("panel/ui/MemoriWidget.h")
#include "panel/ui/InfoViewWidget.h"
#include "panel/ui/MemoriWidget.h"
#include "waveview/ui/WaveViewWidget.h"
#define QORIN_HAVE_PANES 1
#endif

namespace PaneFactories {
Panes MakeStandard(CKelvoraDoc* pDoc, CChildFrame* pFrame)
{
#ifdef QORIN_HAVE_PANES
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
#else
    return MakePlaceholders(pDoc, pFrame);
#endif
}

PaneFactory& Current()
{
    static PaneFactory factory = MakeStandard;
    return factory;
}
} // namespace PaneFactories
