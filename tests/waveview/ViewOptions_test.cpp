// SPDX-License-Identifier: MIT
// The 表示 menu's options on the view's surface: the peak display at every zoom-out, the height
// fitted, the shaded selection as the markers move, the playhead line as the sound runs; and the
// selection that a Shift drag makes. With every option off the view draws as it always did (the
// other suites run that way).
#include "document/ViewOptions.h"
#include "tests/waveview/ViewFixture.h"

#include <gtest/gtest.h>

using namespace view_fixture;
using testing_support::TempDir;

namespace {
constexpr uint32_t kShade = Rgb(30, 30, 150);
constexpr uint32_t kPlayhead = Rgb(255, 160, 0);

// Sets the options for one test and puts the ones before back.
class WithOptions
{
public:
    explicit WithOptions(const ViewOptions& options) : m_saved(ViewOptions::Current())
    {
        ViewOptions::Current() = options;
    }
    ~WithOptions() { ViewOptions::Current() = m_saved; }

private:
    ViewOptions m_saved;
};

ViewOptions Only(bool ViewOptions::*pFlag)
{
    ViewOptions options;
    options.*pFlag = true;
    return options;
}

// A mono 16-bit file whose samples alternate +a, -a: its level display is flat, its peaks are a.
void WriteBalanced(const std::string& strPath, int nFrames, int a)
{
    std::vector<int> samples(static_cast<size_t>(nFrames));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = i % 2 ? -a : a;
    WriteWave(strPath, 1, 16, samples);
}

TEST(ViewOptions, PeaksShowAtEveryZoomOut)
{
    TempDir dir;
    WriteBalanced(dir.File("a.wav"), 60 * 400, 20000);
    for (int16_t z : {int16_t(-2), int16_t(-10), int16_t(-50)}) {
        SCOPED_TRACE(z);
        for (bool bPeaks : {false, true}) {
            WithOptions options(bPeaks ? Only(&ViewOptions::bPeaks) : ViewOptions{});
            ViewRig<> rig(300, 300);
            rig.Open(dir.File("a.wav"));
            rig.doc.m_nZoom = z;
            rig.view.PaintAll();
            for (int x = 0; x < 300; x += 37) {
                if (!bPeaks) {
                    EXPECT_EQ(rig.Pixel(x, 150), kSilence); // the mean of a balanced signal
                    continue;
                }
                // Mean and largest magnitude 10000 at scale 1.0: 78 rows either side, the dots
                // of the third level.
                EXPECT_EQ(rig.Pixel(x, 150 - 77), kWave);
                EXPECT_EQ(rig.Pixel(x, 150 + 77), kWave);
                EXPECT_EQ(rig.Pixel(x, 150 - 78), Rgb(192, 192, 0));
                EXPECT_EQ(rig.Pixel(x, 150 - 79), kBack);
            }
        }
    }
}

// Fitted, full scale at the Y slider's first position (1.00 mono, 0.50 stereo) reaches the nearer
// edge of its channel's band, half scale half way.
TEST(ViewOptions, FittedHeightFillsEachBandAtTheFirstScale)
{
    WithOptions options(Only(&ViewOptions::bFitHeight));
    struct
    {
        int nChannels, nHeight, nChannel, nCentre, nReach;
    } cases[] = {
        {1, 300, 0, 150, 145}, {1, 600, 0, 300, 295}, {2, 300, 0, 75, 70}, {2, 300, 1, 225, 70}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.nChannels) + " channels, " + std::to_string(c.nHeight)
                     + " rows, centre " + std::to_string(c.nCentre));
        TempDir dir;
        std::vector<int> samples(size_t(100 * c.nChannels), 0);
        samples[size_t(c.nChannel)] = 32767;                   // the first frame at full scale
        samples[size_t(2 * c.nChannels + c.nChannel)] = 16384; // the third at half scale
        WriteWave(dir.File("a.wav"), c.nChannels, 16, samples);
        ViewRig<> rig(100, c.nHeight);
        rig.Open(dir.File("a.wav"));
        rig.doc.m_dYScale = c.nChannels == 1 ? 1.0 : 0.5;
        rig.view.PaintAll();
        EXPECT_EQ(rig.Pixel(0, c.nCentre - c.nReach + 1), kWave);
        EXPECT_EQ(rig.Pixel(0, c.nCentre - c.nReach - 1), kBack);
        EXPECT_EQ(rig.Pixel(2, c.nCentre - c.nReach / 2 + 2), kWave);
        EXPECT_EQ(rig.Pixel(2, c.nCentre - c.nReach / 2 - 2), kBack);
    }
}

