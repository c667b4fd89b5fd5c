// SPDX-License-Identifier: MIT
// CKelvoraView: coarse zoom from the summary, the wheel, centring and fitting frames to the view.
#include "document/CKelvoraDoc.h"
#include "waveview/CKelvoraView.h"
#include "waveview/ViewHost.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace {
// Moves and scales the view over the file. A zoom z of 1 or more gives each frame z columns, while
// a negative z puts -z frames into one column. Wheel and fitting requests work out a zoom and a
// first frame and hand both to ApplyZoom, which stores them in the document and refreshes the
// views; CenterOn moves the start alone. Starts are computed in 64 bits and may fall outside the
// file until ClampToRange cuts them.
constexpr int K = WaveSummary::kBucketFrames;

// The slider position whose zoom is nearest to z among the steps (z a step's value or finer).
int StepIndexOf(int64_t z)
{
    int nBest = 0;
    for (int i = 0; i < int(kZoomSteps.size()); ++i) {
        if (kZoomSteps[size_t(i)] == z)
            return i;
        if (kZoomSteps[size_t(i)] <= z)
            nBest = i;
    }
    return nBest;
}

// Frames a zoom shows in nWidth columns.
int64_t FramesShown(int64_t z, int nWidth)
{
    return z >= 1 ? nWidth / z : -z * nWidth;
}

// The coarsest zoom, 2^40 frames a column: a 2^48-frame file in 256 columns, and frames per column
// times any width stay far within 64 bits.
constexpr int64_t kCoarsestZoomFrames = (int64_t(1) << 40) / K * K;
} // namespace

void CKelvoraView::FillCoarseColumns(ColumnCache& cache, int64_t nStart, int nColumns)
{
    CKelvoraDoc* pDoc = GetDocument();
    if (!pDoc)
        return;
    const WaveSummary& summary = pDoc->m_summary;
    int64_t n = -cache.nZoom;
    int64_t nFirst = n * (nStart / n);
    bool bStereo = pDoc->m_nChannels == 2 && summary.Channels() == 2;
    std::vector<int64_t> edges(size_t(nColumns) + 1);
    for (int x = 0; x <= nColumns; ++x)
        edges[size_t(x)] = nFirst + x * n;
    std::vector<WaveSummary::Peak> peaks(size_t(nColumns) * 2);
    summary.Columns(edges.data(), nColumns, peaks.data());
    const int C = std::max(summary.Channels(), 1);
    for (int x = 0; x < nColumns; ++x) {
        const WaveSummary::Peak* p = peaks.data() + size_t(x) * size_t(C);
        // The summary's steps are 128 on the 16-bit scale; the peak display's values are half
        // that scale.
        cache.pCh1Level[x] = int16_t(p[0].nMean * 64);
        cache.pCh1Peak[x] = int16_t(p[0].nPeak * 64);
        if (bStereo) {
            cache.pCh2Level[x] = int16_t(p[1].nMean * 64);
            cache.pCh2Peak[x] = int16_t(p[1].nPeak * 64);
        }
    }
}

void CKelvoraView::ApplyZoom(int64_t nZoom, int64_t nStart)
{
    CKelvoraDoc* pDoc = GetDocument();
    if (!pDoc || !HasFile())
        return;
    const int nPos = nZoom < kCoarsestStepZoom ? 0 : StepIndexOf(nZoom);
    pDoc->SetZoom(nZoom < kCoarsestStepZoom ? nZoom : kZoomSteps[size_t(nPos)]);
    pDoc->m_nDisplayStart = ClampToRange(nStart);
    if (InfoPanelLink* pPanel = pDoc->InfoPanel(); pPanel && pPanel->ZoomStep() >= 0)
        pPanel->SetZoomStep(nPos);
    pDoc->RefreshAfterEdit(false);
    UpdateScrollPos();
}

int64_t CKelvoraView::ClampToRange(int64_t nStart) const
{
    return std::clamp<int64_t>(nStart, 0, MaxDisplayStart());
}

void CKelvoraView::ZoomAround(int nSteps, int x)
{
    CKelvoraDoc* pDoc = GetDocument();
    int nWidth = ClientWidth();
    if (!pDoc || !HasFile() || nSteps == 0 || nWidth <= 0)
        return;
    x = std::clamp(x, 0, nWidth - 1);
    int64_t nFrame = std::clamp<int64_t>(FrameAt(x), 0, FrameCount());
    int64_t z = Zoom();
    for (int k = 0; k < std::abs(nSteps); ++k) {
        if (nSteps > 0) {
            if (z < kCoarsestStepZoom) {
                int64_t c = (-z / 2) / K * K;
                z = c < kCoarseBase ? kCoarsestStepZoom : -c;
            } else {
                z = kZoomSteps[size_t(std::min(StepIndexOf(z) + 1, int(kZoomSteps.size()) - 1))];
            }
        } else {
            // Out until the whole file fits.
            if (FramesShown(z, nWidth) >= FrameCount())
                break;
            if (z <= kCoarsestStepZoom) {
                int64_t c = z == kCoarsestStepZoom ? kCoarseBase : 2 * -z;
                z = -std::min<int64_t>(c, kCoarsestZoomFrames);
            } else {
                z = kZoomSteps[size_t(std::max(StepIndexOf(z) - 1, 0))];
            }
        }
    }
    if (z == Zoom())
        return;
    // The frame under the pointer stays under it.
    int64_t nStart = z >= 1 ? nFrame - x / z : nFrame - int64_t(x) * -z;
    ApplyZoom(z, nStart);
}

