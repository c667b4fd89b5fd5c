// SPDX-License-Identifier: MIT
#include "tests/panel/PanelFixture.h"

#include "res/PanelTemplates.h"

using namespace PanelTemplates;
using panel_fixture::PanelTest;

namespace {
const char* const kZeroTime = " 0時間  0分  0秒 000";

struct TimeCase
{
    int nRate, nChannels, nBits;
    int64_t nBytes;
    const char* pszText;
};

TEST_F(PanelTest, FormatTimeTruncatesToWholeMilliseconds)
{
    const TimeCase cases[] = {
        {44100, 2, 16, 645888600, " 1時間  1分  1秒 500"},
        {44100, 2, 16, 176399, " 0時間  0分  0秒 999"},
        {44100, 2, 16, 0, kZeroTime},
        // Exact milliseconds, where a floating-point quotient falls just below them.
        {44100, 2, 16, 22067640, " 0時間  2分  5秒 100"},
        {1000, 1, 8, 99995, " 0時間  1分 39秒 995"},
        {1000, 1, 8, 99996, " 0時間  1分 39秒 996"},
        {1000, 2, 16, 4 * 1001, " 0時間  0分  1秒 001"},
        {11025, 1, 8, 11025 * 3725 + 5513, " 1時間  2分  5秒 500"},
        {8000, 1, 8, 2147483647, "74時間 33分 55秒 455"},
        // Hours are not limited to two places.
        {1000, 1, 8, 1000 * 3600 * 123, "123時間  0分  0秒 000"},
        // Past 2^31 and 2^32 bytes, to 1 TiB (6233059.1 s of CD-quality stereo) and beyond.
        {44100, 2, 16, 2147483648LL, " 3時間 22分 53秒 943"},
        {44100, 2, 16, 4294967296LL, " 6時間 45分 47秒 887"},
        {44100, 2, 16, 1099511627776LL, "1731時間 24分 19秒 114"},
        {8000, 1, 8, 1099511627776LL * 16, "610839時間 47分 35秒 552"},
    };
    for (const TimeCase& c : cases) {
        doc.m_nSamplesPerSec = c.nRate;
        doc.m_nChannels = int16_t(c.nChannels);
        doc.m_nBitsPerSample = int16_t(c.nBits);
        char szText[CInfoView::kTimeTextSize];
        panel.FormatTime(szText, c.nBytes);
        EXPECT_STREQ(szText, c.pszText) << c.nBytes << " bytes at " << c.nRate;
    }
}

TEST_F(PanelTest, SizeReadoutKeepsFiveCharactersOfMegabytes)
{
    Open(44100, 2, 16, 1);
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0KB(0.000MB)"},
        {1048576, "1024KB(1.000MB)"},
        {12345678, "12056KB(11.77MB)"},
        {123456789, "120563KB(117.7MB)"},
        // Five characters would end in ".", so six are used.
        {1234567890, "1205632KB(1177.3MB)"},
        {4294967295LL, "4194303KB(4095.9MB)"},
        {12345678901LL, "12056327KB(11773MB)"},
        // From 100000 MB on the megabytes keep their whole integer part.
        {107374182400LL, "104857600KB(102400MB)"},
        {1099511627776LL, "1073741824KB(1048576MB)"},
    };
    for (auto [nLength, pszText] : cases) {
        doc.m_nDataLength = nLength;
        panel.UpdateReadouts();
        EXPECT_EQ(host.texts[IDC_SIZE], pszText);
        char szTime[CInfoView::kTimeTextSize];
        panel.FormatTime(szTime, nLength);
        EXPECT_EQ(host.texts[IDC_LENGTH], szTime) << "no parentheses around the length";
    }
}

// The read-outs of a tebibyte of CD-quality stereo (2^38 frames) keep their forms and grow.
TEST_F(PanelTest, ReadoutsOfATebibyteFile)
{
    Open(44100, 2, 16, 1);
    const int64_t F = int64_t(1) << 38;
    doc.m_nDataLength = 4 * F;
    doc.m_nDisplayStart = F - 44100;
    doc.m_nPlayPos = F / 2;
    doc.m_nLeft = F - 88200;
    doc.m_nRight = F;
    panel.UpdateReadouts();
    EXPECT_EQ(host.texts[IDC_SIZE], "1073741824KB(1048576MB)");
    EXPECT_EQ(host.texts[IDC_LENGTH], "1731時間 24分 19秒 114");
    EXPECT_EQ(host.texts[IDC_RIGHTTIME], "1731時間 24分 19秒 114");
    EXPECT_EQ(host.texts[IDC_LEFTSIDE], "1731時間 24分 18秒 114");
    EXPECT_EQ(host.texts[IDC_LEFTTIME], "1731時間 24分 17秒 114");
    EXPECT_EQ(host.texts[IDC_PLAYPOS], "865時間 42分  9秒 557");
}

