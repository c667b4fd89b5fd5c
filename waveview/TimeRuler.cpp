// SPDX-License-Identifier: MIT
#include "waveview/TimeRuler.h"

#include <cmath>
#include <cstdio>

namespace TimeRuler {
namespace {
// Spacings in milliseconds, finest first.
constexpr int64_t kSpacings[] = {1,      2,      5,      10,     20,      50,      100,    200,
                                 500,    1000,   2000,   5000,   10000,   15000,   30000,  60000,
                                 120000, 300000, 600000, 900000, 1800000, 3600000, 7200000};
} // namespace

std::string Label(int64_t nMillis, int nDecimals)
{
    int64_t s = nMillis / 1000;
    char szText[48];
    int n = std::snprintf(szText, sizeof szText, "%lld:%02d:%02d", static_cast<long long>(s / 3600),
                          int(s % 3600 / 60), int(s % 60));
    if (nDecimals > 0 && n > 0) {
        int nMs = int(nMillis % 1000);
        if (nDecimals == 1)
            std::snprintf(szText + n, sizeof szText - size_t(n), ".%01d", nMs / 100);
        else if (nDecimals == 2)
            std::snprintf(szText + n, sizeof szText - size_t(n), ".%02d", nMs / 10);
        else
            std::snprintf(szText + n, sizeof szText - size_t(n), ".%03d", nMs);
    }
    return szText;
}

std::vector<Tick> Ticks(int64_t nStart, double dColumnsPerFrame, int nWidth, uint32_t nRate,
                        int nMinSpacing)
{
    std::vector<Tick> ticks;
    if (nRate == 0 || nWidth <= 0 || !(dColumnsPerFrame > 0))
        return ticks;
    double dColumnsPerMs = dColumnsPerFrame * nRate / 1000.0;
    int64_t nSpacing = kSpacings[std::size(kSpacings) - 1];
    for (int64_t d : kSpacings) {
        if (double(d) * dColumnsPerMs >= nMinSpacing) {
            nSpacing = d;
            break;
        }
    }
    int nDecimals = nSpacing % 1000 == 0 ? 0 : nSpacing % 100 == 0 ? 1 : nSpacing % 10 == 0 ? 2 : 3;
    // Half steps between the labels.
    int64_t nStep = nSpacing % 2 == 0 ? nSpacing / 2 : nSpacing;
    double dStartMs = double(nStart) * 1000.0 / nRate;
    int64_t t = int64_t(std::floor(dStartMs / double(nStep))) * nStep;
    for (;; t += nStep) {
        double dx = (double(t) - dStartMs) * dColumnsPerMs;
        if (dx >= nWidth)
            break;
        if (dx < 0)
            continue;
        bool bMajor = t % nSpacing == 0;
        ticks.push_back({int(dx), bMajor, bMajor ? Label(t, nDecimals) : std::string()});
    }
    return ticks;
}
} // namespace TimeRuler
