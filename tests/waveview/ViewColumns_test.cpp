// SPDX-License-Identifier: MIT
#include "tests/waveview/ViewFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

using namespace view_fixture;
using testing_support::TempDir;

namespace {
// Column values computed the plain way, one column and one frame at a time, frames past the end
// of the file counting as silence.
struct Columns
{
    std::vector<int> level[2];
    std::vector<int> peak[2];
};

Columns PlainColumns(const std::vector<int>& samples, int nChannels, int nBits, int nStart,
                     int nWidth, int z)
{
    int nFrames = int(samples.size()) / nChannels;
    auto sample = [&](int64_t f, int c) {
        return f < nFrames ? samples[size_t(f) * nChannels + c] : (nBits == 8 ? 128 : 0);
    };
    Columns out;
    for (int c = 0; c < nChannels; ++c) {
        if (z >= 1) {
            for (int x = 0; x < nWidth; ++x) {
                int v = sample(nStart + x / z, c);
                out.level[c].push_back(nBits == 16 ? -(v / 2) : (128 - v) * 128);
            }
            continue;
        }
        int n = -z;
        int64_t f0 = int64_t(n) * (nStart / n);
        for (int x = 0; x < nWidth; ++x) {
            int nSum = 0, nMagnitudes = 0, nMax = 0;
            for (int j = 0; j < n; ++j) {
                int v = sample(f0 + int64_t(x) * n + j, c);
                nSum += nBits == 16 ? v : 128 - v;
                int m = std::abs(nBits == 16 ? v : 128 - v);
                nMagnitudes += m;
                nMax = std::max(nMax, m);
            }
            if (z >= CKelvoraView::kPeakThreshold) {
                out.level[c].push_back(nBits == 16 ? (-nSum / n) / 2 : (nSum / n) * 128);
            } else {
                out.level[c].push_back(nBits == 16 ? (nMagnitudes / n) / 2
                                                   : (nMagnitudes / n) * 128);
                out.peak[c].push_back(nBits == 16 ? nMax / 2 : nMax * 128);
            }
        }
    }
    return out;
}

// Noise over the full range, with stretches of the extreme values (-32768 and 32767, 0 and 255)
// long enough to fill whole columns, and silence.
std::vector<int> Noise(int nSamples, int nBits)
{
    std::vector<int> v(static_cast<size_t>(nSamples));
    uint32_t x = 2463534242u;
    for (int i = 0; i < nSamples; ++i) {
        x = x * 1664525u + 1013904223u;
        int r = int(x >> 16);
        switch ((i / 1500) % 9) {
        case 3:
            r = 0x8000; // -32768, or 0 for 8-bit data
            break;
        case 5:
            r = i % 2 ? 0x8000 : 0x7FFF;
            break;
        case 7:
            r = 0x80; // silence of 8-bit data, 128 of 16-bit data
            break;
        }
        v[size_t(i)] = nBits == 8 ? (r & 0xFF) : int16_t(r);
    }
    return v;
}

class ReducerChoice
{
public:
    explicit ReducerChoice(bool bVector) { CKelvoraView::SetVectorReducers(bVector); }
    ~ReducerChoice() { CKelvoraView::SetVectorReducers(true); }
};

std::vector<int> CacheColumns(const int16_t* p, size_t nColumns)
{
    return std::vector<int>(p, p + nColumns);
}
} // namespace

