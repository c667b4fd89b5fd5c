// SPDX-License-Identifier: MIT
#include "platform/PaintThrottle.h"

bool PaintThrottle::Due(int64_t nNowMs, bool bAtOnce)
{
    if (!bAtOnce && MsUntilDue(nNowMs) > 0)
        return false;
    m_bPainted = true;
    m_nLastPaint = nNowMs;
    return true;
}

int64_t PaintThrottle::MsUntilDue(int64_t nNowMs) const
{
    if (!m_bPainted)
        return 0;
    const int64_t nLeft = m_nLastPaint + m_nIntervalMs - nNowMs;
    return nLeft > 0 ? nLeft : 0;
}

bool PaintThrottle::IsProgressStep(const std::string& strText)
{
    if (strText.size() < 3 || strText.compare(strText.size() - 2, 2, "MB") != 0)
        return false;
    size_t i = strText.size() - 2;
    bool bDigits = false, bNonZero = false;
    while (i > 0) {
        const char c = strText[i - 1];
        if (c >= '0' && c <= '9') {
            bDigits = true;
            bNonZero = bNonZero || c != '0';
        } else if (c != '.' || i < 2 || strText[i - 2] < '0' || strText[i - 2] > '9') {
            break; // a decimal point only between digits; the "..." before the count ends it
        }
        --i;
    }
    return bDigits && bNonZero;
}
