// SPDX-License-Identifier: MIT
#include "platform/CFileException.h"
#include "platform/FileFaults.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TestFiles.h"
#include "wavefile/CWaveFile.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace testing_support;

namespace {
struct DataTest : ::testing::Test
{
    TempDir dir;
    std::string path = dir.File("ramp.wav");
    CWaveFile wave;

    // 16-bit stereo ramp: frame f holds f and -f-1.
    void OpenRamp(int nFrames, int nChannels = 2, int nBits = 16)
    {
        WriteRampWave(path, 44100, nChannels, nBits, nFrames);
        ASSERT_TRUE(wave.OpenWave(path, CFile::modeReadWrite));
    }
    Bytes Samples() const
    {
        Bytes all = ReadBytes(path);
        return Bytes(all.begin() + 58, all.end());
    }
    ~DataTest() override { FileFaults::Clear(); }
};
} // namespace

TEST_F(DataTest, ReadDataAtTheEndReturnsWhatIsLeft)
{
    OpenRamp(10); // 40 bytes
    Bytes buf(64, 0xEE);
    EXPECT_EQ(wave.ReadData(buf.data(), 32, 16), 8);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 8), RampSamples(2, 2, 16, 8));
    EXPECT_EQ(wave.ReadData(buf.data(), 40, 16), 0);
    EXPECT_EQ(wave.ReadData(buf.data(), 400, 16), 0);
    EXPECT_EQ(wave.ReadData(buf.data(), 0, -5), 0);
}

TEST_F(DataTest, WriteDataPastTheEndGrowsFileAndHeader)
{
    OpenRamp(10);
    Bytes more = RampSamples(5, 2, 16, 100);
    EXPECT_TRUE(wave.WriteData(more.data(), 48, 20)); // leaves a gap of 8 bytes
    Bytes all = ReadBytes(path);
    ASSERT_EQ(all.size(), 58u + 68);
    EXPECT_EQ(Bytes(all.begin(), all.begin() + 58), Header58(44100, 2, 16, 68));
    EXPECT_EQ(Bytes(all.begin() + 58 + 40, all.begin() + 58 + 48), Bytes(8, 0));
    EXPECT_EQ(Bytes(all.begin() + 58 + 48, all.end()), more);
    EXPECT_EQ(wave.m_header.dataSize, 68u);
}

TEST_F(DataTest, WriteDataWithNegativeCountStillRewritesTheHeader)
{
    Bytes file = Header58(44100, 2, 16, 3); // stale sizes
    Bytes s = RampSamples(4, 2, 16);
    file.insert(file.end(), s.begin(), s.end());
    WriteBytes(path, file);
    ASSERT_TRUE(wave.OpenWave(path, CFile::modeReadWrite));
    EXPECT_TRUE(wave.WriteData(s.data(), 0, -1));
    Bytes all = ReadBytes(path);
    EXPECT_EQ(Bytes(all.begin(), all.begin() + 58), Header58(44100, 2, 16, 16));
    EXPECT_EQ(Bytes(all.begin() + 58, all.end()), s);
}

TEST_F(DataTest, MoveFramesThroughOverlappingRanges)
{
    struct Case
    {
        int nSrc, nFrames, nDst;
    };
    const Case cases[] = {{0, 10, 5}, {5, 10, 0}, {3, 1, 3}, {0, 20, 1}, {1, 19, 0}, {18, 2, 25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nSrc << "+" << c.nFrames << "->" << c.nDst);
        CWaveFile w;
        WriteRampWave(path, 44100, 2, 16, 20);
        ASSERT_TRUE(w.OpenWave(path, CFile::modeReadWrite));
        ASSERT_TRUE(w.MoveFrames(c.nSrc, c.nFrames, c.nDst));
        Bytes before = RampSamples(20, 2, 16);
        Bytes expect = before;
        expect.resize(std::max<size_t>(before.size(), (c.nDst + c.nFrames) * 4u), 0);
        std::copy(before.begin() + c.nSrc * 4, before.begin() + (c.nSrc + c.nFrames) * 4,
                  expect.begin() + c.nDst * 4);
        Bytes all = ReadBytes(path);
        EXPECT_EQ(Bytes(all.begin() + 58, all.end()), expect);
        EXPECT_EQ(GetLe32(all, 54), expect.size());
    }
}

