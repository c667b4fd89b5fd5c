// SPDX-License-Identifier: MIT
#include "res/Bitmaps.h"
#include "tests/waveview/ViewFixture.h"

#include <gtest/gtest.h>

using namespace view_fixture;
using testing_support::AppRecorder;
using testing_support::TempDir;

namespace {
// The row where column x's level line ends (exclusive), or yc for a silent column.
int LevelEnd(const SurfaceDC& dc, int x, int yc)
{
    if (dc.GetPixel(x, yc) == kSilence)
        return yc;
    int nDir = dc.GetPixel(x, yc - 1) == kWave ? -1 : 1;
    int y = yc;
    while (dc.GetPixel(x, y) == kWave)
        y += nDir;
    return y;
}

// Whether the 5 x 5 bitmap nID lies on the surface with its corner at x, y (clipped part
// ignored).
bool HasBitmap(const SurfaceDC& dc, int nID, int x, int y)
{
    const uint32_t* p = Bitmaps::Load(nID);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) {
            int px = x + c, py = y + r;
            if (px < 0 || px >= dc.Width() || py < 0 || py >= dc.Height())
                continue;
            if (dc.GetPixel(px, py) != p[r * 5 + c])
                return false;
        }
    return true;
}

struct SilenceCase
{
    const char* pszName;
    int nChannels, nBits;
    int16_t nZoom;
    int nFrames;       // frames of silence written
    int nClaimedBytes; // what the header says (-1: the true size)
};

TEST(ViewDraw, SilenceShowsOneDotOnEveryCentreLine)
{
    const SilenceCase cases[] = {
        {"16-bit mono z1", 1, 16, 1, 3000, -1},
        {"16-bit mono z-2", 1, 16, -2, 3000, -1},
        {"16-bit mono z-60", 1, 16, -60, 30000, -1},
        {"8-bit mono z1", 1, 8, 1, 3000, -1},
        {"8-bit mono z-60", 1, 8, -60, 30000, -1},
        {"16-bit stereo z2", 2, 16, 2, 3000, -1},
        {"16-bit stereo z-500", 2, 16, -500, 300000, -1},
        {"8-bit stereo z1", 2, 8, 1, 3000, -1},
        {"8-bit stereo z-60", 2, 8, -60, 30000, -1},
        {"empty file", 2, 16, 1, 0, -1},
        {"header claims more", 1, 16, -2, 0, 6000},
        {"header claims more, 8-bit", 2, 8, -100, 0, 80000},
    };
    for (const SilenceCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        TempDir dir;
        std::vector<int> samples(size_t(c.nFrames) * c.nChannels, c.nBits == 8 ? 128 : 0);
        WriteWave(dir.File("s.wav"), c.nChannels, c.nBits, samples);
        if (c.nClaimedBytes >= 0) {
            std::vector<uint8_t> h =
                testing_support::Header58(44100, c.nChannels, c.nBits, uint32_t(c.nClaimedBytes));
            testing_support::WriteBytes(dir.File("s.wav"), h);
        }
        ViewRig<> rig(400, 200);
        rig.Open(dir.File("s.wav"));
        rig.doc.m_nZoom = c.nZoom;
        int nReadouts = rig.panel.nReadouts;
        rig.view.PaintAll();
        EXPECT_EQ(rig.panel.nReadouts, nReadouts + 1); // the panel is refreshed by every pass

        std::vector<int> centres =
            c.nChannels == 2 ? std::vector<int>{50, 150} : std::vector<int>{100};
        for (int x = 0; x < 400; ++x) {
            for (int y = 5; y < 195; ++y) {
                bool bCentre = std::find(centres.begin(), centres.end(), y) != centres.end();
                ASSERT_EQ(rig.Pixel(x, y), bCentre ? kSilence : kBack) << x << "," << y;
            }
        }
    }
}

