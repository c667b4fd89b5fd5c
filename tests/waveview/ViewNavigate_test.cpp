// SPDX-License-Identifier: MIT
#include "tests/waveview/ViewFixture.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace view_fixture;
using testing_support::TempDir;

namespace {
// A panel with an X slider that works as the real one does: its position sets the document's
// zoom, and any position but the coarsest ends a coarse zoom.
class SliderPanel : public FakePanel
{
public:
    int ZoomStep() const override { return nPos; }
    void SetZoomStep(int n) override
    {
        nPos = n;
        pDoc->m_nZoom = kZoomSteps[size_t(n)];
        if (n != 0)
            pDoc->m_nCoarseZoom = 0;
    }
    void OnPlay() override { ++nPlays; }
    void OnStop() override { ++nStops; }
    CKelvoraDoc* pDoc = nullptr;
    int nPos = 31;
    int nPlays = 0, nStops = 0;
};

struct NavRig : ViewRig<>
{
    NavRig(int nWidth = 100) : ViewRig<>(nWidth, 120)
    {
        doc.RemoveView(&view);
        doc.RemoveView(&scale);
        doc.RemoveView(&panel);
        slider.pDoc = &doc;
        doc.AddView(&slider);
        doc.AddView(&scale);
        doc.AddView(&view);
    }
    ~NavRig() { doc.RemoveView(&slider); }
    // A stereo 16-bit file whose loudness steps every 1000 frames, its summary built.
    void OpenLoud(int nFrames)
    {
        std::vector<int> data;
        for (int i = 0; i < nFrames; ++i) {
            int a = (i / 1000 % 37) * 800 + (i % 7) * 3;
            data.push_back(i % 2 ? a : -a);
            data.push_back(a / 2);
        }
        WriteWave(dir.File("a.wav"), 2, 16, data);
        doc.OnOpenDocument(dir.File("a.wav"));
        doc.OpenPendingWave();
        doc.StartSummary();
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!doc.m_summary.IsComplete() && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
        ASSERT_TRUE(doc.m_summary.IsComplete());
        samples = data;
    }
    void SetZoom(int z)
    {
        doc.m_nCoarseZoom = z < -500 ? -z : 0;
        slider.nPos = 0;
        for (size_t i = 0; i < kZoomSteps.size(); ++i)
            if (kZoomSteps[i] == std::max(z, -500))
                slider.nPos = int(i);
        doc.m_nZoom = kZoomSteps[size_t(slider.nPos)];
    }

