// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Pixels are 0xFFRRGGBB, the layout of QImage::Format_RGB32, so a widget can show the surface
// through an image over the same memory.
constexpr uint32_t Rgb(int r, int g, int b)
{
    return 0xFF000000u | (uint32_t(r & 0xFF) << 16) | (uint32_t(g & 0xFF) << 8)
           | uint32_t(b & 0xFF);
}

struct SurfacePen
{
    enum Style
    {
        Solid,
        Dot, // 3 pixels on, 3 off, the pattern of a one-pixel dotted pen
    };
    Style nStyle = Solid;
    uint32_t crColor = Rgb(0, 0, 0);
};

struct SurfaceRect
{
    int left = 0, top = 0, right = 0, bottom = 0;
    bool IsEmpty() const { return right <= left || bottom <= top; }
};

// A 32-bit pixel surface with the few drawing operations of the window system the views were
// designed for: one-pixel pens (lines include their start point and exclude their end point),
// pixels, brush fills of rectangles, copies of small bitmaps, the background mode of dotted lines
// and a stack of saved drawing states. Everything is clipped to the surface. The surface also
// collects the bounds of what was drawn since the last TakeDirty, so a window shows only those.
class SurfaceDC
{
public:
    enum BkMode
    {
        Transparent = 1,
        Opaque = 2,
    };

    SurfaceDC() = default;
    SurfaceDC(int nWidth, int nHeight) { Resize(nWidth, nHeight); }

    // New size; the contents become black and all of it counts as drawn.
    void Resize(int nWidth, int nHeight);
    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }
    uint32_t* Bits() { return m_pixels.data(); }
    const uint32_t* Bits() const { return m_pixels.data(); }
    int BytesPerLine() const { return m_nWidth * 4; }

    uint32_t GetPixel(int x, int y) const;
    void SetPixel(int x, int y, uint32_t crColor);

    SurfacePen SelectPen(const SurfacePen& pen);
    uint32_t SelectBrush(uint32_t crBrush); // solid brushes; returns the previous one
    int SetBkMode(int nMode);
    uint32_t SetBkColor(uint32_t crColor);

    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    // Fills the rectangle with the selected brush; a negative extent runs left or up from x, y.
    void PatBlt(int x, int y, int nWidth, int nHeight);
    // Copies an nWidth x nHeight bitmap (rows top down) with its top-left corner at x, y.
    void BitBlt(int x, int y, int nWidth, int nHeight, const uint32_t* pSource);
    // Paints rows nTop .. nBottom - 1 of columns x0 .. x1 - 1: column x takes crColour[i] in
    // its rows pFrom[i] .. pTo[i] - 1 and crBack in the others (i = x - x0), the pixels that a
    // background line from nTop to nBottom and a line over it in each column leave, written
    // row by row. The pen, brush and position are not used.
    void PaintColumnSpans(int x0, int x1, int nTop, int nBottom, const int* pFrom, const int* pTo,
                          const uint32_t* pColour, uint32_t crBack);

    // Saves pen, brush, background mode and colour and the current position; returns the depth.
    int SaveDC();
    // Restores the state of the given depth (-1: the last saved) and drops those above it.
    bool RestoreDC(int nSaved = -1);

    SurfaceRect TakeDirty();

private:
    void Plot(int x, int y, uint32_t crColor)
    {
        if (unsigned(x) < unsigned(m_nWidth) && unsigned(y) < unsigned(m_nHeight)) {
            m_pixels[size_t(y) * m_nWidth + x] = crColor;
            Touch(x, y, x + 1, y + 1);
        }
    }
    void Touch(int l, int t, int r, int b);

    struct State
    {
        SurfacePen pen;
        uint32_t crBrush = Rgb(255, 255, 255);
        int nBkMode = Opaque;
        uint32_t crBk = Rgb(255, 255, 255);
        int nX = 0, nY = 0;
        int nDotPhase = 0; // pixels of the dot pattern done since the last MoveTo
    };

    int m_nWidth = 0, m_nHeight = 0;
    std::vector<uint32_t> m_pixels;
    State m_state;
    std::vector<State> m_saved;
    SurfaceRect m_dirty;
};
