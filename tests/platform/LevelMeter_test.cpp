// SPDX-License-Identifier: MIT
#include "platform/LevelMeter.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {
// 16-bit stereo at 44100 frames/s: a segment is 882 frames, 3528 bytes.
constexpr int kSegBytes = 882 * 4;

std::vector<uint8_t> Stereo16(const std::vector<std::pair<int, int>>& frames)
{
    std::vector<uint8_t> out;
    for (auto [a, b] : frames)
        for (int s : {a, b}) {
            out.push_back(uint8_t(s & 0xFF));
            out.push_back(uint8_t((s >> 8) & 0xFF));
        }
    return out;
}

TEST(LevelMeter, EachSegmentReportsItsPeaksAndClipsAtItsPosition)
{
    LevelMeter meter;
    meter.Reset(2, 16, 44100);
    // Three segments: quiet, loud on the left, a full-scale sample on the right.
    std::vector<std::pair<int, int>> frames(882 * 3, {100, -50});
    frames[882 + 17] = {-20000, 10};
    frames[2 * 882 + 5] = {0, -32768};
    std::vector<uint8_t> buf = Stereo16(frames);
    meter.Feed(buf.data(), int(buf.size()), 120000);

    EXPECT_FALSE(meter.At(119999).bValid);
    LevelMeter::Reading r = meter.At(120000 + kSegBytes - 1);
    EXPECT_TRUE(r.bValid);
    EXPECT_EQ(r.nPeak[0], 100);
    EXPECT_EQ(r.nPeak[1], 50);
    r = meter.At(120000 + kSegBytes);
    EXPECT_EQ(r.nPeak[0], 20000);
    EXPECT_FALSE(r.bClip[0] || r.bClip[1]);
    r = meter.At(1 << 30);
    EXPECT_EQ(r.nPeak[1], 32767);
    EXPECT_TRUE(r.bClip[1]);
    EXPECT_FALSE(r.bClip[0]);
    // A new transfer forgets the old one.
    meter.Reset(2, 16, 44100);
    EXPECT_FALSE(meter.At(1 << 30).bValid);
}

TEST(LevelMeter, EightBitMonoCountsOnTheSixteenBitScale)
{
    LevelMeter meter;
    meter.Reset(1, 8, 11025); // 220 frames a segment
    std::vector<uint8_t> buf(440, 128);
    buf[10] = 64;   // -64: 16384 on the 16-bit scale
    buf[300] = 255; // full scale
    meter.Feed(buf.data(), int(buf.size()), 0);
    LevelMeter::Reading r = meter.At(0);
    EXPECT_EQ(r.nPeak[0], 64 << 8);
    EXPECT_FALSE(r.bClip[0]);
    r = meter.At(220);
    EXPECT_EQ(r.nPeak[0], 127 << 8);
    EXPECT_TRUE(r.bClip[0]);
}

TEST(MeterDisplay, PeakHoldsThenFallsAndTheClipMarkStays)
{
    MeterDisplay d;
    LevelMeter::Reading loud, quiet;
    loud.bValid = quiet.bValid = true;
    loud.nPeak[0] = 30000;
    loud.bClip[0] = true;
    quiet.nPeak[0] = 1000;
    d.Update(loud, 0);
    d.Update(quiet, 1000);
    EXPECT_EQ(d.Level(0), 1000);
    EXPECT_EQ(d.Hold(0), 30000); // within the hold time
    d.Update(quiet, 1500);
    EXPECT_EQ(d.Hold(0), 30000);
    d.Update(quiet, 1600); // 0.1 s of falling at full scale a second
    EXPECT_EQ(d.Hold(0), 30000 - 3276);
    d.Update(quiet, 3000);
    EXPECT_EQ(d.Hold(0), 1000); // never below the level
    EXPECT_TRUE(d.Clip(0));
    EXPECT_FALSE(d.Clip(1));
    d.Clear();
    EXPECT_FALSE(d.Clip(0));
    EXPECT_EQ(d.Hold(0), 0);
}
} // namespace

// Wider formats show on the 16-bit scale by the conversion's rule (the top 16 bits, a float
// rounded from x x 32768) and clip where the playback volume stops: 2^23 - 1 for 24 bits, 1.0
// for a float.
TEST(LevelMeter, WideSamplesCountOnTheSixteenBitScale)
{
    struct Case
    {
        SampleFormat f;
        std::vector<uint8_t> sample; // little-endian, repeated over a segment
        int nPeak;
        bool bClip;
    };
    auto f32 = [](float x) {
        std::vector<uint8_t> b(4);
        std::memcpy(b.data(), &x, 4);
        return b;
    };
    const Case cases[] = {
        {SampleFormat::Pcm24(), {0xFF, 0x34, 0x12}, 0x1234, false},
        {SampleFormat::Pcm24(), {0x01, 0x00, 0x80}, 32767, true}, // -8388607: the limit
        {SampleFormat::Pcm24(), {0xFF, 0xFF, 0x7F}, 32767, true},
        {SampleFormat::Pcm24(), {0xFE, 0xFF, 0x7F}, 32767, false},
        {SampleFormat::Pcm32(), {0x00, 0x00, 0x00, 0xC0}, 16384, false},
        {SampleFormat::Float32(), f32(0.25f), 8192, false},
        {SampleFormat::Float32(), f32(-1.0f), 32767, true},
        {SampleFormat::Float32(), f32(0.99999f), 32767, false},
        {SampleFormat::Float32(), f32(3.0f), 32767, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.f.Name() << " " << c.nPeak);
        LevelMeter meter;
        meter.Reset(1, c.f, 1000); // 20 frames a segment
        std::vector<uint8_t> buf;
        for (int i = 0; i < 20; ++i)
            buf.insert(buf.end(), c.sample.begin(), c.sample.end());
        meter.Feed(buf.data(), int(buf.size()), 0);
        LevelMeter::Reading r = meter.At(0);
        EXPECT_EQ(r.nPeak[0], c.nPeak);
        EXPECT_EQ(r.bClip[0], c.bClip);
    }
}
