// SPDX-License-Identifier: MIT
#include "platform/SampleFormat.h"
#include "tests/support/SampleModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <tuple>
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
    EXPECT_FALSE(SampleFormat::FromWave(1, 64).IsKnown()) << "no integer format of 64 bits";
    EXPECT_FALSE(SampleFormat::FromWave(6, 8).IsKnown()) << "a-law";
    for (int nBits : {0, 4, 12, 20, 48, 64}) {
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

// The formats beyond 8 and 16 bits, checked against the plain computation of each rule
// (tests/support/SampleModel).
namespace {
using testing_support::CornerSamples;
using testing_support::EncodeSample;
using Value = testing_support::SampleValue;
const SampleFormat k24 = SampleFormat::Pcm24();
const SampleFormat k32 = SampleFormat::Pcm32();
const SampleFormat kF32 = SampleFormat::Float32();
const SampleFormat kF64 = SampleFormat::Float64();
const SampleFormat kAll[] = {k8, k16, k24, k32, kF32, kF64};
} // namespace

TEST(SampleFormat, EveryPairConvertsAsThePlainRuleSays)
{
    for (SampleFormat src : kAll) {
        for (SampleFormat dst : kAll) {
            for (auto [nSrcCh, nDstCh] : {std::pair{1, 1}, {2, 2}, {1, 2}, {2, 1}}) {
                SCOPED_TRACE(testing::Message() << src.Name() << "/" << nSrcCh << " -> "
                                                << dst.Name() << "/" << nDstCh);
                const std::vector<uint8_t> in = CornerSamples(src, nSrcCh);
                const size_t nFrames = in.size() / size_t(src.FrameBytes(nSrcCh));
                int64_t nWantClipped = 0;
                const std::vector<uint8_t> want =
                    testing_support::PlainConvert(in, src, nSrcCh, dst, nDstCh, &nWantClipped);
                std::vector<uint8_t> got(want.size() + 1, 0xAB);
                int64_t nClipped = 0;
                ASSERT_TRUE(ConvertFrames(in.data(), src, nSrcCh, got.data(), dst, nDstCh, nFrames,
                                          &nClipped));
                EXPECT_EQ(got.back(), 0xAB) << "wrote past the frames";
                got.pop_back();
                // NaN stays NaN between floats; compared by bytes, their bits agree too.
                for (size_t i = 0; i < want.size(); i += size_t(dst.Bytes())) {
                    ASSERT_EQ(std::vector<uint8_t>(got.begin() + long(i),
                                                   got.begin() + long(i) + dst.Bytes()),
                              std::vector<uint8_t>(want.begin() + long(i),
                                                   want.begin() + long(i) + dst.Bytes()))
                        << "sample " << i / size_t(dst.Bytes());
                }
                EXPECT_EQ(nClipped, nWantClipped);
            }
        }
    }
}

TEST(SampleFormat, WideningAndBackGivesTheSameBytes)
{
    // Every 16-bit code, and every 8-bit one, through each wider format and back.
    std::vector<uint8_t> all16(2 * 65536), all8(256);
    for (int i = 0; i < 65536; ++i) {
        all16[2 * size_t(i)] = uint8_t(i);
        all16[2 * size_t(i) + 1] = uint8_t(i >> 8);
    }
    for (int i = 0; i < 256; ++i)
        all8[size_t(i)] = uint8_t(i);
    for (auto [narrow, bytes] : {std::pair{k16, &all16}, std::pair{k8, &all8}}) {
        for (SampleFormat wide : {k24, k32, kF32, kF64}) {
            SCOPED_TRACE(testing::Message() << narrow.Name() << " -> " << wide.Name());
            const size_t n = bytes->size() / size_t(narrow.Bytes());
            std::vector<uint8_t> w(n * size_t(wide.Bytes())), back(bytes->size());
            ASSERT_TRUE(ConvertFrames(bytes->data(), narrow, 1, w.data(), wide, 1, n));
            ASSERT_TRUE(ConvertFrames(w.data(), wide, 1, back.data(), narrow, 1, n));
            EXPECT_EQ(back, *bytes);
        }
    }
    // 24-bit codes through 32 bits and float64, and 32-bit ones through float64.
    std::vector<uint8_t> c24 = CornerSamples(k24, 1), c32 = CornerSamples(k32, 1);
    for (auto [narrow, bytes, wide] : {std::tuple{k24, &c24, k32}, std::tuple{k24, &c24, kF64},
                                       std::tuple{k24, &c24, kF32}, std::tuple{k32, &c32, kF64}}) {
        SCOPED_TRACE(testing::Message() << narrow.Name() << " -> " << wide.Name());
        const size_t n = bytes->size() / size_t(narrow.Bytes());
        std::vector<uint8_t> w(n * size_t(wide.Bytes())), back(bytes->size());
        ASSERT_TRUE(ConvertFrames(bytes->data(), narrow, 1, w.data(), wide, 1, n));
        ASSERT_TRUE(ConvertFrames(w.data(), wide, 1, back.data(), narrow, 1, n));
        EXPECT_EQ(back, *bytes);
    }
}

TEST(SampleFormat, NarrowingTo16AsAnArrayMatchesTheConversionOnBothPaths)
{
    // The AVX2 path (where the processor has it) and the portable one give what ConvertFrames to
    // 16 bits gives, for any start within a vector and any length, the tails included.
    for (SampleFormat f : kAll) {
        SCOPED_TRACE(f.Name());
        std::vector<uint8_t> all = CornerSamples(f, 1);
        std::mt19937 rng(5);
        for (int i = 0; i < 3000; ++i)
            all.push_back(uint8_t(rng()));
        all.resize(all.size() / size_t(f.Bytes()) * size_t(f.Bytes()));
        const size_t nAll = all.size() / size_t(f.Bytes());
        std::vector<int16_t> want(nAll);
        ASSERT_TRUE(ConvertFrames(all.data(), f, 1, want.data(), k16, 1, nAll));
        for (size_t nFrom : {0, 1, 3, 7}) {
            for (size_t n : {size_t(0), size_t(1), size_t(15), size_t(17), size_t(18), size_t(33),
                             nAll - nFrom}) {
                for (bool bVector : {true, false}) {
                    std::vector<int16_t> got(n + 1, 0x5A5A);
                    f.Read16(all.data() + nFrom * size_t(f.Bytes()), n, got.data(), bVector);
                    ASSERT_EQ(got.back(), 0x5A5A) << "wrote past the samples";
                    got.pop_back();
                    ASSERT_EQ(got, std::vector<int16_t>(want.begin() + long(nFrom),
                                                        want.begin() + long(nFrom + n)))
                        << nFrom << " " << n << (bVector ? " vector" : " portable");
                }
            }
        }
        for (size_t i = 0; i < nAll; ++i)
            ASSERT_EQ(f.Read16(all.data() + i * size_t(f.Bytes())), want[i]) << i;
    }
}

TEST(SampleFormat, TagsBitsAndNamesOfEveryFormat)
{
    struct Case
    {
        SampleFormat f;
        int nTag, nBits, nBytes;
        const char* pszName;
    };
    const Case cases[] = {
        {k8, 1, 8, 1, "pcm8"},    {k16, 1, 16, 2, "pcm16"},    {k24, 1, 24, 3, "pcm24"},
        {k32, 1, 32, 4, "pcm32"}, {kF32, 3, 32, 4, "float32"}, {kF64, 3, 64, 8, "float64"},
    };
    size_t nAll = 0;
    SampleFormat::All(&nAll);
    EXPECT_EQ(nAll, std::size(cases));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(SampleFormat::FromWave(c.nTag, c.nBits), c.f);
        EXPECT_EQ(SampleFormat::FromName(c.pszName), c.f);
        EXPECT_EQ(c.f.Tag(), c.nTag);
        EXPECT_EQ(c.f.Bits(), c.nBits);
        EXPECT_EQ(c.f.Bytes(), c.nBytes);
        EXPECT_EQ(std::string(c.f.Name()), c.pszName);
        EXPECT_EQ(c.f.IsFloat(), c.nTag == 3);
        EXPECT_EQ(c.f.PlaybackSilenceByte(), c.f == k8 ? 127 : 0);
    }
    EXPECT_FALSE(SampleFormat::FromName("pcm12").IsKnown());
    EXPECT_FALSE(SampleFormat::FromName("").IsKnown());
}

