// SPDX-License-Identifier: MIT
#include "document/CKelvoraDoc.h"
#include "document/ViewOptions.h"
#include "panel/CMemori.h"
#include "panel/ScaleHost.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
class ScaleHostRecorder : public ScaleHost
{
public:
    void SurfaceChanged() override { ++nShown; }
    void SetHScrollRange(int nMin, int nMax) override
    {
        nRangeMin = nMin;
        nRangeMax = nMax;
    }
    int nShown = 0, nRangeMin = -1, nRangeMax = -1;
};

class MemoriTest : public ::testing::Test
{
protected:
    MemoriTest()
    {
        scale.SetHost(&host);
        doc.AddView(&scale);
    }
    ~MemoriTest() override { doc.RemoveView(&scale); }

    // Every column of a row has the same colour; returns the colour of each row, after checking
    // that the row is uniform.
    std::vector<uint32_t> Rows()
    {
        SurfaceDC& dc = scale.Surface();
        std::vector<uint32_t> rows;
        for (int y = 0; y < dc.Height(); ++y) {
            uint32_t c = dc.GetPixel(0, y);
            for (int x = 1; x < dc.Width(); ++x)
                EXPECT_EQ(dc.GetPixel(x, y), c) << "row " << y << " column " << x;
            rows.push_back(c);
        }
        return rows;
    }

    CKelvoraDoc doc;
    CMemori scale;
    ScaleHostRecorder host;
};

struct Span
{
    int nFirst, nLast; // rows, inclusive
    uint32_t crColor;
};

std::vector<uint32_t> Expected(int nHeight, std::initializer_list<Span> spans)
{
    std::vector<uint32_t> rows(nHeight, CMemori::kBackground);
    for (const Span& s : spans)
        for (int y = s.nFirst; y <= s.nLast; ++y)
            rows[y] = s.crColor;
    return rows;
}

struct ScaleCase
{
    const char* pszName;
    int nChannels;
    double dYScale;
    std::vector<uint32_t> rows;
};

TEST_F(MemoriTest, BandsAndZeroLinesRowForRow)
{
    const uint32_t R = CMemori::kRed, Yl = CMemori::kYellow, G = CMemori::kGreen,
                   B = CMemori::kLightBlue, K = CMemori::kZeroLine;
    const ScaleCase cases[] = {
        {"MonoAtOne", 1, 1.0,
         Expected(300, {{22, 53, R},
                        {246, 277, R},
                        {54, 85, Yl},
                        {214, 245, Yl},
                        {86, 117, G},
                        {182, 213, G},
                        {118, 181, B},
                        {150, 150, K}})},
        // Q = 75: red 11..138 and 161..288; the four rows 148..151 between the strips stay.
        {"StereoAtHalf", 2, 0.5,
         Expected(300, {{11, 138, R},
                        {161, 288, R},
                        {27, 122, Yl},
                        {177, 272, Yl},
                        {43, 106, G},
                        {193, 256, G},
                        {59, 90, B},
                        {209, 240, B},
                        {75, 75, K},
                        {225, 225, K}})},
        // Red, yellow and green cover each whole strip; only green shows outside the blue.
        {"StereoAtTwo", 2, 2.0,
         Expected(300, {{5, 10, G},
                        {11, 138, B},
                        {139, 147, G},
                        {152, 160, G},
                        {161, 288, B},
                        {289, 294, G},
                        {75, 75, K},
                        {225, 225, K}})},
    };
    for (const ScaleCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        doc.m_nChannels = int16_t(c.nChannels);
        doc.m_dYScale = c.dYScale;
        scale.OnSize(12, 300);
        scale.RedrawScale();
        EXPECT_EQ(Rows(), c.rows);
    }
}

// Fitted to the height, the bands take the waveform's fitted scale: at the first scale (1.00
// mono) the red band fills the strip; the option's change alone draws anew.
TEST_F(MemoriTest, FittedHeightBandsFillTheStripAtTheFirstScale)
{
    doc.m_nChannels = 1;
    doc.m_dYScale = 1.0;
    scale.OnSize(12, 300);
    scale.RedrawScale();
    ASSERT_EQ(host.nShown, 1);
    ViewOptions saved = ViewOptions::Current();
    ViewOptions::Current().bFitHeight = true;
    scale.RedrawScale();
    ViewOptions::Current() = saved;
    EXPECT_EQ(host.nShown, 2);
    // 145 rows to the strip's edges: red 145, yellow 108.75, green 72.5, light blue 36.25 rows
    // about row 150.
    const uint32_t R = CMemori::kRed, Yl = CMemori::kYellow, G = CMemori::kGreen,
                   B = CMemori::kLightBlue, K = CMemori::kZeroLine;
    EXPECT_EQ(
        Rows(),
        Expected(300, {{5, 294, R}, {41, 257, Yl}, {77, 221, G}, {113, 185, B}, {150, 150, K}}));
}

TEST_F(MemoriTest, DrawsOnlyWhenTheScaleChangedOrAfterPaintAndResize)
{
    doc.m_nChannels = 1;
    doc.m_dYScale = 1.0;
    scale.OnSize(3, 100);
    scale.RedrawScale();
    EXPECT_EQ(host.nShown, 1);
    scale.RedrawScale();
    EXPECT_EQ(host.nShown, 1) << "unchanged scale: nothing painted";
    doc.m_dYScale = 0.5;
    scale.RedrawScale();
    EXPECT_EQ(host.nShown, 2);
    scale.OnDraw();
    EXPECT_EQ(host.nShown, 3) << "a paint draws in full";
    scale.OnSize(3, 120);
    scale.RedrawScale();
    EXPECT_EQ(host.nShown, 4) << "a resize draws in full";
    EXPECT_EQ(scale.Surface().GetPixel(1, 60), CMemori::kZeroLine);
}

TEST_F(MemoriTest, FirstUpdateGivesTheScrollRange)
{
    scale.OnInitialUpdate();
    EXPECT_EQ(host.nRangeMin, 0);
    EXPECT_EQ(host.nRangeMax, 30000);
}
} // namespace
