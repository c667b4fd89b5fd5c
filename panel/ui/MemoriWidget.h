// SPDX-License-Identifier: MIT
#pragma once

#include "panel/CMemori.h"
#include "panel/ScaleHost.h"

#include <QWidget>

class CKelvoraDoc;
class QScrollBar;

// The amplitude scale's window: shows the scale's surface. A paint the window system asks for
// (exposed, resized) draws the scale in full; the paint that follows a redraw of the scale only
// shows the surface that redraw left. The view object goes second into the document's view list;
// whoever builds the child frame adds it, and the widget takes it out again when it goes.
class MemoriWidget : public QWidget, public ScaleHost
{
    Q_OBJECT
public:
    explicit MemoriWidget(CKelvoraDoc* pDoc, QWidget* pParent = nullptr);
    ~MemoriWidget() override;

    CMemori& Scale() { return m_scale; }
    QScrollBar* HScrollBar() const { return m_pScrollBar; }

    // ScaleHost.
    void SurfaceChanged() override;
    void SetHScrollRange(int nMin, int nMax) override;

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    void LayOut();

    CMemori m_scale;
    QScrollBar* m_pScrollBar;
    bool m_bInPaint = false;
    bool m_bSurfaceFresh = false; // the surface was drawn since the last paint and fits the pane
};
