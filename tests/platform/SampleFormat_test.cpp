// SPDX-License-Identifier: MIT
#include "platform/SampleFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {
const SampleFormat k8 = SampleFormat::Pcm8();
const SampleFormat k16 = SampleFormat::Pcm16();

// Samples as numbers, stored as the file holds them: 8-bit ones as bytes 0..255, 16-bit ones as
// signed little-endian values.
std::vector<uint8_t> Store(SampleFormat f, const std::vector<int>& v)
{
    std::vector<uint8_t> b;
    for (int s : v) {
        b.push_back(uint8_t(s & 0xFF));
        if (f == k16)
            b.push_back(uint8_t((s >> 8) & 0xFF));
    }
    return b;
}

std::vector<int> Load(SampleFormat f, const std::vector<uint8_t>& b)
{
    std::vector<int> v;
    for (size_t i = 0; i < b.size(); i += size_t(f.Bytes()))
        v.push_back(f == k16 ? int(int16_t(uint16_t(b[i] | b[i + 1] << 8))) : int(b[i]));
    return v;
}

std::vector<int> Convert(SampleFormat src, int nSrcCh, SampleFormat dst, int nDstCh,
                         const std::vector<int>& in)
{
    std::vector<uint8_t> s = Store(src, in);
    size_t nFrames = in.size() / size_t(nSrcCh);
    std::vector<uint8_t> d(nFrames * size_t(dst.FrameBytes(nDstCh)) + 1, 0xAB);
    EXPECT_TRUE(ConvertFrames(s.data(), src, nSrcCh, d.data(), dst, nDstCh, nFrames));
    EXPECT_EQ(d.back(), 0xAB) << "wrote past the frames";
    d.pop_back();
    return Load(dst, d);
}
} // namespace

TEST(SampleFormat, ConversionTable)
{
    struct Case
    {
        SampleFormat src;
        int nSrcCh;
        SampleFormat dst;
        int nDstCh;
        std::vector<int> in, out;
    };
    const Case cases[] = {
        // Widening: (b - 128) x 256, the sign kept.
        {k8,
         1,
         k16,
         1,
         {0, 1, 127, 128, 129, 200, 255},
         {-32768, -32512, -256, 0, 256, 18432, 32512}},
        // Narrowing: (s >> 8) + 128, the shift arithmetic (floor), no clamp needed.
        {k16,
         1,
         k8,
         1,
         {-32768, -257, -256, -1, 0, 255, 256, 1000, 32767},
         {0, 126, 127, 127, 128, 128, 129, 131, 255}},
        // Mono to stereo: the converted sample twice.
        {k8, 1, k8, 2, {7, 250}, {7, 7, 250, 250}},
        {k16, 1, k8, 2, {-510}, {126, 126}},
        {k8, 1, k16, 2, {0}, {-32768, -32768}},
        // Stereo to mono: averaged on the wider grid, truncated toward zero, then converted.
        // (1, 0) is -127 and -128: -127.5 goes to -127 (byte 1), not to -128.
        {k8, 2, k8, 1, {200, 100, 0, 255, 1, 0}, {150, 128, 1}},
        {k16, 2, k16, 1, {3, -4, -32768, -32767, 32767, 32767}, {0, -32767, 32767}},
        {k8, 2, k16, 1, {200, 100, 0, 1}, {5632, -32640}},
        // -513 / 2 is -256 before the shift, so the byte is 127, not 126.
        {k16, 2, k8, 1, {1000, 2000, -513, 0, -32768, -32768}, {133, 127, 0}},
        // The same format and channels: the bytes as they are.
        {k16, 2, k16, 2, {5, -6, -32768, 32767}, {5, -6, -32768, 32767}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.src.Name() << "/" << c.nSrcCh << " -> " << c.dst.Name()
                                        << "/" << c.nDstCh);
        EXPECT_EQ(Convert(c.src, c.nSrcCh, c.dst, c.nDstCh, c.in), c.out);
    }
}

TEST(SampleFormat, WideningThenNarrowingGivesTheSameBytes)
{
    std::vector<int> all8;
    for (int b = 0; b < 256; ++b)
        all8.push_back(b);
    EXPECT_EQ(Convert(k16, 1, k8, 1, Convert(k8, 1, k16, 1, all8)), all8);
    // Stereo through mono and back keeps a frame whose channels agree.
    EXPECT_EQ(Convert(k8, 1, k8, 2, Convert(k8, 2, k8, 1, {3, 3, 250, 250})),
              std::vector<int>({3, 3, 250, 250}));
}

TEST(SampleFormat, EverySampleReadsAndWritesBackUnchanged)
{
    for (SampleFormat f : {k8, k16}) {
        SCOPED_TRACE(f.Name());
        const int nCodes = 1 << f.Bits();
        for (int i = 0; i < nCodes; ++i) {
            const uint8_t in[2] = {uint8_t(i), uint8_t(i >> 8)};
            uint8_t out[2] = {0, 0};
            double x = f.Read(in);
            ASSERT_GE(x, -1.0);
            ASSERT_LT(x, 1.0);
            f.Write(out, x);
            ASSERT_EQ(std::vector<uint8_t>(out, out + f.Bytes()),
                      std::vector<uint8_t>(in, in + f.Bytes()))
                << i;
        }
    }
}

