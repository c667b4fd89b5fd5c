// SPDX-License-Identifier: MIT
#include "app/PaneFactory.h"

#include "app/CChildFrame.h"
#include "document/CKelvoraDoc.h"
#include "panel/ui/InfoViewWidget.h"
#include "panel/ui/MemoriWidget.h"
#include "waveview/ui/WaveViewWidget.h"

#include <QFrame>
#include <QScrollArea>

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
    // A form view scrolls when its pane is smaller than its form, so a short or tiled window
    // still reaches the transport buttons; a larger pane gives the panel the extra room.
    pInfo->setMinimumSize(pInfo->sizeHint());
    auto* pInfoPane = new QScrollArea;
    pInfoPane->setFrameShape(QFrame::NoFrame);
    pInfoPane->setWidgetResizable(true);
    pInfoPane->setWidget(pInfo);
    panes.pInfoWidget = pInfoPane;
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