// Every column of the cache, in every format and at zooms in and out, as the plain per-frame
// computation gives it; with the AVX2 reducers (where the processor has them) and the portable
// ones. The longer stretches span several read chunks, and the file ends inside a column.
TEST(ViewColumns, RefillMatchesThePlainComputation)
{
    struct
    {
        int nBits, nChannels;
        int nFrames; // in the file
        int nWidth;
        int16_t nZoom;
        int nStart;
    } cases[] = {
        {16, 2, 250123, 600, -500, 0},   // 5 chunks; the file ends in column 500
        {16, 1, 250123, 600, -500, 777}, // start rounded down to a whole column
        {8, 2, 250123, 600, -500, 0},
        {8, 1, 250123, 600, -500, 499},
        {16, 2, 400001, 600, -500, 1000}, // no silence
        {8, 1, 600001, 600, -500, 1000},
        {16, 2, 30001, 600, -60, 0}, // peak display from -60
        {8, 2, 30001, 600, -60, 61},
        {16, 1, 29999, 600, -60, 0},
        {8, 1, 29999, 600, -60, 0},
        {16, 2, 30001, 600, -50, 0}, // level display down to -50
        {8, 2, 30001, 600, -50, 0},
        {16, 1, 29999, 600, -50, 51},
        {8, 1, 29999, 600, -50, 0},
        {16, 2, 1001, 600, -2, 1},
        {8, 2, 1001, 600, -2, 0},
        {16, 1, 1001, 600, -2, 0},
        {8, 1, 999, 600, -2, 3},
        {16, 2, 301, 600, 2, 7},
        {8, 1, 201, 600, 3, 0},
        {16, 1, 701, 600, 1, 0},
        // The right edge cuts a frame: its columns come from the data, or silence past the end.
        {16, 2, 1000, 601, 2, 5},
        {8, 1, 1000, 602, 3, 0},
        {16, 1, 1000, 601, 2, 800},
        {8, 2, 1000, 602, 3, 900},
        {16, 2, 5000, 8192, 3, 0},
    };
    std::vector<bool> choices = {false};
    if (CKelvoraView::HasVectorReducers())
        choices.push_back(true);
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.nBits << "-bit, " << c.nChannels << " ch, " << c.nFrames
                     << " frames, zoom " << c.nZoom << ", start " << c.nStart);
        std::vector<int> samples = Noise(c.nFrames * c.nChannels, c.nBits);
        WriteWave(dir.File("a.wav"), c.nChannels, c.nBits, samples);
        Columns want = PlainColumns(samples, c.nChannels, c.nBits, c.nStart, c.nWidth, c.nZoom);
        for (bool bVector : choices) {
            SCOPED_TRACE(bVector ? "AVX2 reducers" : "portable reducers");
            ReducerChoice choice(bVector);
            ViewRig<> rig(c.nWidth, 200);
            rig.Open(dir.File("a.wav"));
            // Every column holds data first, so that a column the refill misses shows.
            rig.doc.m_nZoom = 1;
            rig.doc.m_nDisplayStart = 0;
            rig.view.RefillColumnCache();
            rig.doc.m_nZoom = c.nZoom;
            rig.doc.m_nDisplayStart = c.nStart;
            rig.view.RefillColumnCache();
            const ColumnCache& cache = rig.view.m_cache;
            const int16_t* pLevel[2] = {cache.pCh1Level, cache.pCh2Level};
            const int16_t* pPeak[2] = {cache.pCh1Peak, cache.pCh2Peak};
            for (int ch = 0; ch < c.nChannels; ++ch) {
                SCOPED_TRACE(ch == 0 ? "first channel" : "second channel");
                EXPECT_EQ(CacheColumns(pLevel[ch], want.level[ch].size()), want.level[ch]);
                EXPECT_EQ(CacheColumns(pPeak[ch], want.peak[ch].size()), want.peak[ch]);
            }
        }
    }
}

// The extremes of each format reach the ends of the scale: -32768 has magnitude 16384 and 8-bit
// 0 has 16384, in the columns of both reducers.
TEST(ViewColumns, ExtremeSamplesReachTheEndsOfTheScale)
{
    struct
    {
        int nBits, nSample, nLevel, nPeak;
    } cases[] = {
        {16, -32768, 16384, 16384},
        {16, 32767, 16383, 16383},
        {8, 0, 16384, 16384},
        {8, 255, 16256, 16256},
    };
    std::vector<bool> choices = {false};
    if (CKelvoraView::HasVectorReducers())
        choices.push_back(true);
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nBits << "-bit sample " << c.nSample);
        WriteWave(dir.File("a.wav"), 2, c.nBits, std::vector<int>(2 * 500 * 100, c.nSample));
        for (bool bVector : choices) {
            ReducerChoice choice(bVector);
            ViewRig<> rig(100, 200);
            rig.Open(dir.File("a.wav"));
            rig.doc.m_nZoom = -500;
            rig.view.RefillColumnCache();
            for (const int16_t* p : {rig.view.m_cache.pCh1Level, rig.view.m_cache.pCh2Level})
                EXPECT_EQ(CacheColumns(p, 100), std::vector<int>(100, c.nLevel));
            for (const int16_t* p : {rig.view.m_cache.pCh1Peak, rig.view.m_cache.pCh2Peak})
                EXPECT_EQ(CacheColumns(p, 100), std::vector<int>(100, c.nPeak));
        }
    }
}