TEST(SampleFormat, VolumeOfWideSamplesTruncatesAndStopsAtFullScale)
{
    struct Case
    {
        SampleFormat f;
        Value in;
        int nPercent;
        Value out;
        bool bFull;
    };
    const Case cases[] = {
        // s x volume / 100 truncated toward zero, within -(2^(b-1) - 1) .. 2^(b-1) - 1.
        {k24, {1000001, 0}, 50, {500000, 0}, false},
        {k24, {-7, 0}, 50, {-3, 0}, false},
        {k24, {6000000, 0}, 150, {8388607, 0}, true},
        {k24, {-8388608, 0}, 99, {-8304721, 0}, false},
        {k24, {-6000000, 0}, 150, {-8388607, 0}, true},
        {k32, {2000000000, 0}, 150, {2147483647, 0}, true},
        {k32, {-2000000000, 0}, 150, {-2147483647, 0}, true},
        {k32, {-999, 0}, 10, {-99, 0}, false},
        // x x volume / 100, within -1 .. 1.
        {kF32, {0, 0.5L}, 150, {0, 0.75L}, false},
        {kF32, {0, -0.8L}, 150, {0, -1.0L}, true},
        {kF64, {0, 0.9L}, 150, {0, 1.0L}, true},
        {kF64, {0, 0.25L}, 10, {0, 0.025L}, false},
        {kF32, {0, (long double)std::numeric_limits<float>::quiet_NaN()}, 50, {0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.f.Name() << " " << double(c.in.x) << " " << c.in.nCode
                                        << " at " << c.nPercent);
        std::vector<uint8_t> b(size_t(c.f.Bytes())), want(b.size());
        EncodeSample(c.f, c.in, b.data());
        c.f.ScaleVolume(b.data(), 1, c.nPercent);
        EncodeSample(c.f, c.out, want.data());
        EXPECT_EQ(b, want);
        EXPECT_EQ(c.f.IsFullScale(b.data()), c.bFull);
    }
}
namespace {
// The bulk reads give the values one sample at a time gives; the bulk writes store what a
// conversion from float samples stores, the samples it limits counted alike: rounding at the
// ties, the ends of the range, NaN.
TEST(SampleFormat, FloatsInBulkConvertAsFloatSamples)
{
    std::vector<float> values = {0.0f,         -0.0f,         1.0f,          -1.0f,     2.5f,
                                 -7.0f,        1e-7f,         -1e-7f,        0.49999f,  -0.50001f,
                                 0.5f / 32768, -0.5f / 32768, std::nanf(""), 0.999985f, -0.999985f};
    uint32_t x = 1;
    while (values.size() < 1000) {
        x = x * 1664525u + 1013904223u;
        values.push_back(static_cast<float>(int32_t(x)) / 2.0e9f);
    }
    for (SampleFormat f : {SampleFormat::FromBits(8), SampleFormat::FromBits(16),
                           SampleFormat::FromBits(24), SampleFormat::FromBits(32),
                           SampleFormat::FromWave(3, 32), SampleFormat::FromWave(3, 64)}) {
        SCOPED_TRACE(f.Name());
        ASSERT_TRUE(f.IsKnown());
        std::vector<uint8_t> bulk(values.size() * size_t(f.Bytes())), converted(bulk.size());
        int64_t nBulk = 0, nConverted = 0;
        f.WriteFloats(values.data(), bulk.data(), values.size(), &nBulk);
        ASSERT_TRUE(ConvertFrames(values.data(), SampleFormat::FromWave(3, 32), 1, converted.data(),
                                  f, 1, values.size(), &nConverted));
        EXPECT_EQ(bulk, converted);
        EXPECT_EQ(nBulk, nConverted);
        std::vector<float> back(values.size());
        f.ReadFloats(bulk.data(), back.data(), back.size());
        for (size_t i = 0; i < values.size(); ++i) {
            const auto want = static_cast<float>(f.Read(bulk.data() + i * size_t(f.Bytes())));
            ASSERT_TRUE(back[i] == want || (std::isnan(back[i]) && std::isnan(want))) << i;
        }
    }
}
} // namespace
