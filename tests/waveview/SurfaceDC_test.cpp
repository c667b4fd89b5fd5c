// SPDX-License-Identifier: MIT
#include "platform/SurfaceDC.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <tuple>
#include <utility>

namespace {
constexpr uint32_t kBlack = Rgb(0, 0, 0);
constexpr uint32_t kInk = Rgb(10, 200, 30);

// The pixels a 20 x 20 surface shows after one line, as a set of (x, y).
std::vector<std::pair<int, int>> Inked(const SurfaceDC& dc, uint32_t cr)
{
    std::vector<std::pair<int, int>> v;
    for (int y = 0; y < dc.Height(); ++y)
        for (int x = 0; x < dc.Width(); ++x)
            if (dc.GetPixel(x, y) == cr)
                v.push_back({x, y});
    return v;
}

struct LineCase
{
    const char* pszName;
    int x0, y0, x1, y1;
    std::vector<std::pair<int, int>> expected;
};

TEST(SurfaceDC, LinesIncludeStartAndExcludeEnd)
{
    const LineCase cases[] = {
        {"down", 3, 2, 3, 6, {{3, 2}, {3, 3}, {3, 4}, {3, 5}}},
        {"up", 3, 6, 3, 2, {{3, 3}, {3, 4}, {3, 5}, {3, 6}}},
        {"right", 1, 4, 5, 4, {{1, 4}, {2, 4}, {3, 4}, {4, 4}}},
        {"diagonal", 0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}}},
        {"empty", 7, 7, 7, 7, {}},
        {"clipped", 2, -3, 2, 2, {{2, 0}, {2, 1}}},
        {"off the surface", -1, 0, -1, 10, {}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        for (SurfacePen::Style style : {SurfacePen::Solid, SurfacePen::Dot}) {
            // A dotted line's first three pixels are on; its gaps are checked below.
            if (style == SurfacePen::Dot && (c.expected.size() > 3 || c.y0 < 0))
                continue;
            SurfaceDC dc(20, 20);
            dc.SelectPen({style, kInk});
            dc.MoveTo(c.x0, c.y0);
            dc.LineTo(c.x1, c.y1);
            std::vector<std::pair<int, int>> got = Inked(dc, kInk);
            std::sort(got.begin(), got.end());
            auto want = c.expected;
            std::sort(want.begin(), want.end());
            EXPECT_EQ(got, want);
        }
    }
}

TEST(SurfaceDC, DottedLinesShowWhatLiesBelowOnlyWhenTransparent)
{
    for (int nMode : {SurfaceDC::Transparent, SurfaceDC::Opaque}) {
        SurfaceDC dc(3, 14);
        dc.SelectBrush(Rgb(1, 2, 3));
        dc.PatBlt(0, 0, 3, 14);
        dc.SetBkMode(nMode);
        dc.SetBkColor(Rgb(255, 255, 255));
        dc.SelectPen({SurfacePen::Dot, kInk});
        dc.MoveTo(1, 0);
        dc.LineTo(1, 13);
        uint32_t crGap = nMode == SurfaceDC::Transparent ? Rgb(1, 2, 3) : Rgb(255, 255, 255);
        for (int y = 0; y < 13; ++y)
            EXPECT_EQ(dc.GetPixel(1, y), (y % 6) < 3 ? kInk : crGap)
                << "mode " << nMode << " y " << y;
        EXPECT_EQ(dc.GetPixel(1, 13), Rgb(1, 2, 3)); // the end point stays
    }
}

TEST(SurfaceDC, PatBltFillsClippedAndNormalisedRectangles)
{
    struct
    {
        int x, y, w, h;
        int l, t, r, b; // expected filled area
    } cases[] = {
        {2, 1, 3, 2, 2, 1, 5, 3},     {-2, -2, 4, 3, 0, 0, 2, 1}, {5, 3, -3, -2, 2, 1, 5, 3},
        {6, 0, 100, 100, 6, 0, 8, 6}, {9, 0, 2, 2, 0, 0, 0, 0},   {3, 3, 0, 5, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SurfaceDC dc(8, 6);
        dc.SelectBrush(kInk);
        dc.PatBlt(c.x, c.y, c.w, c.h);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                bool bIn = x >= c.l && x < c.r && y >= c.t && y < c.b;
                ASSERT_EQ(dc.GetPixel(x, y), bIn ? kInk : kBlack)
                    << "rect " << c.x << "," << c.y << "," << c.w << "," << c.h << " at " << x
                    << "," << y;
            }
    }
}