TEST(SampleFormat, WriteFloorsOntoTheGridAndLimitsToTheRange)
{
    struct Case
    {
        SampleFormat f;
        double x;
        int stored;
    };
    const double q16 = 1.0 / 32768;
    const Case cases[] = {
        {k16, 0.5 * q16, 0},     {k16, -0.5 * q16, -1},
        {k16, 1.0, 32767},       {k16, -1.0, -32768},
        {k16, 7.0, 32767},       {k16, -std::numeric_limits<double>::infinity(), -32768},
        {k16, std::nan(""), 0},  {k8, 0.999, 255},
        {k8, -1.5, 0},           {k8, -q16, 127},
        {k8, std::nan(""), 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.f.Name() << " " << c.x);
        std::vector<uint8_t> b(size_t(c.f.Bytes()));
        c.f.Write(b.data(), c.x);
        EXPECT_EQ(Load(c.f, b), std::vector<int>{c.stored});
    }
}

TEST(SampleFormat, ZeroLineReadsAsZeroAndShowsAtZero)
{
    for (SampleFormat f : {k8, k16}) {
        SCOPED_TRACE(f.Name());
        std::vector<uint8_t> b(size_t(3 * f.Bytes()), 0x55);
        f.FillZero(b.data(), 3);
        EXPECT_EQ(b, std::vector<uint8_t>(b.size(), f.ZeroByte()));
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(f.Read(b.data() + i * f.Bytes()), 0.0);
            EXPECT_EQ(f.Read16(b.data() + i * f.Bytes()), 0);
        }
    }
    EXPECT_EQ(k8.ZeroByte(), 0x80);
    EXPECT_EQ(k16.ZeroByte(), 0);
}

TEST(SampleFormat, FullScaleIsWhereThePlaybackVolumeStops)
{
    struct Case
    {
        SampleFormat f;
        int stored;
        bool bFull;
    };
    const Case cases[] = {
        {k8, 0, true},        {k8, 1, false},      {k8, 254, false},
        {k8, 255, true},      {k16, -32768, true}, {k16, -32767, true},
        {k16, -32766, false}, {k16, 32766, false}, {k16, 32767, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.f.Name() << " " << c.stored);
        std::vector<uint8_t> b = Store(c.f, {c.stored});
        EXPECT_EQ(c.f.IsFullScale(b.data()), c.bFull);
    }
    // A loud sample the volume limits lands on full scale, so the meter marks what playback cut.
    for (auto [f, loud] : {std::pair{k8, std::vector<int>{250, 3}},
                           std::pair{k16, std::vector<int>{30000, -30000}}}) {
        std::vector<uint8_t> b = Store(f, loud);
        f.ScaleVolume(b.data(), 2, 150);
        EXPECT_TRUE(f.IsFullScale(b.data()) && f.IsFullScale(b.data() + f.Bytes())) << f.Name();
    }
}

TEST(SampleFormat, CountsWithoutAFormatHaveNoConversion)
{
    EXPECT_EQ(SampleFormat::FromBits(8), k8);
    EXPECT_EQ(SampleFormat::FromWave(1, 16), k16);
    EXPECT_FALSE(SampleFormat::FromWave(3, 16).IsKnown()) << "no float format of 16 bits";
    for (int nBits : {0, 4, 12, 24, 32, 64}) {
        SCOPED_TRACE(nBits);
        SampleFormat f = SampleFormat::FromBits(nBits);
        EXPECT_FALSE(f.IsKnown());
        EXPECT_EQ(f.Bytes(), 0);
        EXPECT_FALSE(CanConvert(f, 1, k16, 1));
        EXPECT_FALSE(CanConvert(k16, 1, f, 1));
    }
    uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8}, dst[8] = {};
    for (int nChannels : {0, 3}) {
        EXPECT_FALSE(ConvertFrames(src, k16, nChannels, dst, k8, 1, 1));
        EXPECT_FALSE(ConvertFrames(src, k16, 1, dst, k8, nChannels, 1));
    }
    EXPECT_EQ(std::vector<uint8_t>(dst, dst + 8), std::vector<uint8_t>(8, 0)) << "wrote nothing";
}

namespace {
// The bulk conversions give what one sample at a time gives, the vector path's limits, NaN and
// the floor of negative fractions included.
TEST(SampleFormat, FloatsInBulkAreWhatEachSampleGives)
{
    std::vector<float> values = {0.0f,          -0.0f,     1.0f,      -1.0f,    2.5f,
                                 -7.0f,         1e-7f,     -1e-7f,    0.49999f, -0.50001f,
                                 std::nanf(""), 0.999985f, -0.999985f};
    uint32_t x = 1;
    while (values.size() < 1000) {
        x = x * 1664525u + 1013904223u;
        values.push_back(static_cast<float>(int32_t(x)) / 2.0e9f);
    }
    for (SampleFormat f : {SampleFormat::Pcm8(), SampleFormat::Pcm16()}) {
        SCOPED_TRACE(f.Name());
        std::vector<uint8_t> bulk(values.size() * size_t(f.Bytes())), each(bulk.size());
        f.WriteFloats(values.data(), bulk.data(), values.size());
        for (size_t i = 0; i < values.size(); ++i)
            f.Write(each.data() + i * size_t(f.Bytes()), values[i]);
        EXPECT_EQ(bulk, each);
        std::vector<float> back(values.size());
        f.ReadFloats(bulk.data(), back.data(), back.size());
        for (size_t i = 0; i < values.size(); ++i)
            ASSERT_EQ(back[i], static_cast<float>(f.Read(bulk.data() + i * size_t(f.Bytes()))))
                << i;
    }
}
} // namespace
