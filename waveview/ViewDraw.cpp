// SPDX-License-Identifier: MIT
// CKelvoraView: the drawing pass, the column drawing, markers and play cursor.
#include "document/CKelvoraDoc.h"
#include "document/ViewOptions.h"
#include "res/Bitmaps.h"
#include "waveview/CKelvoraView.h"
#include "waveview/ViewHost.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {
constexpr uint32_t kSilence = Rgb(128, 128, 255); // centre dot of a silent column, selection bar
constexpr uint32_t kGray = Rgb(128, 128, 128);    // the stock gray brush
constexpr uint32_t kShadeBack = Rgb(30, 30, 150); // ground of the selected columns (option)
constexpr uint32_t kPlayhead = Rgb(255, 160, 0);  // the playhead line (option)
constexpr int kPageTurnFrames = 2;
constexpr uint32_t kPeakColours[4] = {Rgb(0, 128, 192), Rgb(0, 192, 0), Rgb(192, 192, 0),
                                      Rgb(255, 96, 96)};

// trunc(v * scale) kept within a range where the later sums cannot overflow.
int ScaledOffset(double d)
{
    return int(std::clamp(std::trunc(d), -1.0e6, 1.0e6));
}
} // namespace

void CKelvoraView::ShowDrawn(SurfaceDC& dc)
{
    SurfaceRect rc = dc.TakeDirty();
    if (m_pHost && !rc.IsEmpty())
        m_pHost->ShowRect(rc);
}

void CKelvoraView::OnDraw(SurfaceDC& dc)
{
    DrawRange(dc, 0, kPaintColumns);
}

void CKelvoraView::OnEraseBkgnd(SurfaceDC& dc)
{
    dc.SaveDC();
    dc.SelectBrush(m_brBack);
    dc.PatBlt(0, 0, dc.Width(), dc.Height());
    dc.RestoreDC();
}

void CKelvoraView::PaintAll()
{
    if (!m_pHost)
        return;
    SurfaceDC& dc = m_pHost->Surface();
    OnEraseBkgnd(dc);
    OnDraw(dc);
    ShowDrawn(dc);
}

void CKelvoraView::Redraw()
{
    if (!m_pHost)
        return;
    SurfaceDC& dc = m_pHost->Surface();
    OnDraw(dc);
    ShowDrawn(dc);
}

void CKelvoraView::ClampDisplayStart()
{
    CKelvoraDoc* pDoc = GetDocument();
    if (!pDoc || pDoc->m_nDataLength == -1)
        return;
    int64_t m = MaxDisplayStart();
    if (pDoc->m_nDisplayStart > m)
        pDoc->m_nDisplayStart = m;
    if (pDoc->m_nDisplayStart < 0)
        pDoc->m_nDisplayStart = 0;
    UpdateScrollPos();
}

void CKelvoraView::RedrawMoved()
{
    RedrawMoved(1);
}

void CKelvoraView::RedrawMoved(int nFrames)
{
    // The pages of a playback turn and the followed display start moves more often than the
    // screen shows: the host may take the waveform's pass to a later frame. The display start
    // and the scroll bar take their place now.
    if (m_pHost && m_pHost->RedrawAtFrame(nFrames))
        ClampDisplayStart();
    else
        Redraw();
}

