// SPDX-License-Identifier: MIT
#include "tests/support/RiffBuilder.h"
#include "tests/support/TestFiles.h"
#include "wavefile/CWaveFile.h"

#include <gtest/gtest.h>

#include <memory>

using namespace testing_support;

namespace {
// Samples as numbers: 8-bit ones 0..255, 16-bit ones signed.
Bytes Encode(const std::vector<int>& v, int nBits)
{
    Bytes b;
    for (int s : v) {
        if (nBits == 8) {
            b.push_back(static_cast<uint8_t>(s));
        } else {
            b.push_back(static_cast<uint8_t>(s & 0xFF));
            b.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
        }
    }
    return b;
}

std::vector<int> Decode(const uint8_t* p, int nBytes, int nBits)
{
    std::vector<int> v;
    for (int i = 0; i < nBytes; i += nBits / 8)
        v.push_back(nBits == 8 ? p[i] : static_cast<int16_t>(p[i] | p[i + 1] << 8));
    return v;
}

struct ConvertTest : ::testing::Test
{
    TempDir dir;
    std::string path = dir.File("src.wav");
    std::unique_ptr<CWaveFile> wave = std::make_unique<CWaveFile>();

    void OpenSource(int nRate, int nChannels, int nBits, const std::vector<int>& samples)
    {
        Bytes s = Encode(samples, nBits);
        Bytes f = Header58(nRate, nChannels, nBits, static_cast<uint32_t>(s.size()));
        f.insert(f.end(), s.begin(), s.end());
        WriteBytes(path, f);
        ASSERT_TRUE(wave->OpenWave(path, CFile::modeRead));
    }
    std::vector<int> Convert(int nFrames, int nRate, int nChannels, int nBits, int nFrom = 0)
    {
        int64_t nSize = wave->SetConversion(nFrames, nRate, static_cast<int8_t>(nChannels),
                                            static_cast<int8_t>(nBits));
        std::vector<uint8_t> out(static_cast<size_t>(nSize) + 64, 0xAB);
        int n = wave->ReadConverted(out.data(), nFrom, nFrames);
        EXPECT_LE(n, nSize);
        EXPECT_EQ(out[static_cast<size_t>(std::max(n, 0))], 0xAB) << "wrote past its count";
        return n < 0 ? std::vector<int>{n} : Decode(out.data(), n, nBits);
    }
};
} // namespace

// Every cell of the table: bits pair x channel pair, one or two source frames each.
TEST_F(ConvertTest, EveryCellOfTheTable)
{
    struct Case
    {
        int nSrcBits, nSrcCh, nDstBits, nDstCh;
        std::vector<int> src, expect;
    };
    const Case cases[] = {
        // 8 -> 8
        {8, 1, 8, 1, {0, 200}, {0, 200}},
        {8, 2, 8, 2, {1, 254}, {1, 254}},
        {8, 1, 8, 2, {7, 250}, {7, 7, 250, 250}},
        {8, 2, 8, 1, {200, 100, 129, 128, 0, 255}, {150, 128, 128}},
        // 16 -> 16
        {16, 1, 16, 1, {-32768, 32767}, {-32768, 32767}},
        {16, 2, 16, 2, {5, -6}, {5, -6}},
        {16, 1, 16, 2, {-9, 1000}, {-9, -9, 1000, 1000}},
        {16, 2, 16, 1, {3, -4, 32767, 32767, -32768, -32767}, {0, 32767, -32767}},
        // 8 -> 16: (v - 128) * 256, the sign kept
        {8, 1, 16, 1, {200, 0, 255, 128}, {18432, -32768, 32512, 0}},
        {8, 2, 16, 2, {129, 127}, {256, -256}},
        {8, 1, 16, 2, {0}, {-32768, -32768}},
        {8, 2, 16, 1, {200, 100, 0, 1}, {(18432 - 7168) / 2, (-32768 - 32512) / 2}},
        // 16 -> 8: (s >> 8) + 128, the shift arithmetic
        {16,
         1,
         8,
         1,
         {1000, 32767, -32700, -32768, 0, 255, 256, -1},
         {131, 255, 0, 0, 128, 128, 129, 127}},
        {16, 2, 8, 2, {-1000, 1000}, {124, 131}},
        {16, 1, 8, 2, {-510}, {126, 126}},
        // the average truncates before the shift: -513 / 2 is -256, not -257
        {16, 2, 8, 1, {1000, 2000, -32768, -32768, -513, 0}, {133, 0, 127}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.nSrcBits << "/" << c.nSrcCh << " -> " << c.nDstBits << "/" << c.nDstCh);
        wave = std::make_unique<CWaveFile>(); // a fresh store per case
        OpenSource(22050, c.nSrcCh, c.nSrcBits, c.src);
        int nFrames = static_cast<int>(c.src.size()) / c.nSrcCh;
        EXPECT_EQ(Convert(nFrames, 22050, c.nDstCh, c.nDstBits), c.expect);
    }
}

