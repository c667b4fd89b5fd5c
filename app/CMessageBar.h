// SPDX-License-Identifier: MIT
#pragma once

#include "platform/MessageBar.h"
#include "platform/PaintThrottle.h"

#include <QWidget>
#include <cstdint>
#include <functional>

class QLabel;
class QProgressBar;
class QSizeGrip;

// The strip along the bottom of the main window on which the long edits report: the left half
// shows the text, the right half carries the progress bar. An edit blocks the event loop from
// its start to its end, so the bar paints itself before the call returns: a start or completion
// text at once, progress steps at most every PaintThrottle::kIntervalMs (a paint per 1 MiB
// block would cost more than the block's move). Every update is taken in order; what is not
// painted at once is painted with the next paint, or when the loop runs again.
class CMessageBar : public QWidget, public MessageBar
{
    Q_OBJECT
public:
    explicit CMessageBar(QWidget* pParent = nullptr);

    void SetMessage(const std::string& strText) override;
    void SetProgressRange(int nMax) override;
    void SetProgressPos(int nPos) override;

    // Milliseconds of a monotonic clock, for the throttle; tests set their own.
    void SetClock(std::function<int64_t()> clock) { m_clock = std::move(clock); }

    QString Text() const;
    QLabel* TextPart() const { return m_pText; }
    QProgressBar* ProgressBar() const { return m_wndProgress; }

protected:
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    void Paint(bool bAtOnce);

    PaintThrottle m_throttle;
    std::function<int64_t()> m_clock;
    QLabel* m_pText;
    QProgressBar* m_wndProgress;
    QSizeGrip* m_pGrip;
};