TEST(ViewOptions, ShadedSelectionFollowsTheMarkers)
{
    WithOptions options(Only(&ViewOptions::bShadeSelection));
    TempDir dir;
    WriteWave(dir.File("a.wav"), 1, 16, std::vector<int>(1000, 0));
    ViewRig<> rig(400, 200);
    rig.Open(dir.File("a.wav"));
    rig.doc.m_nLeft = 100;
    rig.doc.m_nRight = 200;
    rig.doc.m_nActiveMarker = ActiveMarker::Right;
    rig.view.PaintAll();
    rig.view.UpdateMarkers();
    auto shaded = [&](int x) { return rig.Pixel(x, 50) == kShade; };
    auto expectShaded = [&](int nFrom, int nTo) {
        for (int x = 0; x < 400; ++x) {
            // The marker lines lie over their columns.
            if (x == nFrom || x == nTo)
                continue;
            ASSERT_EQ(shaded(x), x >= nFrom && x < nTo) << "column " << x;
        }
    };
    expectShaded(100, 200);
    EXPECT_EQ(rig.Pixel(150, 100), kSilence); // the waveform lies over the ground
    // Dragging Right back and out again, and a double click that ends the selection.
    rig.view.OnRButtonDown(200);
    rig.view.OnMouseMove(140);
    expectShaded(100, 140);
    rig.view.OnMouseMove(300);
    expectShaded(100, 300);
    rig.view.OnButtonUp();
    rig.view.OnLButtonDblClk();
    expectShaded(0, 0);
}

TEST(ViewOptions, PlayheadLineRunsWithTheSound)
{
    TempDir dir;
    WriteWave(dir.File("a.wav"), 1, 16, std::vector<int>(1000, 0));
    for (bool bOption : {false, true}) {
        SCOPED_TRACE(bOption);
        WithOptions options(bOption ? Only(&ViewOptions::bPlayhead) : ViewOptions{});
        ViewRig<> rig(400, 200);
        rig.Open(dir.File("a.wav"));
        rig.view.PaintAll();
        rig.panel.nMode = EngineMode::Playing;
        auto playAt = [&rig](int nFrame) {
            rig.doc.m_nPlayPos = nFrame;
            rig.view.DrawPlayCursor(nFrame);
        };
        playAt(50);
        EXPECT_EQ(rig.Pixel(50, 30), bOption ? kPlayhead : kBack);
        EXPECT_EQ(rig.Pixel(50, 100), bOption ? kPlayhead : kSilence);
        playAt(60);
        EXPECT_EQ(rig.Pixel(50, 30), kBack);
        EXPECT_EQ(rig.Pixel(50, 100), kSilence);
        EXPECT_EQ(rig.Pixel(60, 30), bOption ? kPlayhead : kBack);
        // A full pass keeps the line; the end of the sound takes it away.
        rig.view.PaintAll();
        EXPECT_EQ(rig.Pixel(60, 30), bOption ? kPlayhead : kBack);
        rig.panel.nMode = EngineMode::Idle;
        playAt(60);
        EXPECT_EQ(rig.Pixel(60, 30), kBack);
        EXPECT_EQ(rig.Pixel(60, 100), kSilence);
    }
}

// A loop that starts again before the view brings the view back with it; a plain playback never
// pages back.
TEST(ViewOptions, LoopPagesBackToItsStart)
{
    TempDir dir;
    WriteWave(dir.File("a.wav"), 1, 16, std::vector<int>(5000, 0));
    for (bool bLoop : {false, true}) {
        ViewRig<> rig(400, 200);
        rig.Open(dir.File("a.wav"));
        rig.panel.nMode = EngineMode::Playing;
        rig.panel.bSync = true;
        rig.panel.bLooping = bLoop;
        rig.doc.m_nDisplayStart = 2000;
        rig.doc.m_nPlayPos = 1500;
        rig.view.DrawPlayCursor(1500);
        EXPECT_EQ(rig.doc.m_nDisplayStart, bLoop ? 1500 : 2000);
    }
}

TEST(ViewSelect, ShiftDragSelectsFromPressToPointer)
{
    TempDir dir;
    WriteWave(dir.File("a.wav"), 1, 16, std::vector<int>(1000, 0));
    ViewRig<> rig(400, 200);
    rig.Open(dir.File("a.wav"));
    rig.doc.m_nZoom = -2;
    rig.view.PaintAll();
    struct
    {
        int x, nLeft, nRight;
        uint8_t nActive;
    } steps[] = {{150, 200, 300, ActiveMarker::Right},
                 {60, 120, 200, ActiveMarker::Left},
                 {100, 200, 200, ActiveMarker::Right},
                 {900, 200, 1000, ActiveMarker::Right}}; // held to the end of the file
    rig.view.OnShiftLButtonDown(100);
    EXPECT_TRUE(rig.host.bCapture);
    for (const auto& s : steps) {
        rig.view.OnMouseMove(s.x);
        EXPECT_EQ(rig.doc.m_nLeft, s.nLeft) << s.x;
        EXPECT_EQ(rig.doc.m_nRight, s.nRight) << s.x;
        EXPECT_EQ(rig.doc.m_nActiveMarker, s.nActive) << s.x;
    }
    rig.view.OnButtonUp();
    EXPECT_FALSE(rig.host.bCapture);
    // After the release the markers keep their rules: a plain press only takes the marker.
    rig.view.OnLButtonDown(10);
    EXPECT_EQ(rig.doc.m_nLeft, 200);
    EXPECT_EQ(rig.doc.m_nActiveMarker, ActiveMarker::Left);
    rig.view.OnMouseMove(50);
    EXPECT_EQ(rig.doc.m_nLeft, 100);
    EXPECT_EQ(rig.doc.m_nRight, 1000);
}
} // namespace
