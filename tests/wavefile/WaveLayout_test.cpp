// SPDX-License-Identifier: MIT
#include "platform/FileFaults.h"
#include "res/Strings.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TestFiles.h"
#include "wavefile/CWaveFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace testing_support;

namespace {
struct LayoutTest : ::testing::Test
{
    TempDir dir;
    std::string path = dir.File("x.wav");
    CWaveFile wave;

    void Open(const Bytes& file)
    {
        WriteBytes(path, file);
        ASSERT_TRUE(wave.OpenWave(path, CFile::modeReadWrite));
    }
    Bytes Data() const
    {
        Bytes d(static_cast<size_t>(wave.GetDataLength()));
        const_cast<CWaveFile&>(wave).ReadData(d.data(), 0, static_cast<int>(d.size()));
        return d;
    }
};

const Bytes kList =
    Chunk("LIST", Bytes{'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0});
const Bytes kId3 = Chunk("id3 ", Bytes(11, 0x33)); // odd: carries a pad byte
} // namespace

TEST_F(LayoutTest, CommonLayoutIsWrittenInPlace)
{
    Bytes samples = RampSamples(8, 2, 16);
    Open(Wave44(44100, 2, 16, samples));
    Bytes more = RampSamples(2, 2, 16, 8);
    ASSERT_TRUE(wave.WriteData(more.data(), 32, 8));

    Bytes expect = Wave44(44100, 2, 16, Concat({samples, more}));
    EXPECT_EQ(ReadBytes(path), expect);
    EXPECT_EQ(wave.m_header.dataSize, 40u);
}

TEST_F(LayoutTest, FactFrameCountFollowsTheData)
{
    Bytes samples = RampSamples(6, 1, 8);
    auto file = [&](const Bytes& s) {
        Bytes f(4, 0);
        PutLe32(f, 0, static_cast<uint32_t>(s.size()));
        return RiffFile({Chunk("fmt ", FmtBody(1, 1, 8000, 8)), Chunk("fact", f),
                         Chunk("LIST", Bytes(30, 'z')), Chunk("data", s)});
    };
    Open(file(samples));
    EXPECT_FALSE(wave.IsOwnLayout());
    Bytes more = RampSamples(4, 1, 8, 6);
    ASSERT_TRUE(wave.WriteData(more.data(), 6, 4));
    EXPECT_EQ(ReadBytes(path), file(Concat({samples, more})));
}

TEST_F(LayoutTest, TrailerStaysBehindTheDataThroughEveryEdit)
{
    Bytes samples = RampSamples(10, 2, 16); // 40 bytes
    auto file = [&](const Bytes& s) {
        return RiffFile({Chunk("fmt ", FmtBody(1, 2, 44100, 16)), Chunk("data", s), kList, kId3});
    };
    Open(file(samples));
    EXPECT_EQ(wave.m_header.dataSize, 40u);
    EXPECT_EQ(wave.GetTrailerLength(), static_cast<int64_t>(kList.size() + kId3.size()));

    // Reads stop at the data end.
    Bytes buf(100, 0);
    EXPECT_EQ(wave.ReadData(buf.data(), 36, 100), 4);
    EXPECT_EQ(wave.ReadData(buf.data(), 40, 100), 0);

    // Writing inside the data leaves the file's layout alone.
    Bytes one = RampSamples(1, 2, 16, 77);
    ASSERT_TRUE(wave.WriteData(one.data(), 4, 4));
    Bytes s1 = samples;
    std::copy(one.begin(), one.end(), s1.begin() + 4);
    EXPECT_EQ(ReadBytes(path), file(s1));

    // Writing past the end extends the data; the trailer moves behind it.
    Bytes more = RampSamples(3, 2, 16, 10);
    ASSERT_TRUE(wave.WriteData(more.data(), 40, 12));
    Bytes s2 = Concat({s1, more});
    EXPECT_EQ(ReadBytes(path), file(s2));

    // Cutting the file (as the range delete does) moves the trailer down.
    wave.SetLength(wave.m_nDataOffset + 20);
    wave.WriteHeader(true);
    EXPECT_EQ(ReadBytes(path), file(Bytes(s2.begin(), s2.begin() + 20)));
    EXPECT_EQ(wave.m_header.dataSize, 20u);
    EXPECT_EQ(wave.GetDataLength(), 20);

    // A gap left by a write beyond the end is silence, not old trailer bytes.
    Bytes last = RampSamples(1, 2, 16, 99);
    ASSERT_TRUE(wave.WriteData(last.data(), 32, 4));
    Bytes s3 = Concat({Bytes(s2.begin(), s2.begin() + 20), Bytes(12, 0), last});
    EXPECT_EQ(ReadBytes(path), file(s3));
}

TEST_F(LayoutTest, OddDataSizeGetsItsPadByteBeforeTheTrailer)
{
    auto file = [&](const Bytes& s) {
        return RiffFile({Chunk("fmt ", FmtBody(1, 1, 8000, 8)), Chunk("data", s), kList});
    };
    Bytes samples = RampSamples(5, 1, 8);
    Open(file(samples));
    EXPECT_EQ(wave.m_header.dataSize, 5u);
    Bytes more = {9, 8};
    ASSERT_TRUE(wave.WriteData(more.data(), 5, 2)); // even now
    EXPECT_EQ(ReadBytes(path), file(Concat({samples, more})));
    wave.SetLength(wave.m_nDataOffset + 3); // odd again
    wave.WriteHeader(true);
    EXPECT_EQ(ReadBytes(path), file(Bytes(samples.begin(), samples.begin() + 3)));
}

TEST_F(LayoutTest, PadByteAtTheEndIsNoSample)
{
    Bytes samples = RampSamples(5, 1, 8);
    Open(Wave44(8000, 1, 8, samples)); // 44 + 5 + pad
    EXPECT_EQ(wave.GetDataLength(), 5);
    wave.WriteHeader(true);
    EXPECT_EQ(ReadBytes(path), Wave44(8000, 1, 8, samples));
    Bytes more = {1, 2};
    ASSERT_TRUE(wave.WriteData(more.data(), 5, 2));
    EXPECT_EQ(ReadBytes(path), Wave44(8000, 1, 8, Concat({samples, more})));
}

TEST_F(LayoutTest, OwnLayoutWithTrailerKeepsTrailerAndWritesItsImage)
{
    Bytes samples = RampSamples(4, 2, 16);
    Bytes file = Concat({Header58(44100, 2, 16, 16), samples, kList});
    PutLe32(file, 4, static_cast<uint32_t>(file.size() - 8));
    Open(file);
    EXPECT_TRUE(wave.IsOwnLayout());
    Bytes more = RampSamples(1, 2, 16, 4);
    ASSERT_TRUE(wave.WriteData(more.data(), 16, 4));
    Bytes expect = Concat({Header58(44100, 2, 16, 20), samples, more, kList});
    PutLe32(expect, 4, static_cast<uint32_t>(expect.size() - 8));
    EXPECT_EQ(ReadBytes(path), expect);
}

TEST_F(LayoutTest, BytesAfterTheDataThatAreNoChunksStayData)
{
    // A size that lags behind the samples (say, after a crash) does not hide them.
    Bytes samples = RampSamples(6, 2, 16);
    Bytes file = Concat({Header58(44100, 2, 16, 8), samples});
    Open(file);
    EXPECT_EQ(wave.GetTrailerLength(), 0);
    EXPECT_EQ(wave.GetDataLength(), 24);
    wave.WriteHeader(true);
    EXPECT_EQ(ReadBytes(path), Concat({Header58(44100, 2, 16, 24), samples}));
}

TEST_F(LayoutTest, BorrowingStoreSharesTheLayout)
{
    Bytes samples = RampSamples(4, 2, 16);
    auto file = [&](const Bytes& s) {
        return RiffFile({Chunk("fmt ", FmtBody(1, 2, 44100, 16)), Chunk("LIST", Bytes(6, 'q')),
                         Chunk("data", s), kId3});
    };
    Open(file(samples));
    Bytes more = RampSamples(2, 2, 16, 4);
    for (bool bExplicit : {false, true}) {
        SCOPED_TRACE(bExplicit ? "CopyLayoutFrom" : "AttachHandle alone");
        CWaveFile engine;
        engine.AttachHandle(wave.GetHandle());
        if (bExplicit)
            engine.CopyLayoutFrom(wave);
        EXPECT_EQ(engine.m_nDataOffset, wave.m_nDataOffset);
        engine.m_header = wave.m_header;
        ASSERT_TRUE(engine.WriteData(more.data(), static_cast<int>(wave.GetDataLength()), 8));
        samples = Concat({samples, more});
        EXPECT_EQ(ReadBytes(path), file(samples));
        EXPECT_EQ(wave.GetDataLength(), static_cast<int64_t>(samples.size()));
    }
    EXPECT_EQ(Data(), samples);
    ASSERT_TRUE(wave.ReadHeader());
    EXPECT_EQ(wave.m_header.dataSize, samples.size());
}

TEST_F(LayoutTest, AttachedStoreOfAForeignDescriptorUsesTheOwnLayout)
{
    WriteRampWave(path, 44100, 1, 16, 3);
    int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    {
        CWaveFile w;
        w.AttachHandle(fd);
        EXPECT_EQ(w.m_nDataOffset, 58);
        ASSERT_TRUE(w.ReadHeader());
        EXPECT_EQ(w.m_header.dataSize, 6u);
    }
    EXPECT_NE(::fcntl(fd, F_GETFD), -1); // still open
    ::close(fd);
}

TEST_F(LayoutTest, CheckEditableRefusesWhatTheEditorCannotHandle)
{
    Bytes s = RampSamples(4, 2, 16);
    struct Case
    {
        const char* name;
        Bytes file;
        std::string expect; // "" editable; otherwise the start of the message
    };
    Bytes damaged = RiffFile(
        {Chunk("fmt ", FmtBody(1, 2, 44100, 16)), ChunkHeader("LIST", 1000), Chunk("data", s)});
    Bytes zeroRate = Wave44(0, 2, 16, s);
    const std::string cannot = Strings::kWaveCannotEdit;
    const Bytes fmt = Chunk("fmt ", FmtBody(1, 2, 44100, 16));
    Bytes noDs64 = RiffFile({fmt, Chunk("data", s)});
    std::memcpy(noDs64.data(), "RF64", 4);
    // A chunk whose 32-bit size says "see the table" where the table has no entry for it.
    Bytes unsized = Rf64File({fmt, kList, Chunk("data", s)}, 4);
    PutLe32(unsized, 48 + 24 + 4, 0xFFFFFFFF);
    const Case cases[] = {
        {"own layout", Concat({Header58(44100, 2, 16, 16), s}), ""},
        {"44-byte layout", Wave44(22050, 1, 8, s), ""},
        {"extensible PCM",
         RiffFile({Chunk("fmt ", ExtensibleFmtBody(2, 48000, 16, true)), Chunk("data", s)}), ""},
        {"chunks around the data",
         RiffFile({Chunk("fmt ", FmtBody(1, 2, 44100, 16)), kList, Chunk("data", s), kId3}), ""},
        {"empty file", {}, Strings::kWaveNotWave},
        {"not RIFF", Bytes(100, 'x'), Strings::kWaveNotWave},
        {"no data chunk", RiffFile({Chunk("fmt ", FmtBody(1, 2, 44100, 16))}),
         Strings::kWaveDamaged},
        {"no fmt chunk", RiffFile({Chunk("data", s)}), Strings::kWaveDamaged},
        {"chunk past the end", damaged, Strings::kWaveDamaged},
        {"float", RiffFile({Chunk("fmt ", FmtBody(3, 2, 44100, 32)), Chunk("data", s)}), ""},
        {"extensible float",
         RiffFile({Chunk("fmt ", ExtensibleFmtBody(2, 48000, 32, false)), Chunk("data", s)}), ""},
        {"24 bits", Wave44(44100, 2, 24, Bytes(12, 0)), ""},
        {"16-bit float", RiffFile({Chunk("fmt ", FmtBody(3, 2, 44100, 16)), Chunk("data", s)}),
         cannot},
        {"a-law", RiffFile({Chunk("fmt ", FmtBody(6, 2, 44100, 8)), Chunk("data", s)}), cannot},
        {"20-bit container", Wave44(44100, 1, 20, Bytes(12, 0)), cannot},
        {"3 channels", Wave44(44100, 3, 16, Bytes(12, 0)), cannot},
        {"0 channels", Wave44(44100, 0, 16, Bytes(12, 0)), cannot},
        {"block align", RiffFile({Chunk("fmt ", FmtBody(1, 2, 44100, 16, 2)), Chunk("data", s)}),
         cannot},
        {"rate 0", zeroRate, cannot},
        {"RF64", Rf64File({fmt, Chunk("fact", Bytes(4, 0)), Chunk("data", s), kId3}, 4), ""},
        {"BW64 with a chunk table",
         Rf64File({fmt, kList, Chunk("data", s), kList}, 4, "BW64", {"LIST"}), ""},
        {"RF64 without ds64", noDs64, Strings::kWaveDamaged},
        {"RF64 size the table lacks", unsized, Strings::kWaveDamaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CWaveFile w;
        WriteBytes(path, c.file);
        ASSERT_TRUE(w.OpenWave(path, CFile::modeRead));
        std::string got = w.CheckEditable();
        if (c.expect.empty())
            EXPECT_EQ(got, "");
        else
            EXPECT_EQ(got.substr(0, c.expect.size()), c.expect) << got;
    }
}

TEST_F(LayoutTest, RiffFilesPast4GiBAreRefusedWithoutReadingThem)
{
    Bytes head = Concat({Header58(44100, 2, 16, 0x7FFFFFFF - 58), RampSamples(2, 2, 16)});
    struct Case
    {
        int64_t nLength;
        bool bEditable;
        uint64_t nData; // bytes behind the stated size count as a killed recording's, in frames
    };
    const uint64_t nStated = 0x7FFFFFFFu - 58;
    for (Case c : {Case{0x7FFFFFFF, true, nStated}, Case{0x80000000LL, true, nStated},
                   Case{0xFFFFFFFFLL, true, (0xFFFFFFFFu - 58) / 4 * 4},
                   Case{0x100000000LL, false, nStated}}) {
        SCOPED_TRACE(c.nLength);
        WriteBytes(path, head);
        ASSERT_EQ(::truncate(path.c_str(), c.nLength), 0); // sparse
        CWaveFile w;
        ASSERT_TRUE(w.OpenWave(path, CFile::modeRead));
        EXPECT_EQ(w.CheckEditable().empty(), c.bEditable) << w.CheckEditable();
        if (!c.bEditable) {
            EXPECT_EQ(w.CheckEditable(), Strings::kWaveTooLarge);
        }
        EXPECT_EQ(w.m_header.dataSize, c.nData);
    }
}

TEST_F(LayoutTest, OpeningReadsHeadersOnlyWhateverTheSize)
{
    int64_t nRead = 0;
    FileFaults::Install([&](FileFaults::Op op, int, int64_t, int64_t nBytes) {
        if (op == FileFaults::Op::Read)
            nRead += nBytes;
        return 0;
    });
    for (int64_t nLength : {int64_t(1) << 20, int64_t(1) << 30}) {
        SCOPED_TRACE(nLength);
        Bytes head = RiffFile({Chunk("fmt ", FmtBody(1, 2, 44100, 16)), Chunk("LIST", Bytes(9, 1)),
                               ChunkHeader("data", static_cast<uint32_t>(nLength - 62))});
        WriteBytes(path, head);
        ASSERT_EQ(::truncate(path.c_str(), nLength), 0); // sparse
        nRead = 0;
        CWaveFile w;
        ASSERT_TRUE(w.OpenWave(path, CFile::modeRead));
        EXPECT_EQ(w.CheckEditable(), "");
        EXPECT_EQ(w.GetDataLength(), nLength - 62);
        EXPECT_LT(nRead, 400);
    }
    FileFaults::Clear();
}

TEST_F(LayoutTest, MovesAndReadsCountFromTheLayoutsOwnOffset)
{
    Bytes samples = RampSamples(10, 1, 16);
    Open(Wave44(8000, 1, 16, samples));
    ASSERT_TRUE(wave.MoveFrames(0, 4, 8)); // overlaps and grows by 2 frames
    Bytes expect = samples;
    expect.resize(24);
    std::copy(samples.begin(), samples.begin() + 8, expect.begin() + 16);
    EXPECT_EQ(ReadBytes(path), Wave44(8000, 1, 16, expect));
    EXPECT_EQ(Data(), expect);
    wave.SetLength(44 + 6);
    wave.WriteHeader(true);
    EXPECT_EQ(ReadBytes(path), Wave44(8000, 1, 16, Bytes(expect.begin(), expect.begin() + 6)));
}

TEST_F(LayoutTest, RecordingThroughABorrowedStoreWhileTheOwnerReads)
{
    auto file = [&](const Bytes& s) {
        return RiffFile({Chunk("fmt ", FmtBody(1, 2, 44100, 16)), Chunk("data", s), kList});
    };
    Bytes samples = RampSamples(100, 2, 16);
    Open(file(samples));
    const int kBlocks = 200, kFrames = 50;
    std::thread recorder([&] {
        CWaveFile engine;
        engine.AttachHandle(wave.GetHandle());
        engine.CopyLayoutFrom(wave);
        engine.m_header = wave.m_header;
        for (int b = 0; b < kBlocks; ++b) {
            Bytes block = RampSamples(kFrames, 2, 16, 100 + b * kFrames);
            ASSERT_TRUE(engine.WriteData(block.data(), (100 + b * kFrames) * 4, kFrames * 4));
        }
    });
    // The owner never sees trailer bytes or a data end that moves backwards.
    int64_t nLast = 0;
    Bytes buf(4096);
    while (nLast < (100 + kBlocks * kFrames) * 4) {
        int64_t nEnd = wave.GetDataLength();
        EXPECT_GE(nEnd, nLast);
        nLast = nEnd;
        int nFrom = static_cast<int>(std::max<int64_t>(0, nEnd - 4096)) & ~3;
        int n = wave.ReadData(buf.data(), nFrom, 4096);
        ASSERT_GE(n, 0);
        Bytes expect = RampSamples(n / 4, 2, 16, nFrom / 4);
        EXPECT_EQ(Bytes(buf.begin(), buf.begin() + (n / 4) * 4), expect);
    }
    recorder.join();
    EXPECT_EQ(ReadBytes(path), file(RampSamples(100 + kBlocks * kFrames, 2, 16)));
}

TEST_F(LayoutTest, HugeTrailerIsRefusedAndNeverLoaded)
{
    Bytes s = RampSamples(4, 2, 16);
    const uint32_t nBig = 17 * 1024 * 1024;
    Bytes head = RiffFile(
        {Chunk("fmt ", FmtBody(1, 2, 44100, 16)), Chunk("data", s), ChunkHeader("LIST", nBig)});
    WriteBytes(path, head);
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(head.size() + nBig)), 0);
    ASSERT_TRUE(wave.OpenWave(path, CFile::modeRead));
    EXPECT_EQ(wave.CheckEditable(),
              std::string(Strings::kWaveCannotEdit) + Strings::kWaveDetailTrailer);
    EXPECT_EQ(wave.GetTrailerLength(), 0);
    Bytes buf(64);
    EXPECT_EQ(wave.ReadData(buf.data(), 0, 64), 16);
}

// What a recorder killed between its data and header writes leaves: the data chunk last, bytes
// of no chunk behind its stated size, a RIFF size that lags behind the file. Its whole frames
// are samples; the first header write makes the header say so and drops a partial frame.
TEST_F(LayoutTest, SamplesBehindAStaleDataSizeCountInWholeFrames)
{
    struct Case
    {
        const char* pszName;
        Bytes file;
        int64_t nLeftover; // bytes taken as samples beyond the stated size
        Bytes after;       // the file after WriteHeader(true)
    };
    const Bytes s16 = RampSamples(6, 2, 16); // 24 bytes
    const Bytes s8 = RampSamples(6, 1, 8);
    Bytes agrees = Concat({Header58(44100, 2, 16, 8), s16});
    PutLe32(agrees, 4, static_cast<uint32_t>(agrees.size() - 8));
    Bytes unknown = Concat({Wave44(44100, 2, 16, s16), Bytes{1, 2, 3}});
    PutLe32(unknown, 4, 0xFFFFFFFF);
    PutLe32(unknown, 40, 0xFFFFFFFF);
    const Case cases[] = {
        {"OwnLayoutSizeZero", Concat({Header58(44100, 2, 16, 0), s16}), 24,
         Concat({Header58(44100, 2, 16, 24), s16})},
        {"PartialFrameDropped", Concat({Header58(44100, 2, 16, 4), s16, Bytes{1, 2, 3}}), 20,
         Concat({Header58(44100, 2, 16, 24), s16})},
        {"CommonLayout",
         Concat({Wave44(8000, 1, 8, Bytes(s8.begin(), s8.begin() + 2)),
                 Bytes(s8.begin() + 2, s8.end())}),
         4, Wave44(8000, 1, 8, s8)},
        {"RiffSizeAgreesIsNoLeftover", agrees, 0, Concat({Header58(44100, 2, 16, 24), s16})},
        // Both sizes 0xFFFFFFFF and no ds64: the data runs to the end.
        {"SizesUnknown", unknown, 24, Wave44(44100, 2, 16, s16)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        CWaveFile w;
        WriteBytes(path, c.file);
        ASSERT_TRUE(w.OpenWave(path, CFile::modeReadWrite));
        EXPECT_EQ(w.CheckEditable(), "");
        EXPECT_EQ(w.GetLeftoverLength(), c.nLeftover);
        if (c.nLeftover > 0) {
            EXPECT_EQ(int64_t(w.m_header.dataSize), int64_t(c.after.size()) - w.m_nDataOffset);
            EXPECT_EQ(w.GetDataLength(), int64_t(w.m_header.dataSize));
        }
        EXPECT_EQ(ReadBytes(path), c.file); // opening changes nothing
        w.WriteHeader(true);
        EXPECT_EQ(ReadBytes(path), c.after);
    }
}

// A collapse whose residue copy reaches into the data chunk header (the samples begin 2 bytes
// past a block boundary): refused, it leaves every byte as it was; done, the samples stay and the
// padding ends under a block.
TEST_F(LayoutTest, CollapseRefusedAfterItsResidueCopyLeavesTheFileAsItWas)
{
    CFile probe;
    WriteBytes(path, {0});
    ASSERT_TRUE(probe.Open(path, CFile::modeRead));
    const int64_t B = probe.GetBlockSize();
    probe.Close();
    Bytes samples = RampSamples(static_cast<int>(B), 2, 16); // 4 blocks
    const Bytes file = RiffFile({Chunk("fmt ", FmtBody(1, 2, 44100, 16)),
                                 Chunk("JUNK", Bytes(static_cast<size_t>(2 * B - 50), 0)),
                                 Chunk("data", samples)});
    Open(file);
    ASSERT_EQ(wave.m_nDataOffset, 2 * B + 2);
    FileFaults::Install([](FileFaults::Op op, int, int64_t, int64_t) {
        return op == FileFaults::Op::Collapse ? EOPNOTSUPP : 0;
    });
    EXPECT_EQ(wave.CollapsePadding(), 0);
    FileFaults::Clear();
    EXPECT_EQ(ReadBytes(path), file);
    EXPECT_EQ(Data(), samples);

    if (wave.CollapsePadding() == 0)
        GTEST_SKIP() << "the file system has no collapse";
    EXPECT_EQ(wave.m_nDataOffset, B + 2);
    EXPECT_EQ(wave.GetPaddingLength(), B - 42);
    EXPECT_EQ(Data(), samples);
    wave.Close();
    CWaveFile again;
    ASSERT_TRUE(again.OpenWave(path, CFile::modeRead));
    EXPECT_EQ(again.m_nDataOffset, B + 2);
    EXPECT_EQ(again.GetDataLength(), int64_t(samples.size()));
}

// A store borrowing the descriptor (the audio engine's, a paste's source) reads the samples where
// an edit that moved their start put them.
TEST_F(LayoutTest, BorrowingStoreFollowsAMovedDataStart)
{
    Bytes samples = RampSamples(100, 2, 16);
    Open(Concat({Header58(44100, 2, 16, 400), samples}));
    CWaveFile borrowed;
    borrowed.AttachHandle(wave.GetHandle());
    Bytes got(8);
    ASSERT_EQ(borrowed.ReadData(got.data(), 0, 8), 8);

    // The first 40 frames deleted by letting the samples begin later.
    ASSERT_TRUE(wave.SetPadding(160));
    EXPECT_EQ(wave.m_nDataOffset, 58 + 160);
    EXPECT_EQ(wave.GetDataLength(), 240);
    ASSERT_EQ(borrowed.ReadData(got.data(), 0, 8), 8);
    EXPECT_EQ(got, Bytes(samples.begin() + 160, samples.begin() + 168));
    EXPECT_EQ(borrowed.m_nDataOffset, 58 + 160);
    EXPECT_FALSE(wave.SetPadding(4)) << "no chunk fits in 4 bytes";
    EXPECT_FALSE(wave.SetPadding(402)) << "past the data's end";
}
