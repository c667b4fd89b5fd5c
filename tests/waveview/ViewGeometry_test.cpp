// SPDX-License-Identifier: MIT
#include "tests/waveview/ViewFixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace view_fixture;
using testing_support::TempDir;

namespace {
// One zoom level with the values expected from it, worked out from S = 12345, the display start
// the test sets. A positive zoom counts columns per frame and a negative one frames per column, so
// zoom 3 shows 800 / 3 = 266 whole frames and zoom -60 shows 800 * 60 = 48000.
struct ZoomCase
{
    int16_t nZoom;
    int nVisible; // V for 800 columns
    double dCpf;
    int64_t nColFwd;    // integer form of S + 1001
    // The fraction is dropped toward zero on both sides of S: at zoom -2, -1001 / 2 gives -500,
    // not -501.
    int64_t nColBack;   // integer form of S - 1001
    int64_t nCpfFwd;    // double form of S + 1001
    int nFrameAt7;      // frame under column 7
    // Rounds down, unlike the columns above: at zoom 3, -7 / 3 = -2.33 is taken as -3, which gives
    // 12345 - 3 = 12342. Rounding toward zero would give 12343.
    int nFrameAtMinus7; // frame under column -7 (a drag left of the window)
};

class ZoomGeometry : public testing::TestWithParam<ZoomCase>
{
};

TEST_P(ZoomGeometry, FramesColumnsAndLimits)
{
    const ZoomCase& c = GetParam();
    TempDir dir;
    WriteSparseWave(dir.File("a.wav"), 1, 16, 2000000); // F = 1000000
    ViewRig<> rig(800, 300);
    rig.Open(dir.File("a.wav"));
    rig.doc.m_nZoom = c.nZoom;
    rig.doc.m_nDisplayStart = 12345;

    EXPECT_EQ(rig.view.FramesVisible(800), c.nVisible);
    EXPECT_EQ(rig.view.MaxDisplayStart(), 1000000 - c.nVisible);
    EXPECT_DOUBLE_EQ(CKelvoraView::ColumnsPerFrame(c.nZoom), c.dCpf);
    EXPECT_EQ(rig.view.ColumnOf(12345 + 1001), c.nColFwd);
    EXPECT_EQ(rig.view.ColumnOf(12345 - 1001), c.nColBack);
    EXPECT_EQ(rig.view.ColumnOfCpf(12345 + 1001), c.nCpfFwd);
    EXPECT_EQ(rig.view.FrameAt(7), c.nFrameAt7);
    EXPECT_EQ(rig.view.FrameAt(-7), c.nFrameAtMinus7);

    // E: the End action and a thumb dragged to the right end stop one frame short of M.
    rig.view.OnHScroll(7, 0);
    EXPECT_EQ(rig.doc.m_nDisplayStart, 1000000 - c.nVisible - 1);
}

INSTANTIATE_TEST_SUITE_P(Zooms, ZoomGeometry,
                         testing::Values(ZoomCase{3, 266, 3.0, 3003, -3003, 3003, 12347, 12342},
                                         ZoomCase{2, 400, 2.0, 2002, -2002, 2002, 12348, 12341},
                                         ZoomCase{1, 800, 1.0, 1001, -1001, 1001, 12352, 12338},
                                         ZoomCase{-2, 1600, 0.5, 500, -500, 500, 12359, 12331},
                                         ZoomCase{-60, 48000, 1.0 / 60, 16, -16, 16, 12765, 11925},
                                         ZoomCase{-500, 400000, 1.0 / 500, 2, -2, 2, 15845, 8845}),
                         [](const testing::TestParamInfo<ZoomCase>& c) {
                             // GoogleTest names take no minus sign, so the sign becomes a word:
                             // -60 is named out60 and 3 is named in3.
                             int z = c.param.nZoom;
                             return z < 0 ? "out" + std::to_string(-z) : "in" + std::to_string(z);
                         });

TEST(ViewGeometry, ProductsPastThirtyTwoBitsStayExact)
{
    // 8-bit mono just under 2 GiB: frame x zoom at the end passes 2^31.
    TempDir dir;
    // At one byte per frame this is the frame count too. It lies 100 below the largest 32-bit int,
    // so the selection ends still fit their int casts, while 3 * nBytes = 6442450641 needs 64
    // bits.
    const int64_t nBytes = 2147483547;
    WriteSparseWave(dir.File("big.wav"), 1, 8, nBytes);
    ViewRig<> rig(800, 300);
    rig.Open(dir.File("big.wav"));
    rig.doc.m_nZoom = 3;
    EXPECT_EQ(rig.view.ColumnOf(nBytes), 3 * nBytes);
    EXPECT_EQ(rig.view.ColumnOfCpf(nBytes), 3 * nBytes);

    // A selection far right of the window leaves a plain strip; one at the end shows when the
    // view is there.
    rig.doc.m_nLeft = int(nBytes - 20);
    rig.doc.m_nRight = int(nBytes);
    rig.doc.m_nActiveMarker = 1;
    rig.view.Redraw();
    for (int x = 0; x < 800; x += 7)
        ASSERT_EQ(rig.Pixel(x, 2), kBack) << x;
    rig.view.OnHScroll(7, 0);
    // The scroll to the end leaves the start at F - 266 - 1, so the selection begins 267 - 20 =
    // 247 frames into the window, at column 741. Both bounds are asserted first because xL is then
    // used as a pixel position.
    int64_t xL = 3 * (nBytes - 20 - rig.doc.m_nDisplayStart);
    ASSERT_GT(xL, 0);
    ASSERT_LT(xL, 800);
    EXPECT_EQ(rig.Pixel(int(xL), 0), Rgb(255, 0, 0)); // the active Left handle's field
}

// A tebibyte of CD-quality stereo, 2^38 frames, in a window 800 columns wide: the scroll bar's
// 30001 positions reach the end as for a small file, every thumb position lands where the
// proportional rule puts it, and the line, page and key steps move exactly as many frames as
// anywhere else. The document holds no file: its columns read as silence.
TEST(ViewGeometry, ScrollBarCoversATebibyteFileStepByStep)
{
    ViewRig<> rig(800, 300);
    rig.doc.m_nChannels = 2;
    rig.doc.m_nBitsPerSample = 16;
    rig.doc.m_nDataLength = int64_t(1) << 40;
    const int64_t F = int64_t(1) << 38, V = 800, E = F - V - 1;
    rig.view.OnInitialUpdate();
    ASSERT_EQ(rig.view.FrameCount(), F);
    ASSERT_EQ(rig.host.nScrollMax, 30000);

    // The thumb at its right end: the End action, the last frames in view.
    rig.view.OnHScroll(ScrollCode::ThumbPosition, 30000);
    EXPECT_EQ(rig.doc.m_nDisplayStart, E);
    EXPECT_EQ(rig.view.FrameAt(799), F - 2);
    EXPECT_EQ(rig.host.nScrollPos, 29999);
    // Line and page steps from there, exact at 2^38.
    rig.view.OnHScroll(ScrollCode::LineLeft, 0);
    EXPECT_EQ(rig.doc.m_nDisplayStart, E - 50);
    rig.view.OnHScroll(ScrollCode::LineRight, 0);
    EXPECT_EQ(rig.doc.m_nDisplayStart, E);
    rig.view.OnHScroll(ScrollCode::PageLeft, 0);
    EXPECT_EQ(rig.doc.m_nDisplayStart, E - (F - V) / 100);
    rig.view.OnHScroll(ScrollCode::Right, 0);
    EXPECT_EQ(rig.doc.m_nDisplayStart, E);
    // A click far along takes the very frame under the column.
    rig.view.OnLButtonDown(400);
    EXPECT_EQ(rig.doc.m_nLeft, E + 400);
    EXPECT_EQ(rig.doc.m_nRight, E + 410);

    for (unsigned p : {1u, 12345u, 29999u}) {
        SCOPED_TRACE(p);
        rig.view.OnHScroll(ScrollCode::ThumbTrack, p);
        const int64_t S = int64_t(std::trunc(double(p) * (double(F - V) / 30000.0)));
        EXPECT_EQ(rig.doc.m_nDisplayStart, S);
        // As for any file, the bar shows S rounded down: one position short.
        EXPECT_EQ(rig.host.nScrollPos, int(p) - 1);
    }

    // Zoomed out to 500 frames a column, a line is 50 columns.
    rig.doc.SetZoom(-500);
    rig.doc.m_nDisplayStart = F / 2;
    rig.view.OnHScroll(ScrollCode::LineRight, 0);
    EXPECT_EQ(rig.doc.m_nDisplayStart, F / 2 + 25000);
    // The whole file fits in the columns at the finest coarse zoom that holds it.
    rig.view.ShowWholeFile();
    EXPECT_EQ(rig.doc.m_nDisplayStart, 0);
    EXPECT_GE(rig.view.FramesVisible(800), F);
    EXPECT_LT(rig.view.FramesVisible(800), F + 800 * WaveSummary::kBucketFrames);
}

// The range is a size divided by 500 and capped at 30000. Opening uses the data bytes and an edit
// uses the frames: 40000000 bytes give 80000, cut to 30000, while their 10000000 frames give
// 20000. In 8-bit mono the two sizes are equal, so the range stays at 12000.
TEST(ViewGeometry, ScrollRangeFromBytesAtFirstUpdateAndFromFramesAfterAnEdit)
{
    struct
    {
        int nChannels, nBits;
        int64_t nBytes;
        int nFirst, nAfterEdit;
    } cases[] = {
        {2, 16, 40000000, 30000, 20000}, // 10000000 frames
        {1, 16, 800, 1, 0},              // fewer than 500 frames
        {1, 8, 6000000, 12000, 12000},
        {2, 8, 200000000, 30000, 30000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nBytes);
        TempDir dir;
        WriteSparseWave(dir.File("a.wav"), c.nChannels, c.nBits, c.nBytes);
        ViewRig<> rig(800, 300);
        rig.Open(dir.File("a.wav"));
        EXPECT_EQ(rig.host.nScrollMax, c.nFirst);
        EXPECT_EQ(rig.view.m_nScrollMax, c.nFirst);
        // The data has not changed, so a different range here can come only from counting frames
        // instead of bytes.
        rig.doc.RefreshAfterEdit(false);
        EXPECT_EQ(rig.host.nScrollMax, c.nAfterEdit);
        // 400 frames / 500 gives a range of 0, which leaves 0 as the only valid position for the
        // bar.
        if (c.nAfterEdit == 0) {
            EXPECT_EQ(rig.host.nScrollPos, 0);
        }
    }
}

// One scroll code with the start it must lead to. Codes 0 and 1 step 50 columns, codes 2 and 3 a
// hundredth of F - V, codes 4, 5 and 9 go to nPos, 6 and 7 to the ends, and 8 leaves the start
// alone. At zoom -100 a line is thus 5000 frames and a page 920000 / 100 = 9200.
struct ScrollCase
{
    int16_t nZoom;
    int nCode;
    unsigned nPos;
    int nStartBefore, nStartAfter;
    // The bar is set from the new start, not from nPos, and both conversions drop the fraction.
    // Dragging to position 1 gives frame 249, and 249 / 249.8 puts the bar back at 0.
    int nBarAfter; // -1: not checked
};

class ScrollCodes : public testing::TestWithParam<ScrollCase>
{
};

TEST_P(ScrollCodes, MoveTheDisplayStart)
{
    // F = 1000000, W = 800; at z = 1 F - V = 999200 and R = 2000000 / 500 = 4000, so one
    // position stands for 249.8 frames.
    const ScrollCase& c = GetParam();
    TempDir dir;
    WriteSparseWave(dir.File("a.wav"), 1, 16, 2000000);
    ViewRig<> rig(800, 300);
    rig.Open(dir.File("a.wav"));
    rig.doc.m_nZoom = c.nZoom;
    rig.doc.m_nDisplayStart = c.nStartBefore;
    // Drops what was recorded before the scroll, so that the last check sees only drawing caused
    // by this code.
    rig.host.shown.clear();
    rig.view.OnHScroll(c.nCode, c.nPos);
    EXPECT_EQ(rig.doc.m_nDisplayStart, c.nStartAfter);
    if (c.nBarAfter >= 0) {
        EXPECT_EQ(rig.host.nScrollPos, c.nBarAfter);
    }
    EXPECT_FALSE(rig.host.shown.empty()); // the view is drawn again after every code
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ScrollCodes,
    testing::Values(
        ScrollCase{1, 0, 0, 1000, 950, 3}, ScrollCase{1, 0, 0, 0, 0, 0},
        ScrollCase{1, 0, 0, 20, 0, 0}, ScrollCase{1, 1, 0, 1000, 1050, 4},
        ScrollCase{1, 1, 0, 999180, 999199, 3999}, ScrollCase{1, 1, 0, 999199, 999199, -1},
        ScrollCase{1, 2, 0, 50000, 40008, -1}, ScrollCase{1, 3, 0, 50000, 59992, -1},
        ScrollCase{1, 2, 0, 5000, 0, 0}, ScrollCase{1, 4, 2000, 0, 499600, 2000},
        ScrollCase{1, 5, 1, 0, 249, 0}, ScrollCase{1, 9, 3, 0, 749, 2},
        ScrollCase{1, 4, 4000, 0, 999199, 3999}, ScrollCase{1, 5, 4000, 7, 999199, -1},
        ScrollCase{1, 6, 0, 5000, 0, 0}, ScrollCase{1, 7, 0, 5000, 999199, 3999},
        ScrollCase{1, 8, 0, 5000, 5000, 20}, ScrollCase{-100, 0, 0, 100000, 95000, -1},
        ScrollCase{-100, 1, 0, 100000, 105000, -1}, ScrollCase{-100, 2, 0, 100000, 90800, -1},
        ScrollCase{-100, 3, 0, 100000, 109200, -1}, ScrollCase{-100, 5, 1000, 0, 230000, 1000}));

TEST(ScrollCodes, FileThatFillsTheWindowScrollsBackToZeroAndShorterFileIgnoresThem)
{
    TempDir dir;
    WriteSparseWave(dir.File("fits.wav"), 1, 16, 1600); // F = V = 800: E = -1
    ViewRig<> rig(800, 300);
    rig.Open(dir.File("fits.wav"));
    // A line forward is cut to E = -1, and the lower limit of 0 must then win, or the start would
    // be negative.
    rig.view.OnHScroll(1, 0);
    EXPECT_EQ(rig.doc.m_nDisplayStart, 0);

    WriteSparseWave(dir.File("short.wav"), 1, 16, 1400); // F = 700 < V
    ViewRig<> rig2(800, 300);
    rig2.Open(dir.File("short.wav"));
    // A start other than 0 makes a code that resets it visible, as well as one that moves it.
    rig2.doc.m_nDisplayStart = 5;
    rig2.host.shown.clear();
    for (int nCode : {0, 1, 3, 4, 7}) {
        rig2.view.OnHScroll(nCode, 1);
        EXPECT_EQ(rig2.doc.m_nDisplayStart, 5);
    }
    EXPECT_TRUE(rig2.host.shown.empty());
}

TEST(ViewGeometry, FirstUpdateWithoutFileDoesNothing)
{
    // No file is opened. The 77 and the host's initial -1 are marker values that would change if
    // the first update reset the start or set a scroll range.
    ViewRig<> rig(800, 300);
    rig.doc.m_nDisplayStart = 77;
    rig.view.OnInitialUpdate();
    rig.view.Redraw();
    EXPECT_EQ(rig.doc.m_nDisplayStart, 77);
    EXPECT_EQ(rig.host.nInvalidations, 0);
    EXPECT_EQ(rig.host.nScrollMax, -1);
}
} // namespace
