// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

// When a progress display whose event loop is blocked by the operation it reports should paint:
// progress steps at most every kIntervalMs, so that painting costs little beside 1 MiB block
// moves, but a text that starts or ends a phase (any text that is not a step's megabyte count
// above zero) at once. Whatever paints shows the latest text and position.
class PaintThrottle
{
public:
    static constexpr int64_t kIntervalMs = 30;

    // True when the display should paint now; the throttle then counts from nNowMs (a
    // monotonic clock in milliseconds).
    bool Due(int64_t nNowMs, bool bAtOnce);

    // "...3MB", "...0.5MB": a step of a running phase. "...0MB", "... 完了" and texts without a
    // count start or end one.
    static bool IsProgressStep(const std::string& strText);

private:
    bool m_bPainted = false;
    int64_t m_nLastPaint = 0;
};