TEST_F(PanelTest, FirstRefreshWritesEveryReadoutAndUnsetMarkersShowZero)
{
    Open(22050, 1, 8, 22050 * 3);
    EXPECT_EQ(host.texts[IDC_SIZE], "64KB(0.063MB)");
    EXPECT_EQ(host.texts[IDC_LENGTH], " 0時間  0分  3秒 000");
    EXPECT_EQ(host.texts[IDC_LEFTSIDE], kZeroTime);
    EXPECT_EQ(host.texts[IDC_PLAYPOS], kZeroTime);
    EXPECT_EQ(host.texts[IDC_LEFTTIME], kZeroTime);
    EXPECT_EQ(host.texts[IDC_RIGHTTIME], kZeroTime);
    EXPECT_EQ(host.texts[IDC_RATE], "22050");
    EXPECT_EQ(host.texts[IDC_BITS], "8");
    EXPECT_EQ(host.texts[IDC_CHANNELS], "MONO");
    EXPECT_EQ(host.texts[IDC_VOLUME], "100");
    EXPECT_EQ(host.texts[IDC_ZOOM], "1");
    EXPECT_EQ(host.texts[IDC_YSCALE], "1.00"); // mono: Y slider at 100
    EXPECT_EQ(panel.GetAudio()->m_nVolume, 100);

    // Nothing changed: nothing is written again.
    int nWrites = host.TotalWrites();
    panel.UpdateReadouts();
    EXPECT_EQ(host.TotalWrites(), nWrites);

    // Only what changed is rewritten.
    doc.m_nLeft = 22050;
    doc.m_nDisplayStart = 11025;
    panel.UpdateReadouts();
    EXPECT_EQ(host.TotalWrites(), nWrites + 2);
    EXPECT_EQ(host.texts[IDC_LEFTTIME], " 0時間  0分  1秒 000");
    EXPECT_EQ(host.texts[IDC_LEFTSIDE], " 0時間  0分  0秒 500");
    doc.m_nLeft = -1; // unset again: back to zero
    panel.UpdateReadouts();
    EXPECT_EQ(host.texts[IDC_LEFTTIME], kZeroTime);
}

// Every format's bits read-out, and the times of 24-bit stereo, six bytes a frame, and of float64
// stereo, sixteen.
TEST_F(PanelTest, WideFormatsShowTheirBitsAndTimeByTheirFrameBytes)
{
    const std::pair<SampleFormat, const char*> bits[] = {
        {SampleFormat::Pcm8(), "8"},      {SampleFormat::Pcm16(), "16"},
        {SampleFormat::Pcm24(), "24"},    {SampleFormat::Pcm32(), "32"},
        {SampleFormat::Float32(), "32f"}, {SampleFormat::Float64(), "64f"},
    };
    Open(48000, 2, 16, 10);
    for (auto [f, pszText] : bits) {
        doc.m_nBitsPerSample = int16_t(f.Bits());
        doc.m_nFormatTag = uint16_t(f.Tag());
        panel.UpdateReadouts();
        EXPECT_EQ(host.texts[IDC_BITS], pszText) << f.Name();
    }
    for (SampleFormat f : {SampleFormat::Pcm24(), SampleFormat::Float64()}) {
        SCOPED_TRACE(f.Name());
        doc.m_nBitsPerSample = int16_t(f.Bits());
        doc.m_nFormatTag = uint16_t(f.Tag());
        const int B = f.FrameBytes(2);
        doc.m_nDataLength = 48000 * B * 61 + 24000 * B;
        doc.m_nDisplayStart = 48000 * 2;
        doc.m_nPlayPos = 4800;
        panel.UpdateReadouts();
        EXPECT_EQ(host.texts[IDC_LENGTH], " 0時間  1分  1秒 500");
        EXPECT_EQ(host.texts[IDC_LEFTSIDE], " 0時間  0分  2秒 000");
        EXPECT_EQ(host.texts[IDC_PLAYPOS], " 0時間  0分  0秒 100");
    }
}

TEST_F(PanelTest, StereoSixteenBitReadoutsUseFourBytesPerFrame)
{
    Open(44100, 2, 16, 44100);
    EXPECT_EQ(host.texts[IDC_CHANNELS], "STEREO");
    EXPECT_EQ(host.texts[IDC_YSCALE], "0.50");
    doc.m_nRight = 22050;
    doc.m_nPlayPos = 4410;
    panel.UpdateReadouts();
    EXPECT_EQ(host.texts[IDC_RIGHTTIME], " 0時間  0分  0秒 500");
    EXPECT_EQ(host.texts[IDC_PLAYPOS], " 0時間  0分  0秒 100");
}

TEST_F(PanelTest, NoFileOpenRefreshesNothing)
{
    panel.OnInitialUpdate(); // no file named: m_nDataLength stays -1
    ASSERT_EQ(doc.m_nDataLength, -1);
    host.sliders[IDC_XSLIDER] = 0;
    host.sliders[IDC_YSLIDER] = 500;
    panel.UpdateReadouts();
    EXPECT_EQ(host.TotalWrites(), 0);
    EXPECT_EQ(doc.m_nZoom, 1);
    EXPECT_EQ(doc.m_dYScale, 0.5);
    EXPECT_EQ(wave.nRedraws, 1) << "only the first update's RefreshViews";
}

