// SPDX-License-Identifier: MIT
#include "tests/support/RiffBuilder.h"
#include "tests/support/TestFiles.h"
#include "wavefile/CWaveFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace testing_support;

namespace {
struct HeaderTest : ::testing::Test
{
    TempDir dir;
    std::string path = dir.File("a.wav");

    void OpenOn(CWaveFile& wave, const Bytes& bytes, unsigned nMode = CFile::modeReadWrite)
    {
        WriteBytes(path, bytes);
        ASSERT_TRUE(wave.OpenWave(path, nMode));
    }
};

Bytes FromHex(const char* psz)
{
    Bytes b;
    unsigned v;
    int n;
    while (std::sscanf(psz, "%2x%n", &v, &n) == 1) {
        b.push_back(static_cast<uint8_t>(v));
        psz += n;
        while (*psz == ' ')
            ++psz;
    }
    return b;
}
} // namespace

TEST_F(HeaderTest, EmptyFileGetsTheExact58Bytes)
{
    CWaveFile wave;
    ASSERT_TRUE(wave.OpenWave(path, CFile::modeCreate | CFile::modeReadWrite));
    wave.m_header.nChannels = 2;
    wave.m_header.nSamplesPerSec = 44100;
    wave.m_header.wBitsPerSample = 16;
    ASSERT_TRUE(wave.WriteHeader(true));
    EXPECT_EQ(ReadBytes(path),
              FromHex("52 49 46 46 32 00 00 00 57 41 56 45 66 6D 74 20 12 00 00 00 01 00 02 00 "
                      "44 AC 00 00 10 B1 02 00 04 00 10 00 00 00 66 61 63 74 04 00 00 00 00 00 "
                      "00 00 64 61 74 61 00 00 00 00"));
}

TEST_F(HeaderTest, HeaderFollowsTheFileLength)
{
    // A stale header over 1000 sample bytes: the write takes the sizes from the length alone.
    Bytes file = Header58(44100, 2, 16, 12);
    Bytes samples = RampSamples(250, 2, 16);
    file.insert(file.end(), samples.begin(), samples.end());
    CWaveFile wave;
    OpenOn(wave, file);
    ASSERT_TRUE(wave.WriteHeader(true));
    Bytes after = ReadBytes(path);
    ASSERT_EQ(after.size(), 1058u);
    EXPECT_EQ(Bytes(after.begin(), after.begin() + 58), Header58(44100, 2, 16, 1000));
    EXPECT_EQ(GetLe32(after, 4), 1050u);
    EXPECT_EQ(GetLe32(after, 46), 250u);
    EXPECT_EQ(Bytes(after.begin() + 58, after.end()), samples);
}

TEST_F(HeaderTest, WriteFromImageIgnoresTheRealLength)
{
    CWaveFile wave;
    OpenOn(wave, Header58(22050, 1, 8, 0));
    wave.m_header.dataSize = 4000;
    ASSERT_TRUE(wave.WriteHeader(false));
    Bytes after = ReadBytes(path);
    ASSERT_EQ(after.size(), 58u);
    EXPECT_EQ(GetLe32(after, 4), 4050u);
    EXPECT_EQ(GetLe32(after, 54), 4000u);
    EXPECT_EQ(GetLe32(after, 46), 4000u);
}

TEST_F(HeaderTest, ShortFileGrowsTo58AndZeroChannelsGiveZeroFrames)
{
    CWaveFile wave;
    OpenOn(wave, Bytes{'R', 'I', 'F', 'F'});
    wave.m_header.nChannels = 0;
    ASSERT_TRUE(wave.WriteHeader(true));
    Bytes after = ReadBytes(path);
    ASSERT_EQ(after.size(), 58u);
    EXPECT_EQ(GetLe16(after, 32), 0u);
    EXPECT_EQ(GetLe32(after, 46), 0u);
    EXPECT_EQ(GetLe32(after, 54), 0u);
}

TEST_F(HeaderTest, OwnLayoutReadsDataSizeAtOffset54)
{
    Bytes file = Header58(11025, 1, 16, 20);
    file.resize(58 + 20, 0);
    CWaveFile wave;
    OpenOn(wave, file);
    EXPECT_EQ(wave.m_header.dataSize, 20u);
    EXPECT_EQ(wave.m_header.nSamplesPerSec, 11025u);
    EXPECT_EQ(wave.m_header.nChannels, 1u);
    EXPECT_EQ(wave.m_nDataOffset, 58);
    EXPECT_TRUE(wave.IsOwnLayout());
}