TEST(ViewDraw, FullScaleSampleAtZoomOneAndScaleOne)
{
    struct
    {
        int nBits, nSample;
        int nEnd; // end row of the line relative to the centre
    } cases[] = {{16, 32767, -129}, {16, -32768, 129}, {8, 255, -128}, {8, 0, 129}, {16, 508, -2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nSample);
        TempDir dir;
        std::vector<int> samples(100, c.nBits == 8 ? 128 : 0);
        samples[0] = c.nSample;
        WriteWave(dir.File("a.wav"), 1, c.nBits, samples);
        ViewRig<> rig(400, 300);
        rig.Open(dir.File("a.wav"));
        ASSERT_EQ(rig.doc.m_dYScale, 1.0); // mono starts at 1.0
        rig.view.PaintAll();
        EXPECT_EQ(LevelEnd(rig.host.surface, 0, 150), 150 + c.nEnd);
        EXPECT_EQ(rig.Pixel(0, 150 + c.nEnd), kBack);
        EXPECT_EQ(rig.Pixel(1, 150), kSilence);
    }
}

TEST(ViewDraw, ZoomInRepeatsFramesAndZoomOutTakesTheMean)
{
    TempDir dir;
    WriteWave(dir.File("a.wav"), 1, 16, {10000, -2000, 6000, -10000, 0, 0, 0, 0});
    struct
    {
        int16_t nZoom;
        std::vector<int> ends; // relative end rows of columns 0..
    } cases[] = {
        {2, {-39, -39, 7, 7, -23, -23, 39, 39}},
        {3, {-39, -39, -39, 7, 7, 7}},
        {-2, {-15, 7, 0}}, // (-(10000 - 2000) / 2) / 2 = -2000; (4000 / 2) / 2 = 1000
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nZoom);
        ViewRig<> rig(100, 300);
        rig.Open(dir.File("a.wav"));
        rig.doc.m_nZoom = c.nZoom;
        rig.view.PaintAll();
        for (size_t x = 0; x < c.ends.size(); ++x)
            EXPECT_EQ(LevelEnd(rig.host.surface, int(x), 150), 150 + c.ends[x]) << "column " << x;
    }
}

TEST(ViewDraw, LevelDisplayDownToMinus50AndPeakDisplayFromMinus60)
{
    TempDir dir;
    std::vector<int> samples(60 * 400);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = i % 2 ? -20000 : 20000;
    WriteWave(dir.File("a.wav"), 1, 16, samples);
    for (int16_t z : {int16_t(-50), int16_t(-60)}) {
        SCOPED_TRACE(z);
        ViewRig<> rig(300, 300);
        rig.Open(dir.File("a.wav"));
        rig.doc.m_nZoom = z;
        rig.view.PaintAll();
        for (int x = 0; x < 300; x += 37) {
            if (z == -50) {
                EXPECT_EQ(rig.Pixel(x, 150), kSilence); // the mean of a balanced signal
                continue;
            }
            // mean magnitude 10000 -> 78 rows either side; peak 10000 -> k = 2
            EXPECT_EQ(rig.Pixel(x, 150), kWave);
            EXPECT_EQ(rig.Pixel(x, 150 - 77), kWave);
            EXPECT_EQ(rig.Pixel(x, 150 + 77), kWave);
            EXPECT_EQ(rig.Pixel(x, 150 - 78), Rgb(192, 192, 0));
            EXPECT_EQ(rig.Pixel(x, 150 + 78), Rgb(192, 192, 0));
            EXPECT_EQ(rig.Pixel(x, 150 - 79), kBack);
        }
    }
}

