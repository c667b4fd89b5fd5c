// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

// When a display should paint, at most once every interval: a progress display whose event loop
// is blocked by the operation it reports (every kIntervalMs, so that painting costs little beside
// 1 MiB block moves, with a text that starts or ends a phase at once), or a window that paints at
// the rate of its screen. Whatever paints shows the latest state.
class PaintThrottle
{
public:
    static constexpr int64_t kIntervalMs = 30;

    explicit PaintThrottle(int64_t nIntervalMs = kIntervalMs) : m_nIntervalMs(nIntervalMs) {}
    void SetInterval(int64_t nIntervalMs) { m_nIntervalMs = nIntervalMs; }

    // True when the display should paint now; the throttle then counts from nNowMs (a
    // monotonic clock in milliseconds).
    bool Due(int64_t nNowMs, bool bAtOnce);
    // Milliseconds until a paint is due; 0 when it is due now.
    int64_t MsUntilDue(int64_t nNowMs) const;

    // "...3MB", "...0.5MB": a step of a running phase. "...0MB", "... 完了" and texts without a
    // count start or end one.
    static bool IsProgressStep(const std::string& strText);

private:
    int64_t m_nIntervalMs;
    bool m_bPainted = false;
    int64_t m_nLastPaint = 0;
};