void CKelvoraView::ShowFrames(int64_t nFirst, int64_t nEnd)
{
    int nWidth = ClientWidth();
    if (!HasFile() || nWidth <= 0)
        return;
    int64_t nSpan = std::max<int64_t>(nEnd - nFirst, 1);
    for (int i = int(kZoomSteps.size()) - 1; i >= 0; --i) {
        if (FramesShown(kZoomSteps[size_t(i)], nWidth) >= nSpan) {
            ApplyZoom(kZoomSteps[size_t(i)], nFirst);
            return;
        }
    }
    // Whole buckets per column, so that a column never splits one.
    int64_t c = ((nSpan + nWidth - 1) / nWidth + K - 1) / K * K;
    ApplyZoom(-std::clamp<int64_t>(c, kCoarseBase, kCoarsestZoomFrames), nFirst);
}

void CKelvoraView::ShowSelection()
{
    const CKelvoraDoc* pDoc = GetDocument();
    if (pDoc && pDoc->m_nLeft >= 0 && pDoc->m_nRight > pDoc->m_nLeft)
        ShowFrames(pDoc->m_nLeft, pDoc->m_nRight);
}

void CKelvoraView::BringIntoView(int64_t nFirst, int64_t nEnd)
{
    CKelvoraDoc* pDoc = GetDocument();
    int nWidth = ClientWidth();
    if (!pDoc || !HasFile() || nWidth <= 0 || nEnd <= nFirst)
        return;
    int64_t nShown = FramesVisible(nWidth);
    int64_t nStart = pDoc->m_nDisplayStart;
    if (nFirst >= nStart && nEnd <= nStart + nShown)
        return;
    if (nEnd - nFirst > nShown) {
        ShowFrames(nFirst, nEnd);
        return;
    }
    // The whole range in the middle of the view, at the zoom the user chose.
    pDoc->m_nDisplayStart = ClampToRange(nFirst - (nShown - (nEnd - nFirst)) / 2);
    UpdateScrollPos();
    Redraw();
}

void CKelvoraView::CenterOn(int64_t nFrame)
{
    CKelvoraDoc* pDoc = GetDocument();
    if (!pDoc || !HasFile() || !m_pHost)
        return;
    // Near the start the frame cannot be centred: with 1000 frames visible, frame 300 gives -200,
    // which becomes 0.
    pDoc->m_nDisplayStart = ClampToRange(nFrame - FramesVisible(ClientWidth()) / 2);
    UpdateScrollPos();
    Redraw();
}

void CKelvoraView::OnWheel(int nNotches, bool bCtrl, bool bShift, int x)
{
    if (nNotches == 0 || !HasFile())
        return;
    if (bCtrl) {
        ZoomAround(nNotches, x);
        return;
    }
    // A notch away from the user goes back towards the start, as a vertical list goes up.
    if (bShift) {
        // A page is what the view shows, as in the editors users know (the scroll bar's page
        // stays a hundredth of the file).
        if (!m_pHost || ScrollRoom() < 0)
            return;
        int64_t nPage = std::max<int64_t>(FramesVisible(ClientWidth()), 1);
        for (int k = 0; k < std::abs(nNotches); ++k)
            ScrollBy(nNotches > 0 ? -nPage : nPage);
        UpdateScrollPos();
        Redraw();
        return;
    }
    int nCode = nNotches > 0 ? ScrollCode::LineLeft : ScrollCode::LineRight;
    for (int k = 0; k < std::abs(nNotches); ++k)
        OnHScroll(nCode, 0);
}

void CKelvoraView::TogglePlay()
{
    CKelvoraDoc* pDoc = GetDocument();
    InfoPanelLink* pPanel = pDoc ? pDoc->InfoPanel() : nullptr;
    if (!pPanel || !HasFile())
        return;
    // Any mode other than playing or idle is left alone, so the key does not stop a recording.
    if (pPanel->EngineMode() == EngineMode::Playing)
        pPanel->OnStop();
    else if (pPanel->EngineMode() == EngineMode::Idle)
        pPanel->OnPlay();
}
