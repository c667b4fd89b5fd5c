// SPDX-License-Identifier: MIT
#include "platform/ui/FramePacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace {
int g_nPaintingNow = 0; // PaintNow calls running (UI thread only)
} // namespace

FramePacer::FramePacer(QWidget* pWindow) : QObject(pWindow), m_pWindow(pWindow)
{
    m_clock.start();
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        QCoreApplication::postEvent(m_pWindow, new QEvent(QEvent::UpdateRequest),
                                    Qt::LowEventPriority);
    });
    pWindow->installEventFilter(this);
}

void FramePacer::PaintNow(QWidget* pWidget)
{
    ++g_nPaintingNow;
    pWidget->repaint();
    --g_nPaintingNow;
}

int64_t FramePacer::FrameMs(const QWidget* pWidget)
{
    const QScreen* pScreen = pWidget->screen();
    const double dHz = pScreen ? pScreen->refreshRate() : 0.0;
    return dHz >= 20.0 ? std::max<int64_t>(1, int64_t(1000.0 / dHz)) : 16;
}

bool FramePacer::eventFilter(QObject* pObject, QEvent* pEvent)
{
    if (pObject != m_pWindow || pEvent->type() != QEvent::UpdateRequest)
        return false;
    const int64_t nNow = m_clock.elapsed();
    m_throttle.SetInterval(FrameMs(m_pWindow));
    if (m_throttle.Due(nNow, g_nPaintingNow > 0)) {
        m_timer.stop();
        return false;
    }
    // Held back: Qt posts no further request for this window until one is handled, so the
    // timer's request paints all that is dirty by then.
    if (!m_timer.isActive())
        m_timer.start(int(m_throttle.MsUntilDue(nNow)));
    return true;
}
