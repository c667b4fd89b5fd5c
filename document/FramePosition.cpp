// SPDX-License-Identifier: MIT
#include "document/FramePosition.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace FramePosition {
namespace {
using Wide = __int128;
constexpr Wide kMax = std::numeric_limits<int64_t>::max();

// Decimal digits only, at least one; saturates at kMax.
bool Digits(std::string_view s, size_t nFrom, size_t nTo, Wide& v)
{
    if (nFrom >= nTo)
        return false;
    v = 0;
    for (size_t i = nFrom; i < nTo; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        v = v * 10 + (s[i] - '0');
        if (v > kMax)
            v = kMax + 1;
    }
    return true;
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}
} // namespace

bool Position::Parse(std::string_view s)
{
    m_strText = s;
    m_bTime = false;
    m_nDecimals = 0;
    Wide v = 0;
    const size_t n = s.size();
    if (n > 1 && s[n - 1] == 's' && Digits(s, 0, n - 1, v)) {
        m_nValue = static_cast<int64_t>(std::min(v, kMax));
        return true;
    }
    if (s.find_first_of(".:") == std::string_view::npos) {
        if (!Digits(s, 0, n, v))
            return false;
        m_nValue = static_cast<int64_t>(std::min(v, kMax));
        return true;
    }
    // [[h:]m:]s[.fraction]: fields after the first stay below 60.
    const size_t nDot = s.find('.');
    const std::string_view strClock = s.substr(0, nDot);
    Wide nSeconds = 0;
    size_t nFrom = 0;
    int nFields = 0;
    while (true) {
        const size_t nColon = strClock.find(':', nFrom);
        const size_t nTo = nColon == std::string_view::npos ? strClock.size() : nColon;
        Wide f = 0;
        if (++nFields > 3 || !Digits(strClock, nFrom, nTo, f) || (nFields > 1 && f >= 60))
            return false;
        nSeconds = std::min<Wide>(nSeconds * 60 + f, kMax + 1);
        if (nColon == std::string_view::npos)
            break;
        nFrom = nColon + 1;
    }
    Wide nFraction = 0;
    int nDecimals = 0;
    if (nDot != std::string_view::npos) {
        nDecimals = static_cast<int>(n - nDot - 1);
        // "2." is two seconds; more than nine decimals is finer than any rate can use.
        if (nDecimals > 9 || (nDecimals > 0 && !Digits(s, nDot + 1, n, nFraction)))
            return false;
    }
    Wide nScale = 1;
    for (int i = 0; i < nDecimals; ++i)
        nScale *= 10;
    m_bTime = true;
    m_nDecimals = nDecimals;
    m_nValue = static_cast<int64_t>(std::min(nSeconds * nScale + nFraction, kMax));
    return true;
}

int64_t Position::Frames(uint32_t nRate) const
{
    if (!m_bTime)
        return m_nValue;
    Wide nScale = 1;
    for (int i = 0; i < m_nDecimals; ++i)
        nScale *= 10;
    const Wide f = (Wide(m_nValue) * nRate + nScale / 2) / nScale;
    return static_cast<int64_t>(std::min(f, kMax));
}

bool Parse(std::string_view strText, uint32_t nRate, int64_t& nFrame)
{
    Position pos;
    if (!pos.Parse(Trim(strText)) || (pos.IsTime() && nRate == 0))
        return false;
    const int64_t f = pos.Frames(nRate);
    if (f > kMaxFrame)
        return false;
    nFrame = f;
    return true;
}

RangeFault ParseRange(std::string_view strLeft, std::string_view strRight, uint32_t nRate,
                      int64_t nFrames, int64_t& nLeft, int64_t& nRight)
{
    Position left, right;
    if (!left.Parse(Trim(strLeft)) || (left.IsTime() && nRate == 0))
        return RangeFault::LeftUnreadable;
    if (!right.Parse(Trim(strRight)) || (right.IsTime() && nRate == 0))
        return RangeFault::RightUnreadable;
    const int64_t l = left.Frames(nRate), r = right.Frames(nRate);
    if (l >= nFrames)
        return RangeFault::LeftPastEnd;
    if (r > nFrames)
        return RangeFault::RightPastEnd;
    if (r <= l)
        return RangeFault::Empty;
    nLeft = l;
    nRight = r;
    return RangeFault::None;
}

std::string FormatTime(int64_t nFrame, uint32_t nRate)
{
    if (nRate == 0 || nFrame < 0)
        return {};
    int64_t ms = nFrame * 1000 / nRate;
    char sz[48];
    std::snprintf(sz, sizeof sz, "%lld:%02d:%02d.%03d", static_cast<long long>(ms / 3600000),
                  int(ms / 60000 % 60), int(ms / 1000 % 60), int(ms % 1000));
    return sz;
}
} // namespace FramePosition