TEST_F(HeaderTest, CommonLayoutReadsFormatAndSizeAndKeepsItsOffset)
{
    CWaveFile wave;
    OpenOn(wave, Wave44(48000, 2, 16, RampSamples(100, 2, 16)));
    EXPECT_EQ(wave.m_header.nSamplesPerSec, 48000u);
    EXPECT_EQ(wave.m_header.nChannels, 2u);
    EXPECT_EQ(wave.m_header.wBitsPerSample, 16u);
    EXPECT_EQ(wave.m_header.nBlockAlign, 4u);
    EXPECT_EQ(wave.m_header.dataSize, 400u);
    EXPECT_EQ(wave.m_header.cbSize, 'd' | 'a' << 8); // bytes 36, 37 of the image
    EXPECT_EQ(wave.m_nDataOffset, 44);
    EXPECT_FALSE(wave.IsOwnLayout());
}

TEST_F(HeaderTest, ScanFallsBackToBytes40WhenDataLiesBeyond142)
{
    // Not a RIFF id, so no chunk walk: only the scan rule is left.
    Bytes file = RiffFile({Chunk("fmt ", FmtBody(1, 2, 44100, 16)), Chunk("JUNK", Bytes(100, 0)),
                           Chunk("data", Bytes(64, 0))});
    file[3] = 'X';
    PutLe32(file, 40, 77);
    CWaveFile wave;
    OpenOn(wave, file);
    EXPECT_EQ(wave.m_header.dataSize, 77u);
}

TEST_F(HeaderTest, ChunkWalkFindsDataBehindLongChunks)
{
    Bytes samples = RampSamples(30, 2, 16);
    Bytes file = RiffFile({Chunk("fmt ", FmtBody(1, 2, 44100, 16)), Chunk("LIST", Bytes(200, 'x')),
                           Chunk("data", samples)});
    CWaveFile wave;
    OpenOn(wave, file);
    EXPECT_EQ(wave.m_header.dataSize, 120u);
    EXPECT_EQ(wave.m_nDataOffset, 12 + 24 + 208 + 8);
    Bytes got(120);
    EXPECT_EQ(wave.ReadData(got.data(), 0, 120), 120);
    EXPECT_EQ(got, samples);
}

TEST_F(HeaderTest, ShortOrZeroBitsFilesReadAs16Bits)
{
    struct Case
    {
        const char* name;
        Bytes file;
        uint32_t nDataSize;
    };
    Bytes zeroBits = Header58(44100, 2, 0, 8);
    zeroBits.resize(66, 0);
    Bytes tiny(30, 0);
    tiny[0] = 'R';
    const Case cases[] = {
        {"fewer than 44 bytes", tiny, 0}, {"empty", {}, 0}, {"bits field 0", zeroBits, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CWaveFile wave;
        OpenOn(wave, c.file);
        EXPECT_EQ(wave.m_header.wBitsPerSample, 16u);
        EXPECT_EQ(wave.m_header.dataSize, c.nDataSize);
    }
}

TEST_F(HeaderTest, DataSizeBeyondTheFileIsCutToWhatItHolds)
{
    Bytes file = Header58(44100, 1, 16, 100000);
    file.resize(58 + 10, 0);
    CWaveFile wave;
    OpenOn(wave, file);
    EXPECT_EQ(wave.m_header.dataSize, 10u);
}

TEST_F(HeaderTest, ClosedStoreDoesNothing)
{
    CWaveFile wave;
    EXPECT_FALSE(wave.ReadHeader());
    EXPECT_FALSE(wave.WriteHeader(true));
    char b[4];
    EXPECT_EQ(wave.ReadData(b, 0, 4), -1);
    EXPECT_FALSE(wave.WriteData(b, 0, 4));
    EXPECT_EQ(wave.ReadConverted(b, 0, 1), -1);
    EXPECT_FALSE(wave.MoveFrames(0, 1, 2));
    EXPECT_FALSE(wave.OpenWave(dir.File("missing.wav"), CFile::modeReadWrite));
    EXPECT_EQ(wave.ReadData(b, 0, 4), -1);
}

TEST_F(HeaderTest, OpeningChangesNoByte)
{
    const Bytes files[] = {
        Wave44(44100, 2, 16, RampSamples(10, 2, 16)),
        RiffFile({Chunk("fmt ", FmtBody(1, 1, 8000, 8)), Chunk("LIST", Bytes(5, 'a')),
                  Chunk("data", RampSamples(7, 1, 8)), Chunk("id3 ", Bytes(9, 'b'))}),
        Header58(44100, 2, 16, 999),
    };
    for (const Bytes& f : files) {
        CWaveFile wave;
        OpenOn(wave, f);
        wave.CheckEditable();
        wave.Close();
        EXPECT_EQ(ReadBytes(path), f);
    }
}
