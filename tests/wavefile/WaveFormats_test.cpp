// SPDX-License-Identifier: MIT
// The store with every sample format: what it reads from the headers other programs write, the
// header a new file of each format gets, and the format chunk kept byte for byte.
#include "tests/support/RiffBuilder.h"
#include "tests/support/SampleModel.h"
#include "tests/support/TestFiles.h"
#include "wavefile/CWaveFile.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace testing_support;

namespace {
struct FormatsTest : ::testing::Test
{
    TempDir dir;
    std::string path = dir.File("x.wav");
};

const SampleFormat kFormats[] = {SampleFormat::Pcm8(),    SampleFormat::Pcm16(),
                                 SampleFormat::Pcm24(),   SampleFormat::Pcm32(),
                                 SampleFormat::Float32(), SampleFormat::Float64()};
} // namespace

TEST_F(FormatsTest, EveryLayoutOfEveryFormatOpensWithItsFormat)
{
    for (SampleFormat f : kFormats) {
        for (WaveLayoutKind layout :
             {WaveLayoutKind::Plain, WaveLayoutKind::Extensible, WaveLayoutKind::Recorder}) {
            for (int nChannels : {1, 2}) {
                WaveShape shape{f, nChannels, 96000, layout};
                SCOPED_TRACE(Name(shape));
                const Bytes samples = FormatRamp(f, nChannels, 7);
                WriteBytes(path, MakeWave(shape, samples));
                CWaveFile wave;
                ASSERT_TRUE(wave.OpenWave(path, CFile::modeReadWrite));
                EXPECT_EQ(wave.CheckEditable(), "");
                EXPECT_EQ(wave.GetSampleFormat(), f);
                EXPECT_EQ(wave.GetDataLength(), int64_t(samples.size()));
                Bytes got(samples.size());
                EXPECT_EQ(wave.ReadData(got.data(), 0, int(got.size())), int(got.size()));
                EXPECT_EQ(got, samples);
            }
        }
    }
}

TEST_F(FormatsTest, ValidBitsBelowTheContainerAreEditedAsTheContainer)
{
    // 20 bits in 24, with a channel mask of the side speakers: a 24-bit file whose format chunk
    // no write changes.
    WaveShape shape{SampleFormat::Pcm24(), 2, 48000, WaveLayoutKind::Extensible, 20, 0x600};
    const Bytes fmt = FmtBodyOf(shape);
    WriteBytes(path, MakeWave(shape, FormatRamp(shape.format, 2, 5)));
    CWaveFile wave;
    ASSERT_TRUE(wave.OpenWave(path, CFile::modeReadWrite));
    EXPECT_EQ(wave.GetSampleFormat(), SampleFormat::Pcm24());
    EXPECT_EQ(wave.m_header.wValidBits, 20);
    EXPECT_EQ(wave.m_header.dwChannelMask, 0x600u);
    const Bytes more = FormatRamp(shape.format, 2, 3, 5);
    ASSERT_TRUE(wave.WriteData(more.data(), 30, int(more.size())));
    wave.SetLength(wave.m_nDataOffset + 18);
    wave.WriteHeader(true);
    const Bytes file = ReadBytes(path);
    EXPECT_EQ(Bytes(file.begin() + 20, file.begin() + 60), fmt);
    EXPECT_EQ(file.size(), 68u + 18u);
}

