// SPDX-License-Identifier: MIT
#pragma once

#include "app/PaneFactory.h"
#include "document/CKelvoraDoc.h"
#include "document/DocViews.h"

#include <QWidget>

// Stand-in panes for the application's tests: plain focusable widgets whose views do nothing but
// count what the document asks of them (the panel's view opens the file as the real one does).
class PlaceholderInfoView : public InfoPanelLink
{
public:
    // Opens the named file, as the information panel's first update does.
    void OnInitialUpdate() override
    {
        auto* pDoc = static_cast<CKelvoraDoc*>(GetDocument());
        if (!pDoc || !pDoc->m_bOpenPending)
            return;
        pDoc->OpenPendingWave();
        pDoc->m_bOpenPending = false;
        pDoc->RefreshViews();
    }
    void UpdateReadouts() override { ++m_nReadouts; }
    bool IsWindowSyncOn() const override { return true; }
    bool IsRealtimeScrollOn() const override { return true; }
    void SetYScalePos(int nPos) override { m_nYScalePos = nPos; }
    int EngineMode() const override { return m_nEngineMode; }
    void StopEngineAndWait() override
    {
        ++m_nStopAndWait;
        if (m_pStopLog)
            ++*m_pStopLog;
        m_nEngineMode = 0;
    }
    void OnPlay() override { ++m_nPlay; }
    void OnStop() override { ++m_nStop; }
    void OnRec() override { ++m_nRec; }
    void OnPlaySelection(bool bLoop) override { ++(bLoop ? m_nLoopSelection : m_nPlaySelection); }

    int m_nEngineMode = 0;
    int* m_pStopLog = nullptr; // a count kept by the test, readable after the pane has gone
    int m_nYScalePos = -1;
    int m_nReadouts = 0, m_nPlay = 0, m_nStop = 0, m_nRec = 0, m_nStopAndWait = 0;
    int m_nPlaySelection = 0, m_nLoopSelection = 0;
};

class PlaceholderScaleView : public ScaleLink
{
public:
    void Redraw() override {}
};

class PlaceholderWaveView : public WaveViewLink
{
public:
    void RefillColumnCache() override {}
    void Redraw() override {}
    void ClearMarkerStrip() override {}
    void DrawPlayCursor(int64_t) override {}
    void UpdateScrollRange() override {}
};

template <class V> class PlaceholderPane : public QWidget
{
public:
    PlaceholderPane() { setFocusPolicy(Qt::StrongFocus); }
    V m_view;
};

namespace PaneFactories {
inline Panes MakePlaceholders(CKelvoraDoc*, CChildFrame*)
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
