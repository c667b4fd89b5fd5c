// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The time ruler along the waveform's top edge: ticks at a spacing that suits the zoom, labelled
// in hours:minutes:seconds, with as many decimals as the spacing needs.
namespace TimeRuler {
struct Tick
{
    int x;               // column
    bool bMajor;         // labelled
    std::string strText; // the label of a major tick
};

// Labelled ticks at least nMinSpacing columns apart, and a minor tick between two of them, for a
// view of nWidth columns from frame nStart at dColumnsPerFrame, of a file at nRate frames/s.
std::vector<Tick> Ticks(int64_t nStart, double dColumnsPerFrame, int nWidth, uint32_t nRate,
                        int nMinSpacing = 90);
// "h:mm:ss", then ".d", ".dd" or ".ddd" for nDecimals 1 .. 3; nMillis since the start.
std::string Label(int64_t nMillis, int nDecimals);
} // namespace TimeRuler
