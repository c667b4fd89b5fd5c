// SPDX-License-Identifier: MIT
#include "platform/SurfaceDC.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdlib>

void SurfaceDC::Resize(int nWidth, int nHeight)
{
    m_nWidth = std::max(nWidth, 0);
    m_nHeight = std::max(nHeight, 0);
    m_pixels.assign(size_t(m_nWidth) * m_nHeight, Rgb(0, 0, 0));
    m_dirty = {0, 0, m_nWidth, m_nHeight};
}

uint32_t SurfaceDC::GetPixel(int x, int y) const
{
    if (unsigned(x) < unsigned(m_nWidth) && unsigned(y) < unsigned(m_nHeight))
        return m_pixels[size_t(y) * m_nWidth + x];
    return 0;
}

void SurfaceDC::SetPixel(int x, int y, uint32_t crColor)
{
    Plot(x, y, crColor);
}

SurfacePen SurfaceDC::SelectPen(const SurfacePen& pen)
{
    SurfacePen old = m_state.pen;
    m_state.pen = pen;
    return old;
}

uint32_t SurfaceDC::SelectBrush(uint32_t crBrush)
{
    uint32_t old = m_state.crBrush;
    m_state.crBrush = crBrush;
    return old;
}

int SurfaceDC::SetBkMode(int nMode)
{
    int old = m_state.nBkMode;
    m_state.nBkMode = nMode;
    return old;
}

uint32_t SurfaceDC::SetBkColor(uint32_t crColor)
{
    uint32_t old = m_state.crBk;
    m_state.crBk = crColor;
    return old;
}

void SurfaceDC::MoveTo(int x, int y)
{
    m_state.nX = x;
    m_state.nY = y;
    m_state.nDotPhase = 0;
}

void SurfaceDC::LineTo(int x, int y)
{
    // Bresenham from the current position; the end point itself is not drawn. The dot pattern
    // runs on across joined LineTo calls, as the window system's does.
    int x0 = m_state.nX, y0 = m_state.nY;
    int dx = std::abs(x - x0), dy = -std::abs(y - y0);
    int sx = x0 < x ? 1 : -1, sy = y0 < y ? 1 : -1;
    int err = dx + dy;
    const SurfacePen& pen = m_state.pen;
    if (x0 == x && pen.nStyle == SurfacePen::Solid) {
        // Vertical solid lines are most of what the views draw: fill the clipped run at once.
        // Downwards the run is y0 .. y - 1, upwards y + 1 .. y0.
        int t = std::max(y0 < y ? y0 : y + 1, 0);
        int b = std::min(y0 < y ? y : y0 + 1, m_nHeight);
        if (unsigned(x) < unsigned(m_nWidth) && t < b) {
            uint32_t* p = &m_pixels[size_t(t) * m_nWidth + x];
            for (int row = t; row < b; ++row, p += m_nWidth)
                *p = pen.crColor;
            Touch(x, t, x + 1, b);
        }
        m_state.nY = y;
        return;
    }
    while (x0 != x || y0 != y) {
        if (pen.nStyle == SurfacePen::Solid) {
            Plot(x0, y0, pen.crColor);
        } else {
            bool bOn = (m_state.nDotPhase % 6) < 3;
            if (bOn)
                Plot(x0, y0, pen.crColor);
            else if (m_state.nBkMode == Opaque)
                Plot(x0, y0, m_state.crBk);
            ++m_state.nDotPhase;
        }
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
    m_state.nX = x;
    m_state.nY = y;
}

void SurfaceDC::PatBlt(int x, int y, int nWidth, int nHeight)
{
    if (nWidth < 0) {
        x += nWidth;
        nWidth = -nWidth;
    }
    if (nHeight < 0) {
        y += nHeight;
        nHeight = -nHeight;
    }
    int l = std::max(x, 0), t = std::max(y, 0);
    int r = int(std::min<int64_t>(int64_t(x) + nWidth, m_nWidth));
    int b = int(std::min<int64_t>(int64_t(y) + nHeight, m_nHeight));
    if (r <= l || b <= t)
        return;
    for (int row = t; row < b; ++row)
        std::fill_n(&m_pixels[size_t(row) * m_nWidth + l], r - l, m_state.crBrush);
    Touch(l, t, r, b);
}

void SurfaceDC::BitBlt(int x, int y, int nWidth, int nHeight, const uint32_t* pSource)
{
    for (int row = 0; row < nHeight; ++row)
        for (int col = 0; col < nWidth; ++col)
            Plot(x + col, y + row, pSource[row * nWidth + col]);
}

void SurfaceDC::PaintColumnSpans(int x0, int x1, int nTop, int nBottom, const int* pFrom,
                                 const int* pTo, const uint32_t* pColour, uint32_t crBack)
{
    const int l = std::max(x0, 0), r = std::min(x1, m_nWidth);
    const int t = std::max(nTop, 0), b = std::min(nBottom, m_nHeight);
    if (r <= l || b <= t)
        return;
    const int n = r - l;
    pFrom += l - x0;
    pTo += l - x0;
    pColour += l - x0;
    for (int y = t; y < b; ++y) {
        uint32_t* p = &m_pixels[size_t(y) * m_nWidth + l];
        int i = 0;
#if defined(__SSE2__)
        // Four columns at a time without branches: the spans of noise differ from column to
        // column, which a branch per pixel mispredicts half of the time.
        const __m128i vy = _mm_set1_epi32(y);
        const __m128i vBack = _mm_set1_epi32(int(crBack));
        for (; i + 4 <= n; i += 4) {
            const __m128i vFrom = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pFrom + i));
            const __m128i vTo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pTo + i));
            const __m128i vColour = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pColour + i));
            const __m128i vIn =
                _mm_andnot_si128(_mm_cmpgt_epi32(vFrom, vy), _mm_cmpgt_epi32(vTo, vy));
            _mm_storeu_si128(
                reinterpret_cast<__m128i*>(p + i),
                _mm_or_si128(_mm_and_si128(vIn, vColour), _mm_andnot_si128(vIn, vBack)));
        }
#endif
        for (; i < n; ++i)
            p[i] = y >= pFrom[i] && y < pTo[i] ? pColour[i] : crBack;
    }
    Touch(l, t, r, b);
}

int SurfaceDC::SaveDC()
{
    m_saved.push_back(m_state);
    return int(m_saved.size());
}

bool SurfaceDC::RestoreDC(int nSaved)
{
    if (nSaved < 0)
        nSaved = int(m_saved.size()) + 1 + nSaved;
    if (nSaved < 1 || nSaved > int(m_saved.size()))
        return false;
    m_state = m_saved[nSaved - 1];
    m_saved.resize(nSaved - 1);
    return true;
}

SurfaceRect SurfaceDC::TakeDirty()
{
    SurfaceRect r = m_dirty;
    m_dirty = {};
    return r;
}

void SurfaceDC::Touch(int l, int t, int r, int b)
{
    if (m_dirty.IsEmpty()) {
        m_dirty = {l, t, r, b};
        return;
    }
    m_dirty.left = std::min(m_dirty.left, l);
    m_dirty.top = std::min(m_dirty.top, t);
    m_dirty.right = std::max(m_dirty.right, r);
    m_dirty.bottom = std::max(m_dirty.bottom, b);
}
