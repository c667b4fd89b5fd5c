// SPDX-License-Identifier: MIT
// CKelvoraView: markers by mouse, scrolling by keys.
#include "document/CKelvoraDoc.h"
#include "document/ViewOptions.h"
#include "waveview/CKelvoraView.h"
#include "waveview/ViewHost.h"

#include <algorithm>
#include <climits>

namespace {
int ClampColumn(int64_t n)
{
    return int(std::clamp<int64_t>(n, INT_MIN / 2, INT_MAX / 2));
}

// Steps of the scrolling keys per press or repeat, in units of KeyStepFrames.
int64_t KeySteps(int nKey, bool bShift)
{
    switch (nKey) {
    case ViewKey::Right:
        return bShift ? 5 : 1;
    case ViewKey::Left:
        return bShift ? -5 : -1;
    case ViewKey::PageDown:
        return bShift ? 100 : 10;
    default: // ViewKey::PageUp
        return bShift ? -100 : -10;
    }
}
} // namespace

void CKelvoraView::OnButtonDown(int x, uint8_t nMarker)
{
    CKelvoraDoc* pDoc = GetDocument();
    if (!pDoc)
        return;
    int64_t nFrames = FrameCount();
    int64_t f = std::min(FrameAt(x), nFrames - 10);
    if (pDoc->m_nActiveMarker == ActiveMarker::None && pDoc->m_nLeft == -1
        && pDoc->m_nRight == -1) {
        // The first click makes a selection of 10 frames from the clicked frame.
        pDoc->m_nLeft = f;
        pDoc->m_nRight = f + 10;
        pDoc->m_nActiveMarker = nMarker;
        if (pDoc->m_nLeft < 0)
            pDoc->m_nLeft = 0;
    } else {
        pDoc->m_nActiveMarker = nMarker;
    }
    UpdateMarkers();
    if (m_pHost)
        m_pHost->SetCapture();
}

void CKelvoraView::OnShiftLButtonDown(int x)
{
    CKelvoraDoc* pDoc = GetDocument();
    if (!pDoc || !HasFile())
        return;
    int64_t f = std::max<int64_t>(std::min(FrameAt(x), FrameCount()), 0);
    m_bSelecting = true;
    m_nSelectAnchor = f;
    pDoc->m_nLeft = pDoc->m_nRight = f;
    pDoc->m_nActiveMarker = ActiveMarker::Right;
    UpdateMarkers();
    if (m_pHost)
        m_pHost->SetCapture();
}

void CKelvoraView::OnMouseMove(int x)
{
    CKelvoraDoc* pDoc = GetDocument();
    if (!pDoc || !m_pHost || !m_pHost->HasCapture())
        return;
    int64_t f = std::max<int64_t>(std::min(FrameAt(x), FrameCount()), 0);
    if (m_bSelecting) {
        // The marker on the pointer's side follows it, the other one stays where it was pressed.
        pDoc->m_nLeft = std::min(m_nSelectAnchor, f);
        pDoc->m_nRight = std::max(m_nSelectAnchor, f);
        pDoc->m_nActiveMarker = f < m_nSelectAnchor ? ActiveMarker::Left : ActiveMarker::Right;
        UpdateMarkers();
        return;
    }
    // The dragged marker stays at least 5 frames away from the other one.
    if (pDoc->m_nActiveMarker == ActiveMarker::Left) {
        pDoc->m_nLeft = f < pDoc->m_nRight - 5 ? f : pDoc->m_nRight - 5;
        UpdateMarkers();
    } else if (pDoc->m_nActiveMarker == ActiveMarker::Right) {
        pDoc->m_nRight = f > pDoc->m_nLeft + 5 ? f : pDoc->m_nLeft + 5;
        UpdateMarkers();
    }
}

void CKelvoraView::OnButtonUp()
{
    m_bSelecting = false;
    if (m_pHost && m_pHost->HasCapture())
        m_pHost->ReleaseCapture();
}

void CKelvoraView::OnLButtonDblClk()
{
    CKelvoraDoc* pDoc = GetDocument();
    if (!pDoc)
        return;
    pDoc->m_nActiveMarker = ActiveMarker::None;
    pDoc->m_nLeft = pDoc->m_nRight = -1;
    UpdateMarkers();
    ClearMarkerStrip();
}

void CKelvoraView::UpdateMarkers()
{
    CKelvoraDoc* pDoc = GetDocument();
    if (!pDoc)
        return;
    if (pDoc->m_nLeft != -1 && pDoc->m_nRight != -1) {
        if (pDoc->m_nLeft < 0)
            pDoc->m_nLeft = 0;
        if (pDoc->m_nRight > FrameCount())
            pDoc->m_nRight = FrameCount();
    }
    int oL = ClampColumn(ColumnOfCpf(m_nDrawnLeft));
    int oR = ClampColumn(ColumnOfCpf(m_nDrawnRight));
    if (m_pHost
        && (pDoc->m_nLeft != m_nDrawnLeft || pDoc->m_nRight != m_nDrawnRight
            || pDoc->m_nActiveMarker != m_nDrawnActive)) {
        // Redrawing the columns around an old marker removes its line there; each pass draws
        // the markers anew where they are now.
        SurfaceDC& dc = m_pHost->Surface();
        DrawRange(dc, oL - 3, oL + 3);
        DrawRange(dc, oR - 3, oR + 3);
        if (ViewOptions::Current().bShadeSelection)
            RedrawShading(dc, oL, oR);
    }
    m_nDrawnLeft = pDoc->m_nLeft;
    m_nDrawnRight = pDoc->m_nRight;
    m_nDrawnActive = pDoc->m_nActiveMarker;
}