TEST_F(DataTest, BufferOnlyGrows)
{
    ASSERT_TRUE(wave.ReserveBuffer(100));
    uint8_t* p = wave.m_pBuffer;
    ASSERT_TRUE(wave.ReserveBuffer(50));
    EXPECT_EQ(wave.m_pBuffer, p);
    EXPECT_EQ(wave.m_nBufferSize, 100);
    ASSERT_TRUE(wave.ReserveBuffer(1000));
    EXPECT_EQ(wave.m_nBufferSize, 1000);
}

TEST_F(DataTest, FailedWriteRaisesAndSkipsTheHeaderRewrite)
{
    OpenRamp(10);
    Bytes before = ReadBytes(path);
    FileFaults::Install([](FileFaults::Op op, int, int64_t nPos, int64_t) {
        return op == FileFaults::Op::Write && nPos >= 58 ? ENOSPC : 0;
    });
    Bytes more(100, 1);
    try {
        ASSERT_TRUE(wave.WriteData(more.data(), 40, 100));
        FAIL() << "no error raised";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_op, CFileException::opWrite);
        EXPECT_EQ(e.m_nOsError, ENOSPC);
        EXPECT_EQ(e.m_strFileName, wave.GetFilePath());
    }
    EXPECT_EQ(ReadBytes(path), before);
}

TEST_F(DataTest, FailedReadRaisesFromMoveAndConvert)
{
    OpenRamp(10);
    FileFaults::Install([](FileFaults::Op op, int, int64_t, int64_t) {
        return op == FileFaults::Op::Read ? EIO : 0;
    });
    EXPECT_THROW(wave.MoveFrames(0, 2, 4), CFileException);
    wave.SetConversion(2, 44100, 2, 16);
    uint8_t out[8];
    EXPECT_THROW(wave.ReadConverted(out, 0, 2), CFileException);
}

TEST_F(DataTest, BorrowedHandleWritesTheOwnersFileAndNeverClosesIt)
{
    OpenRamp(4);
    {
        CWaveFile borrowed;
        ASSERT_TRUE(borrowed.AttachHandle(wave.GetHandle()));
        EXPECT_TRUE(borrowed.GetFilePath().empty());
        borrowed.m_header = wave.m_header;
        Bytes s = RampSamples(2, 2, 16, 50);
        EXPECT_TRUE(borrowed.WriteData(s.data(), 16, 8));
    }
    Bytes buf(24);
    EXPECT_EQ(wave.ReadData(buf.data(), 0, 24), 24); // the descriptor is still open
    Bytes all = ReadBytes(path);
    EXPECT_EQ(Bytes(all.begin(), all.begin() + 58), Header58(44100, 2, 16, 24));
}

TEST_F(DataTest, ClosedStoreRefusesTransfersAsOneNeverOpened)
{
    OpenRamp(4);
    wave.Close();
    Bytes buf(16);
    EXPECT_EQ(wave.ReadData(buf.data(), 0, 16), -1);
    EXPECT_FALSE(wave.WriteData(buf.data(), 0, 16));
    EXPECT_EQ(wave.ReadConverted(buf.data(), 0, 4), -1);
    EXPECT_FALSE(wave.MoveFrames(0, 2, 2));
    EXPECT_FALSE(wave.ReadHeader());
    EXPECT_FALSE(wave.WriteHeader(true));
    EXPECT_EQ(ReadBytes(path), Concat({Header58(44100, 2, 16, 16), RampSamples(4, 2, 16)}));
    ASSERT_TRUE(wave.OpenWave(path, CFile::modeReadWrite)); // the lock went with the descriptor
}

TEST_F(DataTest, AttachingAnotherHandleClosesTheFileTheStoreOpened)
{
    OpenRamp(4);
    const std::string other = dir.File("other.wav");
    WriteRampWave(other, 44100, 2, 16, 2);
    CWaveFile owner;
    ASSERT_TRUE(owner.OpenWave(other, CFile::modeReadWrite));
    ASSERT_TRUE(wave.AttachHandle(owner.GetHandle()));
    CWaveFile again;
    EXPECT_TRUE(again.OpenWave(path, CFile::modeReadWrite)); // no longer held
    Bytes buf(8);
    EXPECT_EQ(wave.ReadData(buf.data(), 0, 8), 8); // reads the borrowed file
    EXPECT_EQ(buf, RampSamples(2, 2, 16));
}
