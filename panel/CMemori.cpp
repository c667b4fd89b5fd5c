// SPDX-License-Identifier: MIT
#include "panel/CMemori.h"

#include "document/CKelvoraDoc.h"
#include "document/ViewOptions.h"
#include "panel/ScaleHost.h"

namespace {
// Band half-heights at full, three-quarter, half and quarter deflection of the waveform, which
// maps a full-scale sample to about 128 pixels times the scale. Larger bands are painted first.
struct Band
{
    // Multiplied by the document's vertical scale to give the half-height in pixels: at a scale of
    // 0.5 the 128 entry reaches 64 rows either side of the zero line.
    int k;
    uint32_t crColor;
};
constexpr Band kBands[] = {
    {128, CMemori::kRed},
    {96, CMemori::kYellow},
    {64, CMemori::kGreen},
    {32, CMemori::kLightBlue},
};
} // namespace

CKelvoraDoc* CMemori::GetDocument() const
{
    return static_cast<CKelvoraDoc*>(m_pDocument);
}

void CMemori::OnInitialUpdate()
{
    if (m_pHost)
        m_pHost->SetHScrollRange(0, 30000);
}

void CMemori::OnDraw()
{
    // Forgetting the drawn scale makes DrawScale draw even when the scale is unchanged.
    m_dLastYScale = -1.0;
    if (DrawScale(m_surface) && m_pHost)
        m_pHost->SurfaceChanged();
}

void CMemori::RedrawScale()
{
    if (DrawScale(m_surface) && m_pHost)
        m_pHost->SurfaceChanged();
}

void CMemori::OnSize(int cx, int cy)
{
    m_dLastYScale = -1.0;
    m_surface.Resize(cx > 0 ? cx : 0, cy > 0 ? cy : 0);
}

void CMemori::OnEraseBkgnd(SurfaceDC& dc)
{
    dc.SaveDC();
    dc.SelectBrush(kBackground);
    dc.PatBlt(0, 0, dc.Width(), dc.Height());
    dc.RestoreDC();
}

void CMemori::FillBand(SurfaceDC& dc, double dCentre, double dHalf, int nStripTop, int nStripEnd,
                       int nRight)
{
    // Rows trunc(c - h) <= y < trunc(c + h), within the channel's strip.
    int nTop = static_cast<int>(dCentre - dHalf);
    // A centre of 100 with a half-height of 32 fills rows 68 to 131; nEnd itself is not painted.
    int nEnd = static_cast<int>(dCentre + dHalf);
    if (nTop < nStripTop)
        nTop = nStripTop;
    if (nEnd > nStripEnd)
        nEnd = nStripEnd;
    // A strip too low to hold the band leaves nEnd at or above nTop, and nothing is painted.
    if (nEnd > nTop)
        dc.PatBlt(0, nTop, nRight, nEnd - nTop);
}

bool CMemori::DrawScale(SurfaceDC& dc)
{
    const CKelvoraDoc* pDoc = GetDocument();
    if (!pDoc)
        return false;
    int nRight = dc.Width();
    int nBottom = dc.Height();
    int W = nRight;
    int H = nBottom / 2;
    int Q = nBottom / 4;
    bool bMono = pDoc->m_nChannels == 1;
    // The scale of each channel's band as the waveform draws it (fitted to the height with that
    // option); the first one stands for all in the comparison with the last drawing.
    const ViewOptions& options = ViewOptions::Current();
    double dFirst = BandScale(pDoc->m_dYScale, 5, bMono ? H : Q, bMono ? nBottom - 5 : H - 2,
                              pDoc->m_nChannels, options);
    double dSecond =
        BandScale(pDoc->m_dYScale, H + 2, 3 * Q, nBottom - 5, pDoc->m_nChannels, options);
    if (m_dLastYScale == dFirst)
        return false;
    m_dLastYScale = dFirst;

    dc.SaveDC();
    OnEraseBkgnd(dc);
    for (const Band& band : kBands) {
        dc.SelectBrush(band.crColor);
        if (bMono) {
            FillBand(dc, H, dFirst * band.k, 5, nBottom - 5, nRight);
        } else {
            FillBand(dc, Q, dFirst * band.k, 5, H - 2, nRight);
            FillBand(dc, 3 * Q, dSecond * band.k, H + 2, nBottom - 5, nRight);
        }
    }
    dc.SelectPen(SurfacePen{SurfacePen::Solid, kZeroLine});
    if (bMono) {
        dc.MoveTo(0, H);
        dc.LineTo(W, H);
    } else {
        dc.MoveTo(0, Q);
        dc.LineTo(W, Q);
        dc.MoveTo(0, 3 * Q);
        dc.LineTo(W, 3 * Q);
    }
    dc.RestoreDC();
    return true;
}