    TempDir dir;
    SliderPanel slider;
    std::vector<int> samples;
};

TEST(CoarseZoom, WholeFileFitsAndColumnsShowThePeaksOfTheirFrames)
{
    NavRig rig(100);
    rig.OpenLoud(300000);
    rig.view.ShowWholeFile();
    // 3000 frames per column rounded up to whole buckets.
    EXPECT_EQ(rig.doc.ViewZoom(), -3072);
    EXPECT_EQ(rig.slider.nPos, 0);
    EXPECT_EQ(rig.doc.m_nDisplayStart, 0);
    EXPECT_GE(rig.view.FramesVisible(100), 300000);
    for (int x = 0; x < 100; ++x) {
        int nMax = 0;
        for (int f = x * 3072; f < std::min((x + 1) * 3072, 300000); ++f)
            nMax = std::max(nMax, std::abs(rig.samples[size_t(f) * 2]));
        ASSERT_EQ(rig.view.m_cache.pCh1Peak[x], nMax / 128 * 64) << "column " << x;
    }
}

struct ZoomCase
{
    const char* pszName;
    int nFrom, nNotches, nTo;
};

// Ctrl+wheel walks the slider's steps and goes on past the coarsest in doublings of 512 frames,
// until the file (300000 frames, 100 columns) fits.
const ZoomCase kZoomCases[] = {
    {"InFromOne", 1, 1, 2},
    {"InAtTheFinestStays", 3, 2, 3},
    {"OutFromOne", 1, -1, -2},
    {"OutPastTheSlider", -500, -1, -512},
    {"OutTwice", -400, -2, -512},
    {"DoublesOut", -512, -2, -2048},
    {"StopsOnceTheFileFits", -2048, -5, -4096},
    {"InBackToTheSlider", -512, 1, -500},
    {"HalvesIn", -4096, 2, -1024},
};

class WheelZoom : public testing::TestWithParam<ZoomCase>
{
};

TEST_P(WheelZoom, StepsAroundTheFrameUnderThePointer)
{
    const ZoomCase& c = GetParam();
    NavRig rig(100);
    rig.OpenLoud(300000);
    rig.SetZoom(c.nFrom);
    rig.doc.m_nDisplayStart = std::min<int64_t>(100000, rig.view.MaxDisplayStart());
    int64_t nBefore = rig.view.FrameAt(40);
    rig.view.OnWheel(c.nNotches, true, false, 40);
    EXPECT_EQ(rig.doc.ViewZoom(), c.nTo);
    EXPECT_EQ(rig.doc.m_nZoom, kZoomSteps[size_t(rig.slider.nPos)]);
    if (rig.doc.m_nDisplayStart > 0 && rig.doc.m_nDisplayStart < rig.view.MaxDisplayStart()) {
        EXPECT_NEAR(double(rig.view.FrameAt(40)), double(nBefore), -std::min(c.nTo, -1));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WheelZoom, testing::ValuesIn(kZoomCases),
                         [](const auto& p) { return std::string(p.param.pszName); });

struct ScrollCase
{
    const char* pszName;
    int nNotches;
    bool bShift;
    int nDelta; // frames the display start moves, at zoom -10 with 100000 frames: a line is 50
                // columns, a page the 1000 frames the 100 columns show
};

const ScrollCase kScrollCases[] = {
    {"LineBack", 1, false, -500}, {"LineOn", -1, false, 500}, {"TwoLinesOn", -2, false, 1000},
    {"PageBack", 1, true, -1000}, {"PageOn", -1, true, 1000}, {"TwoPagesOn", -2, true, 2000},
};

class WheelScroll : public testing::TestWithParam<ScrollCase>
{
};

TEST_P(WheelScroll, PlainWheelStepsLinesAndShiftPages)
{
    const ScrollCase& c = GetParam();
    NavRig rig(100);
    rig.OpenLoud(100000);
    rig.SetZoom(-10);
    rig.doc.m_nDisplayStart = 50000;
    rig.view.OnWheel(c.nNotches, false, c.bShift, 10);
    EXPECT_EQ(rig.doc.m_nDisplayStart, 50000 + c.nDelta);
    EXPECT_EQ(rig.doc.ViewZoom(), -10);
}

INSTANTIATE_TEST_SUITE_P(Cases, WheelScroll, testing::ValuesIn(kScrollCases),
                         [](const auto& p) { return std::string(p.param.pszName); });

TEST(ShowFrames, SelectionGetsTheFinestZoomThatHoldsIt)
{
    NavRig rig(100);
    rig.OpenLoud(300000);
    struct
    {
        int nLeft, nRight, nZoom;
    } cases[] = {{1000, 1050, 2}, {1000, 1101, -2}, {5000, 45000, -400}, {0, 60000, -768}};
    for (auto c : cases) {
        rig.doc.m_nLeft = c.nLeft;
        rig.doc.m_nRight = c.nRight;
        rig.view.ShowSelection();
        EXPECT_EQ(rig.doc.ViewZoom(), c.nZoom) << c.nLeft << ".." << c.nRight;
        EXPECT_EQ(rig.doc.m_nDisplayStart, c.nLeft);
    }
}

TEST(CenterOn, PutsTheFrameMidViewWithinTheFile)
{
    NavRig rig(100);
    rig.OpenLoud(100000);
    rig.SetZoom(-10); // 1000 frames in view
    for (auto [nFrame, nStart] : {std::pair{50000, 49500}, {100, 0}, {99990, 99000}}) {
        rig.view.CenterOn(nFrame);
        EXPECT_EQ(rig.doc.m_nDisplayStart, nStart) << nFrame;
    }
}

TEST(TogglePlay, SpacePlaysWhenIdleStopsWhilePlayingAndLeavesARecordingAlone)
{
    NavRig rig(100);
    rig.OpenLoud(1000);
    rig.view.TogglePlay();
    EXPECT_EQ(rig.slider.nPlays, 1);
    rig.slider.nMode = 1;
    rig.view.TogglePlay();
    EXPECT_EQ(rig.slider.nStops, 1);
    rig.slider.nMode = 2;
    rig.view.TogglePlay();
    EXPECT_EQ(rig.slider.nPlays + rig.slider.nStops, 2);
}
} // namespace