void CKelvoraView::DrawRange(SurfaceDC& dc, int x0, int x1)
{
    CKelvoraDoc* pDoc = GetDocument();
    if (!pDoc || pDoc->m_nDataLength == -1)
        return;
    ClampDisplayStart();

    int w = dc.Width(), h = dc.Height();
    x1 = std::min({x1, w, kMaxColumns});
    x0 = std::max(x0, 0);
    if (m_cache.nStart != pDoc->m_nDisplayStart || m_cache.nWidth != w || m_cache.nZoom != Zoom())
        SetCacheRange(m_cache, pDoc->m_nDisplayStart, w, Zoom());
    int yc = h / 2;

    // May take new slider values into zoom and scale and redraw the whole view first.
    pDoc->RefreshInfo();

    bool bPeak = IsPeakDisplay(Zoom());
    m_nShadeFrom = m_nShadeTo = 0;
    if (ViewOptions::Current().bShadeSelection && pDoc->m_nLeft != -1 && pDoc->m_nRight != -1) {
        m_nShadeFrom = int(std::clamp<int64_t>(ColumnOf(pDoc->m_nLeft), 0, w));
        m_nShadeTo = int(std::clamp<int64_t>(ColumnOf(pDoc->m_nRight), 0, w));
    }
    auto draw = [&](const int16_t* pLevel, const int16_t* pPeak, int nTop, int nBottom, int y) {
        if (bPeak)
            DrawPeakColumns(dc, pLevel, x0, nTop, x1, nBottom, y, pPeak);
        else
            DrawLevelColumns(dc, pLevel, x0, nTop, x1, nBottom, y);
    };
    if (pDoc->m_nChannels == 2) {
        draw(m_cache.pCh1Level, m_cache.pCh1Peak, 5, yc - 2, h / 4);
        draw(m_cache.pCh2Level, m_cache.pCh2Peak, yc + 2, h - 5, 3 * (h / 4));
    } else {
        draw(m_cache.pCh1Level, m_cache.pCh1Peak, 5, h - 5, yc);
    }
    if (pDoc->m_nLeft != -1)
        DrawMarkers(dc, ColumnOf(pDoc->m_nLeft), ColumnOf(pDoc->m_nRight));
    // Its ShowDrawn also puts the columns of this pass on screen, for the callers that draw
    // through DrawRange alone (scrolling, keys, marker moves).
    DrawPlayCursor(pDoc->m_nPlayPos);
    ReleaseOldChannelBuffers();
}

template <typename Fn> void CKelvoraView::ForBackRuns(int x0, int x1, Fn fn) const
{
    // Columns x0 .. x1 - 1 in at most three runs of one background: before, in and after the
    // shaded selection.
    const int nFrom = std::clamp(m_nShadeFrom, x0, x1);
    const int nTo = std::clamp(m_nShadeTo, nFrom, x1);
    if (x0 < nFrom)
        fn(x0, nFrom, m_penBack.crColor);
    if (nFrom < nTo)
        fn(nFrom, nTo, kShadeBack);
    if (nTo < x1)
        fn(nTo, x1, m_penBack.crColor);
}

bool CKelvoraView::FillColumnsBack(SurfaceDC& dc, int x0, int nTop, int x1, int nBottom) const
{
    // Each column starts with its background from nTop down to nBottom (excluded), and nothing a
    // column draws reaches another column: fills row by row leave the same pixels at a fraction
    // of the cost of the strided column lines. A strip that runs upwards keeps them.
    if (nTop >= nBottom || x0 >= x1)
        return false;
    const uint32_t crOld = dc.SelectBrush(m_penBack.crColor);
    ForBackRuns(x0, x1, [&](int l, int r, uint32_t crBack) {
        dc.SelectBrush(crBack);
        dc.PatBlt(l, nTop, r - l, nBottom - nTop);
    });
    dc.SelectBrush(crOld);
    return true;
}

void CKelvoraView::DrawLevelColumns(SurfaceDC& dc, const int16_t* pLevel, int x0, int nTop, int x1,
                                    int nBottom, int yc)
{
    double dScale = BandScale(GetDocument()->m_dYScale, nTop, yc, nBottom,
                              GetDocument()->m_nChannels, ViewOptions::Current());
    if (nTop < nBottom && yc >= nTop && yc < nBottom && x0 < x1) {
        // With the centre inside the background, each column's line (or the centre's dot) lies
        // within it: every pixel is written once, row by row.
        const size_t n = size_t(x1 - x0);
        m_spanFrom.resize(n);
        m_spanTo.resize(n);
        m_spanColour.resize(n);
        for (size_t i = 0; i < n; ++i) {
            int v = pLevel[size_t(x0) + i] / 127;
            int y = std::clamp(yc + ScaledOffset(v * dScale), nTop, nBottom);
            // The line from the centre excludes its end: yc .. y - 1 down, y + 1 .. yc up.
            m_spanFrom[i] = y < yc ? y + 1 : yc;
            m_spanTo[i] = y > yc ? y : yc + 1;
            m_spanColour[i] = y == yc ? kSilence : m_penWave.crColor;
        }
        ForBackRuns(x0, x1, [&](int l, int r, uint32_t crBack) {
            const size_t k = size_t(l - x0);
            dc.PaintColumnSpans(l, r, nTop, nBottom, &m_spanFrom[k], &m_spanTo[k], &m_spanColour[k],
                                crBack);
        });
        return;
    }
    const SurfacePen penShade{SurfacePen::Solid, kShadeBack};
    dc.SaveDC();
    for (int x = x0; x < x1; ++x) {
        int v = pLevel[x] / 127;
        int y = yc + ScaledOffset(v * dScale);
        dc.SelectPen(x >= m_nShadeFrom && x < m_nShadeTo ? penShade : m_penBack);
        dc.MoveTo(x, nTop);
        dc.LineTo(x, nBottom);
        y = std::clamp(y, nTop, std::max(nTop, nBottom));
        if (y == yc) {
            dc.SetPixel(x, yc, kSilence);
        } else {
            dc.SelectPen(m_penWave);
            dc.MoveTo(x, yc);
            dc.LineTo(x, y);
        }
    }
    dc.RestoreDC();
}