TEST_F(PanelTest, InitialUpdateSetsControlsOpensTheFileAndRedraws)
{
    Open(44100, 1, 16, 100);
    EXPECT_TRUE(host.checks[IDC_SYNC]);
    EXPECT_FALSE(host.checks[IDC_REALTIME]);
    EXPECT_EQ(host.ranges[IDC_VOLSLIDER], std::make_pair(0, 150));
    EXPECT_EQ(host.ranges[IDC_XSLIDER], std::make_pair(0, 33));
    EXPECT_EQ(host.ranges[IDC_YSLIDER], std::make_pair(1, 500));
    EXPECT_EQ(host.sliders[IDC_VOLSLIDER], 100);
    EXPECT_EQ(host.sliders[IDC_XSLIDER], 31);
    EXPECT_EQ(host.sliders[IDC_YSLIDER], 100);
    EXPECT_FALSE(doc.m_bOpenPending);
    EXPECT_EQ(wave.nInitialUpdates, 1) << "the waveform's first update runs again once open";
    EXPECT_GE(wave.nRedraws, 1);
    EXPECT_EQ(doc.m_dYScale, 1.0);
}

struct SliderCase
{
    int nID, nPos;
    const char* pszText;
    int nZoom;     // expected zoom (X cases)
    double dScale; // expected scale (Y cases)
};

TEST_F(PanelTest, SlidersSetZoomAndScaleWithTheirTexts)
{
    Open(44100, 2, 16, 100);
    const SliderCase cases[] = {
        {IDC_XSLIDER, 0, "1/500", -500, 0.5}, {IDC_XSLIDER, 30, "1/2", -2, 0.5},
        {IDC_XSLIDER, 33, "3", 3, 0.5},       {IDC_XSLIDER, 31, "1", 1, 0.5},
        {IDC_YSLIDER, 1, "0.01", 1, 0.01},    {IDC_YSLIDER, 500, "5.00", 1, 5.0},
        {IDC_YSLIDER, 100, "1.00", 1, 1.0},
    };
    for (const SliderCase& c : cases) {
        host.sliders[c.nID] = c.nPos;
        panel.OnHScroll();
        EXPECT_EQ(host.texts[c.nID == IDC_XSLIDER ? IDC_ZOOM : IDC_YSCALE], c.pszText);
        EXPECT_EQ(doc.m_nZoom, c.nZoom);
        EXPECT_DOUBLE_EQ(doc.m_dYScale, c.dScale);
    }
}

TEST_F(PanelTest, CoarseZoomShowsInTheReadoutUntilTheSliderLeavesItsCoarsestStep)
{
    Open(44100, 2, 16, 100);
    host.sliders[IDC_XSLIDER] = 0;
    panel.OnHScroll();
    // The view zooms out past the slider; the panel shows it and keeps it.
    doc.m_nCoarseZoom = 3072;
    panel.UpdateReadouts();
    EXPECT_EQ(host.texts[IDC_ZOOM], "1/3072");
    EXPECT_EQ(doc.ViewZoom(), -3072);
    EXPECT_EQ(panel.ZoomStep(), 0);
    panel.SetZoomStep(1);
    EXPECT_EQ(host.sliders[IDC_XSLIDER], 1);
    EXPECT_EQ(doc.m_nCoarseZoom, 0);
    EXPECT_EQ(host.texts[IDC_ZOOM], "1/400");
    EXPECT_EQ(doc.ViewZoom(), -400);
}

TEST_F(PanelTest, EachSliderChangeRedrawsTheWaveformOnce)
{
    Open(44100, 2, 16, 100);
    // Each change redraws once, though every redraw refreshes the panel again.
    for (int nPos : {10, 20, 10, 20}) {
        int nBefore = wave.nRedraws;
        host.sliders[IDC_XSLIDER] = nPos;
        panel.OnHScroll();
        EXPECT_EQ(wave.nRedraws - nBefore, 1) << "X at " << nPos;
        EXPECT_EQ(doc.m_nZoom, kZoomSteps[nPos]);
    }
    for (int nPos : {70, 80, 70}) {
        int nBefore = wave.nRedraws;
        host.sliders[IDC_YSLIDER] = nPos;
        panel.OnHScroll();
        EXPECT_EQ(wave.nRedraws - nBefore, 1) << "Y at " << nPos;
    }
    int nBefore = wave.nRedraws;
    panel.OnHScroll();
    EXPECT_EQ(wave.nRedraws, nBefore) << "an unchanged slider redraws nothing";
}

TEST_F(PanelTest, VolumeSliderReachesTheEngine)
{
    Open(44100, 2, 16, 100);
    host.sliders[IDC_VOLSLIDER] = 150;
    panel.OnHScroll();
    EXPECT_EQ(panel.GetAudio()->m_nVolume, 150);
    EXPECT_EQ(host.texts[IDC_VOLUME], "150");
    host.sliders[IDC_VOLSLIDER] = 0;
    panel.OnHScroll();
    EXPECT_EQ(panel.GetAudio()->m_nVolume, 0);
    EXPECT_EQ(host.texts[IDC_VOLUME], "0");
}
} // namespace