void CKelvoraView::RedrawShading(SurfaceDC& dc, int oL, int oR)
{
    // The ground changes between each marker's old and new column; a selection that came or
    // went changes it all along.
    CKelvoraDoc* pDoc = GetDocument();
    bool bWas = m_nDrawnLeft != -1 && m_nDrawnRight != -1;
    bool bIs = pDoc->m_nLeft != -1 && pDoc->m_nRight != -1;
    int nL = ClampColumn(ColumnOfCpf(pDoc->m_nLeft));
    int nR = ClampColumn(ColumnOfCpf(pDoc->m_nRight));
    if (bWas && bIs) {
        DrawRange(dc, std::min(oL, nL) - 3, std::max(oL, nL) + 3);
        DrawRange(dc, std::min(oR, nR) - 3, std::max(oR, nR) + 3);
    } else if (bWas) {
        DrawRange(dc, oL - 3, oR + 3);
    } else if (bIs) {
        DrawRange(dc, nL - 3, nR + 3);
    }
}

void CKelvoraView::HomeOrEnd(bool bEnd)
{
    CKelvoraDoc* pDoc = GetDocument();
    pDoc->m_nDisplayStart = bEnd ? std::max<int64_t>(ScrollRoom() - 1, 0) : 0;
    if (m_pHost)
        DrawRange(m_pHost->Surface(), 0, ClientWidth());
}

int64_t CKelvoraView::KeyStepFrames() const
{
    return Zoom() <= -2 ? -Zoom() : 1;
}

void CKelvoraView::EndKey()
{
    m_nHeldKey = 0;
    if (CKelvoraDoc* pDoc = GetDocument())
        pDoc->RefreshInfo();
}

bool CKelvoraView::OnKeyDown(int nKey, int nRepeat)
{
    m_nHeldKey = 0;
    if (!HasFile() || !m_pHost)
        return false;
    if (ScrollRoom() < 0 || nRepeat != 1)
        return false;
    bool bShift = m_pHost->IsKeyDown(ViewKey::Shift);
    m_nKeySteps = 0;
    switch (nKey) {
    case ViewKey::Right:
    case ViewKey::PageDown:
    case ViewKey::PageUp:
        // These test the key before each step, the Left arrow only after its first one.
        if (!m_pHost->IsKeyDown(nKey)) {
            EndKey();
            return false;
        }
        [[fallthrough]];
    case ViewKey::Left:
        m_nHeldKey = nKey;
        ScrollBy(KeySteps(nKey, bShift) * KeyStepFrames());
        return true;
    case ViewKey::Home:
    case ViewKey::End:
        if (!bShift) {
            HomeOrEnd(nKey == ViewKey::End);
            return false;
        }
        m_nHeldKey = nKey;
        if (!ShiftHomeEndStep()) {
            EndKey();
            return false;
        }
        return true;
    default:
        EndKey();
        return false;
    }
}

bool CKelvoraView::KeyStep()
{
    int nKey = m_nHeldKey;
    if (nKey == 0 || !m_pHost || !HasFile())
        return false;
    if (nKey == ViewKey::Home || nKey == ViewKey::End) {
        if (!ShiftHomeEndStep()) {
            EndKey();
            return false;
        }
        return true;
    }
    if (!m_pHost->IsKeyDown(nKey)) {
        EndKey();
        return false;
    }
    ScrollBy(KeySteps(nKey, m_pHost->IsKeyDown(ViewKey::Shift)) * KeyStepFrames());
    return true;
}

bool CKelvoraView::ShiftHomeEndStep()
{
    // About a thousandth of the file per step, so the whole file passes in at most 1000 steps.
    CKelvoraDoc* pDoc = GetDocument();
    if (m_nKeySteps >= 1000)
        return false;
    ++m_nKeySteps;
    int nWidth = ClientWidth();
    int64_t v = FramesVisible(nWidth);
    int64_t nRoom = ScrollRoom();
    int nBytes = std::max(BytesPerFrame(), 1);
    int64_t q = ((pDoc->m_nDataLength + 1 - v) / nBytes) / 1000;
    int64_t u = q == 0 ? 2 : q + 1;
    int64_t s = pDoc->m_nDisplayStart;
    bool bShift = m_pHost->IsKeyDown(ViewKey::Shift);
    if (m_nHeldKey == ViewKey::Home) {
        if (s == 0)
            return false;
        if (s - u < 0 || !bShift) {
            DrawRange(m_pHost->Surface(), 0, nWidth);
            return false;
        }
        ScrollBy(-u);
        return true;
    }
    if (s == std::max<int64_t>(nRoom - 1, 0))
        return false;
    if (s + u > nRoom - 1 || !bShift) {
        DrawRange(m_pHost->Surface(), 0, nWidth);
        return false;
    }
    ScrollBy(u);
    return true;
}
