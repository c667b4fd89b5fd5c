// SPDX-License-Identifier: MIT
#pragma once

#include "platform/PaintThrottle.h"
#include "platform/SurfaceDC.h"
#include "waveview/CKelvoraView.h"
#include "waveview/ViewHost.h"

#include <QElapsedTimer>
#include <QSet>
#include <QTimer>
#include <QWidget>

class CKelvoraDoc;
class QScrollBar;

// The waveform view's window: it owns the drawing surface (its client area, above its own
// horizontal scroll bar), feeds mouse, key, size and scroll events to CKelvoraView and shows the
// surface through an image over the same memory. It holds no rules of its own.
//
// The constructor adds the view to the document's view list; build the information panel and
// the amplitude scale first, so the waveform view is the third view.
class WaveViewWidget : public QWidget, public ViewHost
{
    Q_OBJECT

public:
    explicit WaveViewWidget(CKelvoraDoc* pDoc, QWidget* pParent = nullptr);
    ~WaveViewWidget() override;

    CKelvoraView& View() { return m_view; }
    QScrollBar* ScrollBar() const { return m_pScrollBar; }
    // Whether a held key is still stepping from the timer.
    bool IsKeyRepeating() const { return m_keyTimer.isActive(); }

    // ViewHost
    SurfaceDC& Surface() override { return m_surface; }
    void ShowRect(const SurfaceRect& rc) override;
    void InvalidateAll() override;
    bool RedrawAtFrame(int nFrames) override;
    void SetScrollRange(int nMax) override;
    void SetScrollPos(int nPos) override;
    void SetCapture() override { m_bCaptured = true; }
    void ReleaseCapture() override { m_bCaptured = false; }
    bool HasCapture() const override { return m_bCaptured; }
    bool IsKeyDown(int nKey) const override;

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void keyReleaseEvent(QKeyEvent* pEvent) override;
    void wheelEvent(QWheelEvent* pEvent) override;
    void focusOutEvent(QFocusEvent* pEvent) override;

private:
    void OnScrollAction(int nAction);
    void OnScrollReleased();
    void OnKeyTimer();

    CKelvoraDoc* m_pDoc;
    CKelvoraView m_view;
    SurfaceDC m_surface;
    QScrollBar* m_pScrollBar;
    QTimer m_keyTimer;
    PaintThrottle m_passThrottle; // the page turns' passes, one a frame
    QTimer m_passTimer;
    QElapsedTimer m_clock;
    QSet<int> m_heldKeys; // ViewKey codes pressed and not yet released
    bool m_bShift = false;
    bool m_bCaptured = false;
    bool m_bNeedsPaint = true; // the surface waits for a full pass
    bool m_bPainting = false;
    int m_nScrollPos = 0; // the position the view last gave the bar
    int m_nTrackPos = 0;  // where the user dragged the thumb last
    int m_nWheelRest = 0; // eighths of a degree not yet a whole notch
};