TEST(ViewDraw, PeakDotsTakeTheirColourFromThePeak)
{
    struct
    {
        int nSample;
        uint32_t crDot; // 0: no dots
    } cases[] = {
        {2000, Rgb(0, 128, 192)},     {10000, Rgb(0, 192, 0)},
        {18000, Rgb(192, 192, 0)},    {24574, Rgb(192, 192, 0)},
        {24576, Rgb(255, 96, 96)},    {32510, Rgb(255, 96, 96)},
        {32512, Rgb(255, 255, 255)},  {32767, Rgb(255, 255, 255)},
        {-32767, Rgb(255, 255, 255)}, {-32768, 0},
    };
    // Column k holds 60 frames of the sample of case k; at z = -60 mean and peak are equal.
    TempDir dir;
    std::vector<int> samples;
    for (const auto& c : cases)
        samples.insert(samples.end(), 60, c.nSample);
    samples.resize(60 * 200, 0);
    WriteWave(dir.File("a.wav"), 1, 16, samples);
    ViewRig<> rig(100, 300);
    rig.Open(dir.File("a.wav"));
    rig.doc.m_nZoom = -60;
    rig.doc.m_dYScale = 0.5;
    rig.view.PaintAll();
    for (size_t x = 0; x < std::size(cases); ++x) {
        SCOPED_TRACE(cases[x].nSample);
        int nPeak = std::abs(cases[x].nSample) / 2;
        int p = int(nPeak * 0.5) / 127;
        uint32_t crWant = cases[x].crDot ? cases[x].crDot : kBack;
        EXPECT_EQ(rig.Pixel(int(x), 150 + p), crWant);
        EXPECT_EQ(rig.Pixel(int(x), 150 - p), crWant);
        EXPECT_EQ(rig.Pixel(int(x), 150 + p - 1), kWave);
    }
}

struct MarkerCase
{
    uint8_t nActive;
    uint32_t crLeft, crRight;
    int nLeftBitmap, nRightBitmap;
};

TEST(ViewDraw, MarkerStripSelectionBarHandlesAndDottedLines)
{
    const MarkerCase cases[] = {
        {1, kRed, Rgb(192, 192, 0), Bitmaps::kLeftHandleActive, Bitmaps::kRightHandle},
        {2, Rgb(0, 192, 0), kRed, Bitmaps::kLeftHandle, Bitmaps::kRightHandleActive},
        {255, Rgb(0, 192, 0), Rgb(192, 192, 0), Bitmaps::kLeftHandle, Bitmaps::kRightHandle},
    };
    TempDir dir;
    WriteWave(dir.File("s.wav"), 2, 16, std::vector<int>(2 * 3000, 0));
    for (const MarkerCase& c : cases) {
        SCOPED_TRACE(int(c.nActive));
        ViewRig<> rig(400, 200);
        rig.Open(dir.File("s.wav"));
        rig.doc.m_nDisplayStart = 50;
        rig.doc.m_nLeft = 150;  // column 100
        rig.doc.m_nRight = 250; // column 200
        rig.doc.m_nActiveMarker = c.nActive;
        // A stale strip and gap show that the markers repaint them.
        rig.host.surface.SelectBrush(Rgb(1, 1, 1));
        rig.host.surface.PatBlt(0, 0, 400, 200);
        rig.view.Redraw();
        const SurfaceDC& dc = rig.host.surface;
        for (int y = 0; y < 5; ++y) {
            EXPECT_EQ(dc.GetPixel(0, y), kBack);
            EXPECT_EQ(dc.GetPixel(99, y), kBack);
            EXPECT_EQ(dc.GetPixel(150, y), kSilence); // the selection bar
            EXPECT_EQ(dc.GetPixel(201, y), kBack);
            EXPECT_EQ(dc.GetPixel(399, y), kBack);
        }
        EXPECT_TRUE(HasBitmap(dc, c.nLeftBitmap, 100, 0));
        EXPECT_TRUE(HasBitmap(dc, c.nRightBitmap, 196, 0));
        for (int y = 98; y < 102; ++y)
            EXPECT_EQ(dc.GetPixel(20, y), kBack); // the gap between the channels
        // Dotted from row 5 to H - 5, three on and three off; the gaps show what lies below.
        for (int y = 5; y < 195; ++y) {
            bool bOn = (y - 5) % 6 < 3;
            bool bCentre = y == 50 || y == 150;
            uint32_t crBelow = bCentre ? kSilence : kBack;
            ASSERT_EQ(dc.GetPixel(100, y), bOn ? c.crLeft : crBelow) << "left, row " << y;
            ASSERT_EQ(dc.GetPixel(200, y), bOn ? c.crRight : crBelow) << "right, row " << y;
        }
        EXPECT_EQ(dc.GetPixel(100, 195), kGray);
    }
}

