// SPDX-License-Identifier: MIT
#pragma once

#include "platform/SurfaceDC.h"
#include "waveview/ViewHost.h"

#include "document/DocViews.h"

// A window-less home for a waveform view: a surface of a fixed size, a scroll bar that only
// remembers its range and position, no keys held. qorin-edit render and the benchmarks draw
// through it.
class SurfaceHost : public ViewHost
{
public:
    SurfaceHost(int nWidth, int nHeight) : m_surface(nWidth, nHeight) {}
    SurfaceDC& Surface() override { return m_surface; }
    void ShowRect(const SurfaceRect&) override {}
    void InvalidateAll() override {}
    void SetScrollRange(int nMax) override { m_nScrollMax = nMax; }
    void SetScrollPos(int nPos) override { m_nScrollPos = nPos; }
    void SetCapture() override { m_bCapture = true; }
    void ReleaseCapture() override { m_bCapture = false; }
    bool HasCapture() const override { return m_bCapture; }
    bool IsKeyDown(int) const override { return false; }

    SurfaceDC m_surface;
    int m_nScrollMax = 0;
    int m_nScrollPos = 0;
    bool m_bCapture = false;
};

// Stand-ins for the first two views of a document shown without its window: an information
// panel whose engine is idle and whose check boxes are unchecked, and an amplitude scale that
// draws nothing. They keep the waveform view third in the view list.
class IdlePanel : public InfoPanelLink
{
public:
    void UpdateReadouts() override {}
    bool IsWindowSyncOn() const override { return false; }
    bool IsRealtimeScrollOn() const override { return false; }
    void SetYScalePos(int) override {}
    int EngineMode() const override { return 0; }
    void StopEngineAndWait() override {}
    void OnPlay() override {}
    void OnStop() override {}
    void OnRec() override {}
};

class BlankScale : public ScaleLink
{
public:
    void Redraw() override {}
};