void CKelvoraView::DrawPeakColumns(SurfaceDC& dc, const int16_t* pLevel, int x0, int nTop, int x1,
                                   int nBottom, int yc, const int16_t* pPeak)
{
    double dScale = BandScale(GetDocument()->m_dYScale, nTop, yc, nBottom,
                              GetDocument()->m_nChannels, ViewOptions::Current());
    const SurfacePen penShade{SurfacePen::Solid, kShadeBack};
    int nLow = std::max(nTop, nBottom);
    dc.SaveDC();
    const bool bFilled = FillColumnsBack(dc, x0, nTop, x1, nBottom);
    for (int x = x0; x < x1; ++x) {
        int d = ScaledOffset(pLevel[x] * dScale) / 127;
        int p = ScaledOffset(pPeak[x] * dScale) / 127;
        int yBarLow = std::clamp(yc + d, nTop, nLow);
        int yBarHigh = std::clamp(yc - d, nTop, nLow);
        int yDotLow = std::clamp(yc + p, nTop, std::max(nTop, nBottom - 1));
        int yDotHigh = std::clamp(yc - p, nTop, std::max(nTop, nBottom - 1));
        if (!bFilled) {
            dc.SelectPen(x >= m_nShadeFrom && x < m_nShadeTo ? penShade : m_penBack);
            dc.MoveTo(x, nTop);
            dc.LineTo(x, nBottom);
        }
        if (yBarLow == yc) {
            dc.SetPixel(x, yc, kSilence);
            continue;
        }
        int k = (pPeak[x] / 128) / 32;
        if (k >= 0 && k < 4) {
            dc.SetPixel(x, yDotLow, kPeakColours[k]);
            dc.SetPixel(x, yDotHigh, kPeakColours[k]);
        }
        if (pPeak[x] / 128 == 127) {
            dc.SetPixel(x, yDotLow, Rgb(255, 255, 255));
            dc.SetPixel(x, yDotHigh, Rgb(255, 255, 255));
        }
        dc.SelectPen(m_penWave);
        dc.MoveTo(x, yc);
        dc.LineTo(x, yBarLow);
        dc.MoveTo(x, yc);
        dc.LineTo(x, yBarHigh);
    }
    dc.RestoreDC();
}

void CKelvoraView::DrawMarkers(SurfaceDC& dc, int64_t nLeftCol, int64_t nRightCol)
{
    CKelvoraDoc* pDoc = GetDocument();
    int w = dc.Width(), h = dc.Height();
    // Far-off columns are held just beyond the clamps, which draws the same and keeps the
    // rectangles' arithmetic in 32 bits.
    int xL = int(std::clamp<int64_t>(nLeftCol, -5, int64_t(w) + 6));
    int xR = int(std::clamp<int64_t>(nRightCol, -6, int64_t(w) + 5));
    dc.SaveDC();
    dc.SelectBrush(m_brBack);
    dc.PatBlt(0, 0, xL, 5);
    dc.PatBlt(xR, 0, w - xR, 5);
    if (pDoc->m_nChannels == 2)
        dc.PatBlt(0, h / 2 - 2, w, 4);
    if (xR < -5 || xL > w + 5) {
        dc.PatBlt(0, 0, w, 5);
        dc.RestoreDC();
        return;
    }
    dc.SelectBrush(kSilence);
    dc.PatBlt(xL, 0, xR - xL, 5);

    bool bLeftActive = pDoc->m_nActiveMarker == ActiveMarker::Left;
    bool bRightActive = pDoc->m_nActiveMarker == ActiveMarker::Right;
    SurfacePen penLeft{SurfacePen::Dot, bLeftActive ? Rgb(255, 0, 0) : Rgb(0, 192, 0)};
    SurfacePen penRight{SurfacePen::Dot, bRightActive ? Rgb(255, 0, 0) : Rgb(192, 192, 0)};
    const uint32_t* pLeftHandle =
        Bitmaps::Load(bLeftActive ? Bitmaps::kLeftHandleActive : Bitmaps::kLeftHandle);
    const uint32_t* pRightHandle =
        Bitmaps::Load(bRightActive ? Bitmaps::kRightHandleActive : Bitmaps::kRightHandle);

    dc.SetBkMode(SurfaceDC::Transparent);
    dc.SelectPen(penLeft);
    dc.MoveTo(xL, 5);
    dc.LineTo(xL, h - 5);
    dc.SelectPen(penRight);
    dc.MoveTo(xR, 5);
    dc.LineTo(xR, h - 5);

    dc.BitBlt(xL, 0, Bitmaps::kSize, Bitmaps::kSize, pLeftHandle);
    if (xR - 10 < xL)
        xR = xL + 10;
    dc.BitBlt(xR - 4, 0, Bitmaps::kSize, Bitmaps::kSize, pRightHandle);
    dc.RestoreDC();
}