TEST(ViewDraw, HandlesOfCloseMarkersNeverOverlap)
{
    TempDir dir;
    WriteWave(dir.File("s.wav"), 1, 16, std::vector<int>(3000, 0));
    ViewRig<> rig(400, 200);
    rig.Open(dir.File("s.wav"));
    rig.doc.m_nLeft = 100;
    rig.doc.m_nRight = 103;
    rig.doc.m_nActiveMarker = 2;
    rig.view.PaintAll();
    const SurfaceDC& dc = rig.host.surface;
    EXPECT_TRUE(HasBitmap(dc, Bitmaps::kLeftHandle, 100, 0));
    EXPECT_TRUE(HasBitmap(dc, Bitmaps::kRightHandleActive, 106, 0));
    EXPECT_EQ(dc.GetPixel(103, 5), kRed); // the line stays at the marker
    EXPECT_EQ(dc.GetPixel(111, 0), kBack);
}

TEST(ViewDraw, SelectionOutsideTheViewLeavesPlainOrFullStrip)
{
    TempDir dir;
    WriteWave(dir.File("s.wav"), 1, 16, std::vector<int>(5000, 0));
    struct
    {
        int nLeft, nRight;
        uint32_t crStrip;
    } cases[] = {{10, 20, kBack}, {3000, 3100, kBack}, {10, 4000, kSilence}};
    for (const auto& c : cases) {
        ViewRig<> rig(400, 200);
        rig.Open(dir.File("s.wav"));
        rig.doc.m_nDisplayStart = 1000;
        rig.doc.m_nLeft = c.nLeft;
        rig.doc.m_nRight = c.nRight;
        rig.doc.m_nActiveMarker = 1;
        rig.view.PaintAll();
        for (int x = 0; x < 400; ++x)
            for (int y = 0; y < 5; ++y)
                ASSERT_EQ(rig.Pixel(x, y), c.crStrip) << c.nLeft << " at " << x << "," << y;
    }
}