TEST_F(ConvertTest, BitDepthRoundTripGivesTheSameBytes)
{
    std::vector<int> all;
    for (int v = 0; v < 256; ++v)
        all.push_back(v);
    OpenSource(8000, 1, 8, all);
    std::vector<int> wide = Convert(256, 8000, 1, 16);
    wave = std::make_unique<CWaveFile>();
    OpenSource(8000, 1, 16, wide);
    EXPECT_EQ(Convert(256, 8000, 1, 8), all);
}

TEST_F(ConvertTest, RateStepsRepeatOrSkipFrames)
{
    struct Case
    {
        int nSrcRate, nDstRate;
        std::vector<int> src, expect;
    };
    const Case cases[] = {
        {22050, 44100, {10, 20, 30}, {10, 20, 20, 30, 30, 30}},
        {11025, 44100, {1, 2}, {1, 2, 2, 2, 2, 2, 2, 2}},
        {44100, 22050, {0, 1, 2, 3, 4, 5, 6}, {1, 3, 5}},
        {44100, 11025, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {3, 7}},
        {44100, 44100, {4, 5, 6}, {4, 5, 6}},
        {48000, 44100, std::vector<int>(12, 1), std::vector<int>(11, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nSrcRate << " -> " << c.nDstRate);
        wave = std::make_unique<CWaveFile>();
        OpenSource(c.nSrcRate, 1, 16, c.src);
        EXPECT_EQ(Convert(static_cast<int>(c.src.size()), c.nDstRate, 1, 16), c.expect);
    }
}

TEST_F(ConvertTest, ConvertedSizeIsFormedIn64Bits)
{
    OpenSource(22050, 2, 16, {0, 0});
    EXPECT_EQ(wave->SetConversion(104857, 44100, 2, 16), 838856);
    EXPECT_EQ(wave->GetConvertedSize(104857), 838856);
    EXPECT_EQ(wave->SetConversion(3, 44100, 1, 8), 6);
}

TEST_F(ConvertTest, SameFormatReturnsExactlyTheBytesRead)
{
    std::vector<int> s = {1, -1, 2, -2, 3, -3};
    OpenSource(44100, 2, 16, s);
    EXPECT_EQ(Convert(3, 44100, 2, 16), s);
    EXPECT_EQ(Convert(2, 44100, 2, 16, 1), std::vector<int>({2, -2, 3, -3}));
}

TEST_F(ConvertTest, FormatsOutsideTheTableGiveNothing)
{
    struct Case
    {
        int nSrcRate, nDstRate, nDstCh, nDstBits;
    };
    const Case cases[] = {{0, 44100, 2, 16},     {44100, 44100, 3, 16}, {44100, 44100, 2, 20},
                          {44100, 44100, 0, 16}, {44100, 0, 2, 16},     {44100, -44100, 2, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nSrcRate << " " << c.nDstCh << "/" << c.nDstBits);
        wave = std::make_unique<CWaveFile>();
        OpenSource(c.nSrcRate, 2, 16, {1, 2, 3, 4});
        EXPECT_EQ(Convert(2, c.nDstRate, c.nDstCh, c.nDstBits), std::vector<int>{});
    }
    // A source format outside the table (16-bit float) gives nothing either.
    wave = std::make_unique<CWaveFile>();
    WriteBytes(path,
               RiffFile({Chunk("fmt ", FmtBody(3, 1, 44100, 16)), Chunk("data", Bytes(6, 1))}));
    ASSERT_TRUE(wave->OpenWave(path, CFile::modeRead));
    EXPECT_EQ(Convert(3, 44100, 1, 16), std::vector<int>{});
}

TEST_F(ConvertTest, FramesPastTheFileConvertAsTheSourcesZeroLine)
{
    struct Case
    {
        int nSrcBits, nDstBits;
        std::vector<int> source, expected;
    };
    // Unsigned 8-bit silence is the byte 128, not 0 (which is full negative).
    const Case cases[] = {
        {16, 16, {7, 8}, {7, 8, 0, 0}},
        {8, 8, {200, 60}, {200, 60, 128, 128}},
        {8, 16, {200, 60}, {18432, -17408, 0, 0}},
        {16, 8, {256, -256}, {129, 127, 128, 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.nSrcBits) + " -> " + std::to_string(c.nDstBits));
        wave = std::make_unique<CWaveFile>();
        OpenSource(44100, 1, c.nSrcBits, c.source);
        EXPECT_EQ(Convert(4, 44100, 1, c.nDstBits), c.expected);
    }
}