void CKelvoraView::ClearMarkerStrip()
{
    if (!m_pHost)
        return;
    SurfaceDC& dc = m_pHost->Surface();
    CKelvoraDoc* pDoc = GetDocument();
    dc.SaveDC();
    dc.SelectBrush(m_brBack);
    dc.PatBlt(0, 0, dc.Width(), 5);
    if (pDoc && pDoc->m_nChannels == 2)
        dc.PatBlt(0, dc.Height() / 2 - 2, dc.Width(), 4);
    dc.RestoreDC();
    ShowDrawn(dc);
}

void CKelvoraView::DrawPlayCursor(int64_t nFrame)
{
    if (!m_pHost)
        return;
    SurfaceDC& dc = m_pHost->Surface();
    CKelvoraDoc* pDoc = GetDocument();
    int w = dc.Width(), h = dc.Height();
    dc.SaveDC();
    dc.SelectBrush(kGray);
    int64_t nCol = ColumnOfCpf(nFrame);
    InfoPanelLink* pPanel = pDoc ? pDoc->InfoPanel() : nullptr;
    if ((nCol > w || (nCol < 0 && pPanel && pPanel->IsLooping())) && pPanel
        && pPanel->IsWindowSyncOn() && pPanel->EngineMode() != EngineMode::Idle) {
        // Page forward when the cursor runs off the right edge during playback or recording, and
        // back with a loop that starts again before the view.
        // At the finest zooms the pages turn up to a hundred times a second, too fast to read
        // one: a new page is drawn every other frame at most.
        pDoc->m_nDisplayStart = nFrame;
        RedrawMoved(kPageTurnFrames);
        nCol = 0;
    }
    dc.PatBlt(0, h - 5, w, 5);
    if (nCol >= -5 && nCol <= int64_t(w) + 5)
        dc.BitBlt(int(nCol), h - 5, Bitmaps::kSize, Bitmaps::kSize,
                  Bitmaps::Load(Bitmaps::kPlayCursor));
    dc.RestoreDC();
    DrawPlayhead(dc, nCol);
    ShowDrawn(dc);
}

void CKelvoraView::DrawPlayhead(SurfaceDC& dc, int64_t nCol)
{
    CKelvoraDoc* pDoc = GetDocument();
    InfoPanelLink* pPanel = pDoc ? pDoc->InfoPanel() : nullptr;
    int w = dc.Width(), h = dc.Height();
    bool bOn = ViewOptions::Current().bPlayhead && pPanel
               && pPanel->EngineMode() != EngineMode::Idle && nCol >= 0 && nCol < w;
    int nNew = bOn ? int(nCol) : -1;
    if (m_nPlayheadCol >= 0 && m_nPlayheadCol != nNew) {
        // The column drawn again has no line; the pass ends by drawing the play cursor, and with
        // it the line where it is now.
        int nOld = m_nPlayheadCol;
        m_nPlayheadCol = -1;
        DrawRange(dc, nOld, nOld + 1);
    }
    if (nNew < 0)
        return;
    dc.SaveDC();
    dc.SelectPen(SurfacePen{SurfacePen::Solid, kPlayhead});
    dc.MoveTo(nNew, 5);
    dc.LineTo(nNew, h - 5);
    dc.RestoreDC();
    m_nPlayheadCol = nNew;
}
