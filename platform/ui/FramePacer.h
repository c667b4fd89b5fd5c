// SPDX-License-Identifier: MIT
#pragma once

#include "platform/PaintThrottle.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QWidget;

// Paints a top-level window at most once a frame of its screen. Qt repaints a window's dirty
// widgets as soon as its event loop reaches the window's update request; the panel's 5 ms timer,
// which moves the play cursor and its read-out on every tick, makes that 200 paints a second of
// which the screen shows 60. An update request that comes within a frame of the last paint waits
// for the frame's end, and everything drawn meanwhile is painted together then.
//
// A widget that must show at once because its event loop is blocked (the message bar during an
// edit) paints through PaintNow.
class FramePacer : public QObject
{
public:
    // Paces pWindow, which owns the pacer.
    explicit FramePacer(QWidget* pWindow);

    // pWidget->repaint(), past any pacer.
    static void PaintNow(QWidget* pWidget);
    // Milliseconds of a frame of the screen pWidget is on.
    static int64_t FrameMs(const QWidget* pWidget);

protected:
    bool eventFilter(QObject* pObject, QEvent* pEvent) override;

private:
    QWidget* m_pWindow;
    PaintThrottle m_throttle;
    QElapsedTimer m_clock;
    QTimer m_timer; // posts the update request that waited
};