TEST_F(FormatsTest, ANewFileGetsTheHeaderOfItsFormat)
{
    struct Case
    {
        SampleFormat f;
        int nChannels;
        size_t nHeader;
        uint16_t wTag;    // in the fmt chunk
        uint16_t wSubTag; // of an extensible one
        uint32_t dwMask;
    };
    // 8 and 16 bits keep the 58-byte header; floats take tag 3 in the same layout (its fact
    // chunk is what non-PCM formats carry); 24 and 32 bits an extensible header.
    const Case cases[] = {
        {SampleFormat::Pcm8(), 1, 58, 1, 0, 0},
        {SampleFormat::Pcm16(), 2, 58, 1, 0, 0},
        {SampleFormat::Float32(), 2, 58, 3, 0, 0},
        {SampleFormat::Float64(), 1, 58, 3, 0, 0},
        {SampleFormat::Pcm24(), 2, 68, 0xFFFE, 1, 0x3},
        {SampleFormat::Pcm24(), 1, 68, 0xFFFE, 1, 0x4},
        {SampleFormat::Pcm32(), 2, 68, 0xFFFE, 1, 0x3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.f.Name() << " " << c.nChannels);
        const Bytes samples = FormatRamp(c.f, c.nChannels, 4);
        {
            CWaveFile wave;
            ASSERT_TRUE(wave.OpenWave(path, CFile::modeCreate | CFile::modeReadWrite));
            wave.SetSampleFormat(c.f, c.nChannels, 96000);
            EXPECT_EQ(wave.m_nDataOffset, int(c.nHeader));
            // Samples first and the header last, as a copy to file writes them.
            wave.Write(samples.data(), int(samples.size()), wave.m_nDataOffset);
            wave.WriteHeader(true);
        }
        const Bytes file = ReadBytes(path);
        ASSERT_EQ(file.size(), c.nHeader + samples.size());
        EXPECT_EQ(Bytes(file.begin() + long(c.nHeader), file.end()), samples);
        EXPECT_EQ(GetLe32(file, 4), file.size() - 8);
        EXPECT_EQ(GetLe16(file, 20), c.wTag);
        EXPECT_EQ(GetLe16(file, 22), c.nChannels);
        EXPECT_EQ(GetLe32(file, 24), 96000u);
        EXPECT_EQ(GetLe32(file, 28), 96000u * uint32_t(c.f.FrameBytes(c.nChannels)));
        EXPECT_EQ(GetLe16(file, 32), c.f.FrameBytes(c.nChannels));
        EXPECT_EQ(GetLe16(file, 34), c.f.Bits());
        EXPECT_EQ(
            std::string(file.begin() + long(c.nHeader) - 8, file.begin() + long(c.nHeader) - 4),
            "data");
        EXPECT_EQ(GetLe32(file, c.nHeader - 4), samples.size());
        if (c.nHeader == 68) {
            EXPECT_EQ(GetLe32(file, 16), 40u);
            EXPECT_EQ(GetLe16(file, 36), 22);
            EXPECT_EQ(GetLe16(file, 38), c.f.Bits()); // valid bits
            EXPECT_EQ(GetLe32(file, 40), c.dwMask);
            EXPECT_EQ(GetLe16(file, 44), c.wSubTag);
            EXPECT_EQ(Bytes(file.begin() + 46, file.begin() + 60),
                      Bytes(kSubFormatGuidTail, kSubFormatGuidTail + 14));
        } else {
            EXPECT_EQ(std::string(file.begin() + 38, file.begin() + 42), "fact");
            EXPECT_EQ(GetLe32(file, 46), 4u); // frames
        }
        // It reads back as what it was made.
        CWaveFile again;
        ASSERT_TRUE(again.OpenWave(path, CFile::modeReadWrite));
        EXPECT_EQ(again.CheckEditable(), "");
        EXPECT_EQ(again.GetSampleFormat(), c.f);
        EXPECT_EQ(again.m_nDataOffset, int(c.nHeader));
        // The image for a pipe is the same header.
        EXPECT_EQ(CWaveFile::OwnHeaderImage(again.m_header, int64_t(samples.size())),
                  Bytes(file.begin(), file.begin() + long(c.nHeader)));
    }
}

TEST_F(FormatsTest, AFloatFileOfTheOwnLayoutKeepsItsTagThroughHeaderWrites)
{
    const Bytes samples = FormatRamp(SampleFormat::Float32(), 2, 6);
    Bytes file = Concat({Header58(44100, 2, 32, uint32_t(samples.size())), samples});
    PutLe16(file, 20, 3);
    WriteBytes(path, file);
    CWaveFile wave;
    ASSERT_TRUE(wave.OpenWave(path, CFile::modeReadWrite));
    ASSERT_TRUE(wave.IsOwnLayout());
    EXPECT_EQ(wave.GetSampleFormat(), SampleFormat::Float32());
    const Bytes more = FormatRamp(SampleFormat::Float32(), 2, 1, 6);
    ASSERT_TRUE(wave.WriteData(more.data(), int(samples.size()), int(more.size())));
    const Bytes now = ReadBytes(path);
    EXPECT_EQ(GetLe16(now, 20), 3);
    EXPECT_EQ(GetLe32(now, 46), 7u);
    EXPECT_EQ(Bytes(now.begin() + 58, now.end()), Concat({samples, more}));
}

TEST_F(FormatsTest, ConvertingReadsCountTheSamplesTheyClip)
{
    const float in[] = {0.5f, 1.0f, -1.0f, 2.0f, -3.0f, 0.25f};
    Bytes samples(sizeof in);
    std::memcpy(samples.data(), in, sizeof in);
    WriteBytes(path, MakeWave({SampleFormat::Float32(), 1, 44100}, samples));
    CWaveFile wave;
    ASSERT_TRUE(wave.OpenWave(path, CFile::modeRead));
    wave.SetConversion(6, 44100, 1, SampleFormat::Pcm16());
    int16_t out[6];
    ASSERT_EQ(wave.ReadConverted(out, 0, 6), 12);
    EXPECT_EQ(std::vector<int16_t>(out, out + 6),
              (std::vector<int16_t>{16384, 32767, -32768, 32767, -32768, 8192}));
    // 1.0 rounds to 32768, one past the range; -1.0 is -32768 exactly.
    EXPECT_EQ(wave.m_nClipped, 3);
}