TEST(SurfaceDC, BitBltCopiesRowsFromTheTopAndClips)
{
    uint32_t src[6];
    for (int i = 0; i < 6; ++i)
        src[i] = Rgb(i, 0, 0);
    SurfaceDC dc(4, 4);
    dc.BitBlt(2, -1, 3, 2, src); // only the second row's first two pixels land
    EXPECT_EQ(dc.GetPixel(2, 0), Rgb(3, 0, 0));
    EXPECT_EQ(dc.GetPixel(3, 0), Rgb(4, 0, 0));
    EXPECT_EQ(Inked(dc, kBlack).size(), 14u);
}

TEST(SurfaceDC, ColumnSpansLeaveWhatBackgroundAndSpanLinesLeave)
{
    // Columns -1 .. 6 of an 8 x 6 surface over rows nTop .. nBottom - 1: each span drawn as a
    // line from its first row down past its last, over a background line, must give the same
    // pixels, the same bounds, and leave the rest untouched.
    constexpr uint32_t kBack = Rgb(0, 0, 100);
    constexpr uint32_t kDot = Rgb(128, 128, 255);
    const int from[] = {0, 1, 3, 2, 4, 1, 5, 2};
    const int to[] = {9, 4, 4, 2, 6, 7, 5, 3};
    const uint32_t colour[] = {kInk, kInk, kDot, kInk, kInk, kInk, kInk, kDot};
    for (auto [nTop, nBottom] : {std::pair{1, 5}, {-2, 9}, {3, 3}, {0, 6}}) {
        SCOPED_TRACE(std::to_string(nTop) + ".." + std::to_string(nBottom));
        SurfaceDC spans(8, 6), lines(8, 6);
        spans.TakeDirty();
        lines.TakeDirty();
        spans.PaintColumnSpans(-1, 7, nTop, nBottom, from, to, colour, kBack);
        for (int x = -1; x < 7; ++x) {
            lines.SelectPen({SurfacePen::Solid, kBack});
            lines.MoveTo(x, nTop);
            lines.LineTo(x, nBottom);
            const int i = x + 1;
            const int a = std::max(from[i], nTop), b = std::min(to[i], nBottom);
            if (a < b) {
                lines.SelectPen({SurfacePen::Solid, colour[i]});
                lines.MoveTo(x, a);
                lines.LineTo(x, b);
            }
        }
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                ASSERT_EQ(spans.GetPixel(x, y), lines.GetPixel(x, y)) << x << "," << y;
        SurfaceRect rcSpans = spans.TakeDirty(), rcLines = lines.TakeDirty();
        ASSERT_EQ(rcSpans.IsEmpty(), rcLines.IsEmpty());
        if (!rcSpans.IsEmpty()) {
            EXPECT_EQ(std::tie(rcSpans.left, rcSpans.top, rcSpans.right, rcSpans.bottom),
                      std::tie(rcLines.left, rcLines.top, rcLines.right, rcLines.bottom));
        }
    }
}

TEST(SurfaceDC, RestoreBringsBackPenBrushAndBackgroundMode)
{
    SurfaceDC dc(10, 10);
    dc.SelectPen({SurfacePen::Solid, kInk});
    dc.SelectBrush(Rgb(9, 9, 9));
    int nSaved = dc.SaveDC();
    dc.SelectPen({SurfacePen::Dot, Rgb(1, 1, 1)});
    dc.SelectBrush(Rgb(2, 2, 2));
    dc.SetBkMode(SurfaceDC::Transparent);
    dc.SaveDC();
    dc.SelectBrush(Rgb(3, 3, 3));
    EXPECT_TRUE(dc.RestoreDC(nSaved)); // drops the inner level too
    EXPECT_FALSE(dc.RestoreDC());
    dc.PatBlt(0, 0, 1, 1);
    dc.MoveTo(5, 0);
    dc.LineTo(5, 10);
    EXPECT_EQ(dc.GetPixel(0, 0), Rgb(9, 9, 9));
    EXPECT_EQ(Inked(dc, kInk).size(), 10u); // solid again, no gaps
}

TEST(SurfaceDC, DirtyBoundsCoverWhatWasDrawnSinceLastTaken)
{
    SurfaceDC dc(50, 40);
    dc.TakeDirty();
    dc.SetPixel(3, 4, kInk);
    dc.SelectPen({SurfacePen::Solid, kInk});
    dc.MoveTo(10, 30);
    dc.LineTo(10, 20);
    SurfaceRect rc = dc.TakeDirty();
    EXPECT_EQ(rc.left, 3);
    EXPECT_EQ(rc.top, 4);
    EXPECT_EQ(rc.right, 11);
    EXPECT_EQ(rc.bottom, 31);
    EXPECT_TRUE(dc.TakeDirty().IsEmpty());
}
} // namespace
