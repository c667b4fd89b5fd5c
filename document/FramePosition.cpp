// SPDX-License-Identifier: MIT
#include "document/FramePosition.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace FramePosition {
namespace {
bool Digits(std::string_view s)
{
    if (s.empty() || s.size() > 12)
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

int64_t Number(std::string_view s)
{
    int64_t n = 0;
    for (char c : s)
        n = n * 10 + (c - '0');
    return n;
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

bool Parse(std::string_view strText, uint32_t nRate, int64_t& nFrame)
{
    std::string_view s = Trim(strText);
    constexpr int64_t kLimit = int64_t(1) << 31;
    if (Digits(s)) {
        nFrame = Number(s);
        return nFrame < kLimit;
    }
    if (nRate == 0)
        return false;
    std::vector<std::string_view> fields;
    for (size_t at = 0;;) {
        size_t colon = s.find(':', at);
        fields.push_back(s.substr(at, colon == std::string_view::npos ? colon : colon - at));
        if (colon == std::string_view::npos)
            break;
        at = colon + 1;
    }
    if (fields.size() > 3)
        return false;
    std::string_view last = fields.back();
    std::string_view frac;
    if (size_t dot = last.find('.'); dot != std::string_view::npos) {
        frac = last.substr(dot + 1);
        last = last.substr(0, dot);
        if (!Digits(frac))
            return false;
    }
    fields.back() = last;
    double dSeconds = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (!Digits(fields[i]))
            return false;
        int64_t n = Number(fields[i]);
        if (i > 0 && n >= 60)
            return false;
        dSeconds = dSeconds * 60 + double(n);
    }
    if (!frac.empty())
        dSeconds += double(Number(frac)) / std::pow(10.0, double(frac.size()));
    double dFrame = std::round(dSeconds * nRate);
    if (!(dFrame < double(kLimit)))
        return false;
    nFrame = int64_t(dFrame);
    return true;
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