TEST(ViewDraw, PlayCursorAndItsPagingDuringPlayback)
{
    struct
    {
        const char* pszName;
        bool bSync;
        int nMode;
        int nColumn;     // play position's column with S = 1000, z = 1, W = 400
        int nStartAfter; // -1: unchanged
        int nCursorAt;   // column of the cursor afterwards, -100: not visible
    } cases[] = {
        {"inside", true, 1, 50, -1, 50},
        {"left of the view", true, 1, -3, -1, -3},
        {"at the right edge", true, 1, 400, -1, 400},
        {"one beyond, playing", true, 1, 401, 1401, 0},
        {"one beyond, recording", true, 2, 401, 1401, 0},
        {"one beyond, idle", true, 0, 401, -1, -100},
        {"one beyond, box unchecked", false, 1, 401, -1, -100},
        {"near the edge, unchecked", false, 1, 398, -1, 398},
    };
    TempDir dir;
    WriteWave(dir.File("s.wav"), 1, 16, std::vector<int>(5000, 0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        ViewRig<> rig(400, 200);
        rig.Open(dir.File("s.wav"));
        rig.view.PaintAll();
        rig.doc.m_nDisplayStart = 1000;
        rig.panel.bSync = c.bSync;
        rig.panel.nMode = c.nMode;
        rig.doc.m_nPlayPos = 1000 + c.nColumn;
        rig.view.DrawPlayCursor(rig.doc.m_nPlayPos);
        EXPECT_EQ(rig.doc.m_nDisplayStart, c.nStartAfter < 0 ? 1000 : c.nStartAfter);
        const SurfaceDC& dc = rig.host.surface;
        if (c.nCursorAt != -100) {
            EXPECT_TRUE(HasBitmap(dc, Bitmaps::kPlayCursor, c.nCursorAt, 195));
        }
        for (int x = 0; x < 400; ++x) {
            if (c.nCursorAt != -100 && x >= c.nCursorAt && x < c.nCursorAt + 5)
                continue;
            for (int y = 195; y < 200; ++y)
                ASSERT_EQ(dc.GetPixel(x, y), kGray) << x << "," << y;
        }
    }
}

TEST(ViewDraw, ChannelBuffersGrowForWideZoomOutAndTheOldPairGoesAfterThePass)
{
    TempDir dir;
    WriteSparseWave(dir.File("a.wav"), 2, 16, 4LL * 1000 * 500 + 400);
    ViewRig<> rig(1000, 200);
    rig.Open(dir.File("a.wav"));
    rig.doc.m_nZoom = -500;
    rig.view.Redraw();
    EXPECT_EQ(rig.view.m_nChannelCapacity, 500000);
    EXPECT_EQ(rig.view.m_pOldChannel1, nullptr);
    EXPECT_EQ(rig.view.m_pOldChannel2, nullptr);
    EXPECT_EQ(rig.Pixel(999, 50), kSilence);
}

class FailingView : public CKelvoraView
{
public:
    using CKelvoraView::CKelvoraView;
    bool bFailLarge = false;

protected:
    void* Allocate(size_t nBytes) override
    {
        return bFailLarge && nBytes >= 500000 ? nullptr : CKelvoraView::Allocate(nBytes);
    }
};

TEST(ViewDraw, FailedGrowthShowsOneMessageAndKeepsTheOldColumns)
{
    AppRecorder app;
    TempDir dir;
    std::vector<int> samples(600 * 500 + 1000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int((i / 300) % 50) * 500;
    WriteWave(dir.File("a.wav"), 1, 16, samples);
    ViewRig<FailingView> rig(600, 200);
    rig.Open(dir.File("a.wav"));
    rig.doc.m_nZoom = -300; // 180000 frames: no growth
    rig.view.PaintAll();
    std::vector<uint32_t> before(rig.host.surface.Bits(), rig.host.surface.Bits() + 600 * 200);
    ASSERT_NE(LevelEnd(rig.host.surface, 10, 100), 100);

    rig.view.bFailLarge = true;
    rig.doc.m_nZoom = -500; // 300000 frames: the buffers must grow
    rig.view.Redraw();
    rig.view.Redraw();
    ASSERT_EQ(app.boxes.shown.size(), 1u);
    EXPECT_EQ(app.boxes.shown[0].strText, "メモリ不足です");
    EXPECT_EQ(app.boxes.shown[0].strCaption, "エラー");
    EXPECT_EQ(rig.view.m_nChannelCapacity, 200000);
    std::vector<uint32_t> after(rig.host.surface.Bits(), rig.host.surface.Bits() + 600 * 200);
    EXPECT_EQ(before, after);

    // Once memory is there again, the next change of the keys fills the columns.
    rig.view.bFailLarge = false;
    rig.doc.m_nDisplayStart = 1;
    rig.view.Redraw();
    EXPECT_EQ(rig.view.m_nChannelCapacity, 300000);
    EXPECT_EQ(app.boxes.shown.size(), 1u);
}

TEST(ViewDraw, ClearMarkerStripRepaintsStripAndGap)
{
    TempDir dir;
    WriteWave(dir.File("s.wav"), 2, 16, std::vector<int>(2 * 3000, 0));
    ViewRig<> rig(400, 200);
    rig.Open(dir.File("s.wav"));
    rig.doc.m_nLeft = 10;
    rig.doc.m_nRight = 300;
    rig.view.PaintAll();
    rig.doc.m_nLeft = rig.doc.m_nRight = -1;
    rig.view.ClearMarkerStrip();
    for (int x = 0; x < 400; ++x) {
        for (int y = 0; y < 5; ++y)
            ASSERT_EQ(rig.Pixel(x, y), kBack);
        for (int y = 98; y < 102; ++y)
            ASSERT_EQ(rig.Pixel(x, y), kBack);
    }
}
} // namespace

namespace {
TEST(ViewDraw, MarkerMoveRedrawsOnlyTheColumnsAroundTheOldMarkers)
{
    TempDir dir;
    WriteWave(dir.File("s.wav"), 1, 16, std::vector<int>(3000, 0));
    ViewRig<> rig(400, 200);
    rig.Open(dir.File("s.wav"));
    rig.view.OnLButtonDown(100); // Left 100, Right 110
    rig.view.OnButtonUp();
    rig.view.OnRButtonDown(110);
    // Marks in columns the move must not touch, and in one it must.
    const uint32_t crMark = Rgb(7, 7, 7);
    for (int x : {50, 96, 114, 300})
        rig.host.surface.SetPixel(x, 150, crMark);
    rig.host.surface.SetPixel(108, 150, crMark);
    rig.view.OnMouseMove(250);
    EXPECT_EQ(rig.doc.m_nRight, 250);
    for (int x : {50, 96, 114, 300})
        EXPECT_EQ(rig.Pixel(x, 150), crMark) << x;
    EXPECT_EQ(rig.Pixel(108, 150), kBack); // within three columns of the old Right line
    EXPECT_EQ(rig.Pixel(110, 5), kBack);   // the old line is gone
    EXPECT_EQ(rig.Pixel(250, 5), kRed);    // and drawn at its new place
}

TEST(ViewDraw, DocumentRefreshAfterAnEditShowsTheNewSamples)
{
    TempDir dir;
    WriteWave(dir.File("s.wav"), 1, 16, std::vector<int>(3000, 0));
    ViewRig<> rig(400, 300);
    rig.Open(dir.File("s.wav"));
    rig.view.PaintAll();
    ASSERT_EQ(rig.Pixel(20, 150), kSilence);
    int16_t loud[10];
    std::fill(std::begin(loud), std::end(loud), int16_t(25400)); // level -12700: 100 rows up
    ASSERT_TRUE(rig.doc.m_wave.WriteData(loud, 20 * 2, sizeof(loud)));
    rig.doc.RefreshAfterEdit(false);
    EXPECT_EQ(LevelEnd(rig.host.surface, 20, 150), 50);
    EXPECT_EQ(LevelEnd(rig.host.surface, 29, 150), 50);
    EXPECT_EQ(rig.Pixel(30, 150), kSilence);
}
} // namespace

namespace {
TEST(ViewDraw, StereoChannelsLandInTheirOwnBands)
{
    struct
    {
        int nBits;
        int nFirst, nSecond;       // the frame's two samples, first channel first
        int nEndFirst, nEndSecond; // where their lines end, relative to each centre
    } cases[] = {
        {16, 32767, -32768, -129, 129},
        {16, -5080, 2540, 20, -10},
        {8, 255, 0, -128, 129},
        {8, 118, 138, 10, -10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nFirst);
        TempDir dir;
        std::vector<int> samples(2 * 50, c.nBits == 8 ? 128 : 0);
        samples[0] = c.nFirst;
        samples[1] = c.nSecond;
        WriteWave(dir.File("a.wav"), 2, c.nBits, samples);
        ViewRig<> rig(100, 600);
        rig.Open(dir.File("a.wav"));
        rig.doc.m_dYScale = 1.0;
        rig.view.PaintAll();
        EXPECT_EQ(LevelEnd(rig.host.surface, 0, 150), 150 + c.nEndFirst);
        EXPECT_EQ(LevelEnd(rig.host.surface, 0, 450), 450 + c.nEndSecond);
        EXPECT_EQ(rig.Pixel(1, 150), kSilence);
        EXPECT_EQ(rig.Pixel(1, 450), kSilence);
    }
}
} // namespace
