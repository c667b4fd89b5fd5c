// SPDX-License-Identifier: MIT
#pragma once

#include "document/DocViews.h"
#include "platform/SurfaceDC.h"

class CKelvoraDoc;
class ScaleHost;

// The amplitude scale: coloured bands around each channel's zero line whose heights follow the
// document's vertical scale, drawn onto a pixel surface the size of the pane. It is the second
// view in the document's view list and draws only when the scale changed since its last drawing.
class CMemori : public ScaleLink
{
public:
    static constexpr uint32_t kBackground = Rgb(0, 0, 192);
    static constexpr uint32_t kRed = Rgb(255, 0, 0);
    static constexpr uint32_t kYellow = Rgb(255, 255, 0);
    static constexpr uint32_t kGreen = Rgb(0, 255, 0);
    static constexpr uint32_t kLightBlue = Rgb(0, 192, 255);
    static constexpr uint32_t kZeroLine = Rgb(0, 0, 0);

    void SetHost(ScaleHost* pHost) { m_pHost = pHost; }
    CKelvoraDoc* GetDocument() const;
    SurfaceDC& Surface() { return m_surface; }

    void OnInitialUpdate() override;
    // The framework's paint: draws in full.
    void OnDraw();
    // After the document's refreshes: draws only when the vertical scale changed.
    void RedrawScale();
    void Redraw() override { RedrawScale(); }
    // Returns whether it drew.
    bool DrawScale(SurfaceDC& dc);
    // New client size in pixels; the next drawing is a full one.
    void OnSize(int cx, int cy);
    void OnEraseBkgnd(SurfaceDC& dc);

    double m_dLastYScale = -1.0; // -1.0 forces the next drawing

private:
    void FillBand(SurfaceDC& dc, double dCentre, double dHalf, int nStripTop, int nStripEnd,
                  int nRight);

    ScaleHost* m_pHost = nullptr;
    SurfaceDC m_surface;
};
