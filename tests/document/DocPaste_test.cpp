// SPDX-License-Identifier: MIT
#include "document/CKelvoraDoc.h"
#include "document/EditJournal.h"
#include "platform/CFileException.h"
#include "platform/FileFaults.h"
#include "platform/StateDir.h"
#include "res/Strings.h"
#include "tests/document/EditFixture.h"
#include "tests/support/RiffBuilder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace edit_fixture;

namespace {
void WriteClipboard(const std::string& strPath, int hFile, int nFirst, int nLast)
{
    std::string s = "Qorin\r\n" + strPath + "\r\n" + std::to_string(hFile) + "\r\n"
                    + std::to_string(nFirst) + "\r\n" + std::to_string(nLast) + "\r\n";
    CKelvoraDoc::WriteClipboardFile(s.c_str());
}

struct PasteCase
{
    const char* pszName;
    int nLeft, nRight; // in the target, 400 frames long
    int nFirst, nLast; // in the source, 300 frames long
};

// With 64-byte move blocks and 7-frame convert blocks: growing and shrinking pastes whose tails
// and sources span many blocks, an insert, a paste at the end and one that replaces everything.
const PasteCase kPasteCases[] = {
    {"InsertGrows", 50, 50, 10, 209},    {"OverSelectionShrinks", 20, 380, 3, 12},
    {"AtTheEnd", 400, 400, 0, 299},      {"ReplacesAll", 0, 400, 100, 100},
    {"SmallInsideOneBlock", 5, 6, 0, 2},
};

class PasteFormatsTest : public EditParamTest<std::tuple<Fmt, Fmt, PasteCase>>
{
};

TEST_P(PasteFormatsTest, WritesTheConvertedFramesOverTheSelection)
{
    auto [s, d, c] = GetParam();
    SmallBlocks blocks(64, 7);
    // The source starts at frame 1000 of the ramp so that its samples differ from the target's.
    auto src = OpenRamp(dir.File("src.wav"), s, 300, 1000);
    auto doc = OpenRamp(dir.File("dst.wav"), d, 400);
    WriteClipboard(src->m_wave.GetFilePath(), src->m_wave.GetHandle(), c.nFirst, c.nLast);
    doc->m_nLeft = c.nLeft;
    doc->m_nRight = c.nRight;
    doc->OnEditPaste();

    std::vector<uint8_t> srcData = RampSamples(300, s.nChannels, s.nBits, 1000);
    std::vector<uint8_t> want = PasteModel(RampSamples(400, d.nChannels, d.nBits), d, srcData, s,
                                           c.nLeft, c.nRight, c.nFirst, c.nLast, 7);
    int W = ConvertedSize(s, d, c.nLast - c.nFirst + 1) / d.B();
    EXPECT_TRUE(HoldsWave(*doc, dir.File("dst.wav"), WithHeader(d, want)));
    EXPECT_EQ(doc->m_nDataLength, int(want.size()));
    EXPECT_EQ(doc->m_nLeft, c.nLeft);
    EXPECT_EQ(doc->m_nRight, c.nLeft + W);
    EXPECT_EQ(ReadBytes(dir.File("src.wav")), WithHeader(s, srcData));
    EXPECT_EQ(app.bar.Messages().back(), "選択範囲にコピー中... 完了");
    EXPECT_TRUE(app.boxes.shown.empty());
}

std::vector<Fmt> SomeFormats()
{
    return {{44100, 2, 16}, {22050, 1, 8}, {11025, 2, 8}, {44100, 1, 16}};
}

// Every pair of the twelve formats for the two main cases; the other cases over fewer pairs.
INSTANTIATE_TEST_SUITE_P(AllPairs, PasteFormatsTest,
                         testing::Combine(testing::ValuesIn(AllFormats()),
                                          testing::ValuesIn(AllFormats()),
                                          testing::Values(kPasteCases[0], kPasteCases[1])),
                         [](const auto& c) {
                             return Name(std::get<0>(c.param)) + "_to_" + Name(std::get<1>(c.param))
                                    + "_" + std::get<2>(c.param).pszName;
                         });
INSTANTIATE_TEST_SUITE_P(
    Edges, PasteFormatsTest,
    testing::Combine(testing::ValuesIn(SomeFormats()), testing::ValuesIn(SomeFormats()),
                     testing::Values(kPasteCases[2], kPasteCases[3], kPasteCases[4])),
    [](const auto& c) {
        return Name(std::get<0>(c.param)) + "_to_" + Name(std::get<1>(c.param)) + "_"
               + std::get<2>(c.param).pszName;
    });

// Near the start the head moves, into the padding a JUNK chunk gives the target (so no file system
// need insert blocks). Sources of several conversion blocks, some of whose rates convert a whole
// block to a frame fewer than its share: the frames in such gaps, and after a last block that ends
// short, are what the tail move leaves there.
struct NearStartCase
{
    const char* pszName;
    int nLeft, nRight; // in the target, 3000 frames long
    int nFirst, nLast; // in the source, 1500 frames long
};
const NearStartCase kNearStartCases[] = {
    {"InsertNearTheStart", 20, 20, 0, 1299},
    {"GrowNearTheStart", 20, 60, 7, 1006},
    {"ShrinkNearTheStart", 20, 1500, 1, 963},
};

class PasteNearTheStartTest : public EditParamTest<std::tuple<Fmt, Fmt, NearStartCase>>
{
};

TEST_P(PasteNearTheStartTest, WritesWhatTheTailMoveWrites)
{
    auto [s, d, c] = GetParam();
    // 320 frames: a 48000 Hz source converts a whole block to 293 or 146 frames, one short.
    SmallBlocks blocks(4096, 320);
    auto src = OpenRamp(dir.File("src.wav"), s, 1500, 1000);
    using testing_support::Chunk;
    using testing_support::FmtBody;
    using testing_support::RiffFile;
    const auto fmt =
        Chunk("fmt ", FmtBody(1, static_cast<uint16_t>(d.nChannels), static_cast<uint32_t>(d.nRate),
                              static_cast<uint16_t>(d.nBits)));
    const std::vector<uint8_t> data = RampSamples(3000, d.nChannels, d.nBits);
    testing_support::WriteBytes(
        dir.File("dst.wav"),
        RiffFile({fmt, Chunk("JUNK", std::vector<uint8_t>(12000)), Chunk("data", data)}));
    CKelvoraDoc doc;
    doc.OnOpenDocument(dir.File("dst.wav"));
    ASSERT_TRUE(doc.OpenWaveFile(dir.File("dst.wav")));
    WriteClipboard(src->m_wave.GetFilePath(), src->m_wave.GetHandle(), c.nFirst, c.nLast);
    doc.m_nLeft = c.nLeft;
    doc.m_nRight = c.nRight;
    doc.OnEditPaste();

    const std::vector<uint8_t> want =
        PasteModel(data, d, RampSamples(1500, s.nChannels, s.nBits, 1000), s, c.nLeft, c.nRight,
                   c.nFirst, c.nLast, 320);
    EXPECT_TRUE(HoldsWave(doc, dir.File("dst.wav"), RiffFile({fmt, Chunk("data", want)})));
    EXPECT_EQ(doc.m_nDataLength, int(want.size()));
    EXPECT_EQ(doc.m_nRight, c.nLeft + ConvertedSize(s, d, c.nLast - c.nFirst + 1) / d.B());
    EXPECT_TRUE(app.boxes.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Converting, PasteNearTheStartTest,
    testing::Combine(testing::Values(Fmt{48000, 1, 16}, Fmt{48000, 2, 8}, Fmt{44100, 2, 16},
                                     Fmt{22050, 1, 8}, Fmt{11025, 2, 16}),
                     testing::Values(Fmt{44100, 1, 16}, Fmt{44100, 2, 8}, Fmt{22050, 2, 16}),
                     testing::ValuesIn(kNearStartCases)),
    [](const auto& c) {
        return Name(std::get<0>(c.param)) + "_to_" + Name(std::get<1>(c.param)) + "_"
               + std::get<2>(c.param).pszName;
    });

class PasteTest : public EditTest
{
};

// The same with the real blocks: 209,764 frames of 48000 Hz pasted at frame 100 of 300,000 make
// two whole conversion blocks of 96,332 frames, each 5 short of the 96,337 their places hold.
TEST_F(PasteTest, ConvertingPasteNearTheStartWithTheRealBlocks)
{
    Fmt s{48000, 1, 16}, d{44100, 1, 16};
    auto src = OpenRamp(dir.File("src.wav"), s, 209764, 7);
    using testing_support::Chunk;
    const auto fmt = Chunk("fmt ", testing_support::FmtBody(1, 1, 44100, 16));
    const std::vector<uint8_t> data = RampSamples(300000, 1, 16);
    testing_support::WriteBytes(
        dir.File("dst.wav"),
        testing_support::RiffFile(
            {fmt, Chunk("JUNK", std::vector<uint8_t>(400000)), Chunk("data", data)}));
    CKelvoraDoc doc;
    doc.OnOpenDocument(dir.File("dst.wav"));
    ASSERT_TRUE(doc.OpenWaveFile(dir.File("dst.wav")));
    WriteClipboard(src->m_wave.GetFilePath(), src->m_wave.GetHandle(), 0, 209763);
    doc.m_nLeft = doc.m_nRight = 100;
    doc.OnEditPaste();
    const std::vector<uint8_t> want =
        PasteModel(data, d, RampSamples(209764, 1, 16, 7), s, 100, 100, 0, 209763, 104857);
    EXPECT_TRUE(
        HoldsWave(doc, dir.File("dst.wav"), testing_support::RiffFile({fmt, Chunk("data", want)})));
}

// A mono 22,050 Hz 8-bit source into a stereo 44,100 Hz 16-bit document gives twice the frames,
// each sample (v - 128) * 256 on both channels: above the zero line stays above it.
TEST_F(PasteTest, MonoEightBitHalfRateBecomesStereoSixteenBit)
{
    Fmt s{22050, 1, 8};
    testing_support::WriteBytes(dir.File("src.wav"), WithHeader(s, {200, 0, 255}));
    auto doc = OpenRamp(dir.File("dst.wav"), f, 10);
    WriteClipboard(dir.File("src.wav"), -1, 0, 2);
    doc->m_nLeft = doc->m_nRight = 10;
    doc->OnEditPaste();
    std::vector<uint8_t> bytes = ReadBytes(dir.File("dst.wav"));
    ASSERT_EQ(bytes.size(), 58u + 16 * 4);
    std::vector<int> samples;
    for (size_t at = 58 + 40; at < bytes.size(); at += 2)
        samples.push_back(static_cast<int16_t>(bytes[at] | bytes[at + 1] << 8));
    std::vector<int> want = {18432, 18432, -32768, -32768, -32768, -32768,
                             32512, 32512, 32512,  32512,  32512,  32512};
    EXPECT_EQ(samples, want);
    EXPECT_EQ(doc->m_nRight, 16);
}

// The tail of 1,000,000 frames of 16-bit stereo moves in 3 whole blocks of 262,144 frames and a
// remainder; the texts of the move and of the copy follow in order.
TEST_F(PasteTest, GrowingPasteWithTheRealBlocksReportsEachStep)
{
    ForceTail tail;
    auto doc = OpenRamp(dir.File("dst.wav"), f, 1000100);
    doc->m_nLeft = doc->m_nRight = 100;
    WriteClipboard(doc->m_wave.GetFilePath(), doc->m_wave.GetHandle(), 5, 5 + 2 * 104857 - 1);
    app.bar.calls.clear();
    doc->OnEditPaste();
    std::vector<std::string> m = app.bar.Messages();
    // The clipboard named this file: its range goes to the temporary wave file first.
    // The clipboard named this file: its range (838,856 bytes, less than one block) goes to the
    // temporary wave file first.
    std::vector<std::string> want = {"選択範囲をファイルにコピー中...0MB",
                                     "選択範囲をファイルにコピー中... 完了",
                                     "移動中...0MB",
                                     "移動中...1MB",
                                     "移動中...2MB",
                                     "移動中...3MB",
                                     "選択範囲にコピー中...0MB",
                                     "選択範囲にコピー中...0.4MB",
                                     "選択範囲にコピー中...0.8MB",
                                     "選択範囲にコピー中... 完了"};
    EXPECT_EQ(m, want);
    std::vector<uint8_t> bytes = ReadBytes(dir.File("dst.wav"));
    std::vector<uint8_t> data = RampSamples(1000100, 2, 16);
    ASSERT_EQ(bytes.size(), 58 + data.size() + 2 * 104857 * 4);
    EXPECT_EQ(Slice(bytes, 58 + 400, 58 + 400 + 2 * 104857 * 4),
              Slice(data, 20, 20 + 2 * 104857 * 4));
    EXPECT_EQ(Slice(bytes, 58 + 400 + 2 * 104857 * 4, bytes.size()), Slice(data, 400, data.size()));
}

TEST_F(PasteTest, EqualLengthMovesNothing)
{
    auto src = OpenRamp(dir.File("src.wav"), f, 100, 500);
    auto doc = OpenRamp(dir.File("dst.wav"), f, 100);
    WriteClipboard(src->m_wave.GetFilePath(), src->m_wave.GetHandle(), 10, 19);
    doc->m_nLeft = 30;
    doc->m_nRight = 40;
    doc->OnEditPaste();
    std::vector<std::string> want = UndoSaveCalls(10 * 4);
    want.insert(want.end(), {"P:0", "R:0", "M:選択範囲にコピー中...0MB", "P:0",
                             "M:選択範囲にコピー中... 完了"});
    EXPECT_EQ(app.bar.calls, want);
    std::vector<uint8_t> data = RampSamples(100, 2, 16);
    std::vector<uint8_t> part = RampSamples(10, 2, 16, 510);
    std::copy(part.begin(), part.end(), data.begin() + 120);
    EXPECT_EQ(ReadBytes(dir.File("dst.wav")), WithHeader(f, data));
}

// The clipboard names this very file, with the range after the selection: the range is saved
// first, so the paste writes the frames that were copied although the tail, when it is the side
// that moves, passes over them.
TEST_F(PasteTest, PasteFromTheSameFileWritesTheCopiedFrames)
{
    SmallBlocks blocks(64, 7);
    for (auto [nLeft, nRight, bTail] : {std::tuple{10, 10, false}, std::tuple{10, 150, false},
                                        std::tuple{10, 10, true}, std::tuple{10, 150, true}}) {
        std::optional<ForceTail> tail;
        if (bTail)
            tail.emplace();
        auto doc = OpenRamp(dir.File("a.wav"), f, 300);
        doc->m_nLeft = 200;
        doc->m_nRight = 260;
        doc->OnEditCopy();
        doc->m_nLeft = nLeft;
        doc->m_nRight = nRight;
        doc->OnEditPaste();
        std::vector<uint8_t> data = RampSamples(300, 2, 16);
        std::vector<uint8_t> want = Slice(data, 0, nLeft * 4);
        std::vector<uint8_t> copied = RampSamples(60, 2, 16, 200);
        want.insert(want.end(), copied.begin(), copied.end());
        want.insert(want.end(), data.begin() + nRight * 4, data.end());
        EXPECT_TRUE(HoldsWave(*doc, dir.File("a.wav"), WithHeader(f, want)))
            << nRight << (bTail ? " tail" : "");
        EXPECT_EQ(doc->m_nRight, nLeft + 60);
        // The clipboard now names the temporary file, so the paste can be repeated.
        char szText[CKelvoraDoc::kClipboardTextSize];
        ASSERT_TRUE(CKelvoraDoc::ReadClipboardFile(szText));
        std::string strPath;
        int h;
        int64_t a, z;
        ASSERT_TRUE(CKelvoraDoc::ParseClipboardText(szText, strPath, h, a, z));
        EXPECT_EQ(strPath, StateDir::TemporaryWavePath());
        EXPECT_EQ(z, 59);
    }
}

// The same file named through a link: still this file, so the range is saved first.
TEST_F(PasteTest, PasteFromTheSameFileThroughALinkWritesTheCopiedFrames)
{
    auto doc = OpenRamp(dir.File("a.wav"), f, 300);
    ASSERT_EQ(symlink(dir.File("a.wav").c_str(), dir.File("link.wav").c_str()), 0);
    WriteClipboard(dir.File("link.wav"), doc->m_wave.GetHandle(), 200, 259);
    doc->m_nLeft = doc->m_nRight = 10;
    doc->OnEditPaste();
    std::vector<uint8_t> data = RampSamples(300, 2, 16);
    std::vector<uint8_t> want = Slice(data, 0, 40);
    std::vector<uint8_t> copied = RampSamples(60, 2, 16, 200);
    want.insert(want.end(), copied.begin(), copied.end());
    want.insert(want.end(), data.begin() + 40, data.end());
    EXPECT_EQ(ReadBytes(dir.File("a.wav")), WithHeader(f, want));
}

TEST_F(PasteTest, WithoutMarkersInsertsAtTheStart)
{
    auto src = OpenRamp(dir.File("src.wav"), f, 100, 500);
    auto doc = OpenRamp(dir.File("dst.wav"), f, 100);
    WriteClipboard(src->m_wave.GetFilePath(), src->m_wave.GetHandle(), 0, 4);
    doc->OnEditPaste();
    std::vector<uint8_t> want = RampSamples(5, 2, 16, 500);
    std::vector<uint8_t> data = RampSamples(100, 2, 16);
    want.insert(want.end(), data.begin(), data.end());
    EXPECT_EQ(ReadBytes(dir.File("dst.wav")), WithHeader(f, want));
    EXPECT_EQ(doc->m_nLeft, 0);
    EXPECT_EQ(doc->m_nRight, 5);
}

TEST_F(PasteTest, RangeBeyondTheSourcesEndIsCutAndAnEmptyOneDoesNothing)
{
    auto src = OpenRamp(dir.File("src.wav"), f, 100, 500);
    auto doc = OpenRamp(dir.File("dst.wav"), f, 50);
    WriteClipboard(src->m_wave.GetFilePath(), src->m_wave.GetHandle(), 95, 1000);
    doc->m_nLeft = doc->m_nRight = 50;
    doc->OnEditPaste();
    EXPECT_EQ(doc->m_nRight, 55);
    EXPECT_EQ(ReadBytes(dir.File("dst.wav")).size(), 58u + 55 * 4);

    app.bar.calls.clear();
    std::vector<uint8_t> before = ReadBytes(dir.File("dst.wav"));
    for (auto [a, z] : {std::pair{200, 300}, std::pair{10, 5}}) {
        WriteClipboard(src->m_wave.GetFilePath(), src->m_wave.GetHandle(), a, z);
        doc->OnEditPaste();
        EXPECT_EQ(ReadBytes(dir.File("dst.wav")), before);
    }
    EXPECT_TRUE(app.bar.calls.empty());
}

// A full disk during a growing paste fails at the reservation: the file stays byte for byte as
// it was, the markers too, and the error says the disk is full.
TEST_F(PasteTest, FullDiskLeavesTheFileAsItWas)
{
    SmallBlocks blocks(64, 7);
    auto src = OpenRamp(dir.File("src.wav"), f, 100, 500);
    auto doc = OpenRamp(dir.File("dst.wav"), f, 300);
    WriteClipboard(src->m_wave.GetFilePath(), src->m_wave.GetHandle(), 0, 99);
    doc->m_nLeft = doc->m_nRight = 20;
    std::vector<uint8_t> before = ReadBytes(dir.File("dst.wav"));
    FileFaults::Install([](FileFaults::Op op, int, int64_t, int64_t) {
        return op == FileFaults::Op::Allocate || op == FileFaults::Op::Write ? ENOSPC : 0;
    });
    try {
        doc->OnEditPaste();
        ADD_FAILURE() << "no error";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_nOsError, ENOSPC);
        EXPECT_NE(e.Describe().find("ディスクの空き容量が不足しています"), std::string::npos);
    }
    FileFaults::Clear();
    EXPECT_EQ(ReadBytes(dir.File("dst.wav")), before);
    EXPECT_EQ(doc->m_nRight, 20);
    EXPECT_EQ(doc->m_nDataLength, 1200);
    EXPECT_TRUE(app.bar.calls.empty());
}

// A header that claims an absurd rate would make each converted block gigabytes: the paste is
// refused before anything moves, and asks for no such buffer.
TEST_F(PasteTest, ConversionOfAnAbsurdRateIsRefusedBeforeAnythingMoves)
{
    auto src = OpenRamp(dir.File("src.wav"), f, 5000);
    Fmt huge{2147483647, 2, 16};
    testing_support::WriteBytes(dir.File("dst.wav"), WithHeader(huge, RampSamples(100, 2, 16)));
    CKelvoraDoc doc;
    doc.OnOpenDocument(dir.File("dst.wav"));
    ASSERT_TRUE(doc.OpenWaveFile(dir.File("dst.wav")));
    WriteClipboard(src->m_wave.GetFilePath(), src->m_wave.GetHandle(), 0, 4999);
    doc.m_nLeft = doc.m_nRight = 50;
    std::vector<uint8_t> before = ReadBytes(dir.File("dst.wav"));
    doc.OnEditPaste();
    ASSERT_EQ(app.boxes.shown.size(), 1u);
    EXPECT_EQ(app.boxes.shown[0].strText, Strings::kPasteConvertTooLarge);
    EXPECT_EQ(ReadBytes(dir.File("dst.wav")), before);
    EXPECT_EQ(doc.m_nRight, 50);
}

// The source is held by another process (a forked child takes the lock). The clipboard's handle
// is a descriptor of this process, but not one of a document: it must not be used.
TEST_F(PasteTest, SourceHeldElsewhereWithAForeignHandleIsRefused)
{
    testing_support::WriteBytes(dir.File("src.wav"), WithHeader(f, RampSamples(100, 2, 16)));
    auto doc = OpenRamp(dir.File("dst.wav"), f, 100);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    if (child == 0) {
        int fd = open(dir.File("src.wav").c_str(), O_RDONLY);
        flock(fd, LOCK_EX);
        char c = 1;
        (void)!write(fds[1], &c, 1);
        pause();
        _exit(0);
    }
    char c;
    ASSERT_EQ(read(fds[0], &c, 1), 1);
    // A second open file description of the source in this process, not a document's.
    int hForeign = open(dir.File("src.wav").c_str(), O_RDONLY);
    std::vector<uint8_t> before = ReadBytes(dir.File("dst.wav"));
    for (int h : {hForeign, doc->m_wave.GetHandle(), 12345}) {
        WriteClipboard(dir.File("src.wav"), h, 0, 9);
        doc->m_nLeft = doc->m_nRight = 5;
        doc->OnEditPaste();
        EXPECT_EQ(ReadBytes(dir.File("dst.wav")), before) << h;
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(hForeign);
    close(fds[0]);
    close(fds[1]);
    ASSERT_EQ(app.boxes.shown.size(), 3u);
    EXPECT_EQ(app.boxes.shown[0].strText,
              "クリップボードのコピー元ファイルを開けないため、貼り付けできません。"
              "ほかのプログラムが使用中か、ファイルが見つかりません");
    EXPECT_TRUE(app.bar.calls.empty());
}

// Another document of this process holds the source: the paste reads through its handle and
// leaves that file unchanged.
TEST_F(PasteTest, SourceHeldByAnotherDocumentIsReadThroughItsHandle)
{
    Fmt s{11025, 1, 8};
    auto src = OpenRamp(dir.File("src.wav"), s, 100);
    auto doc = OpenRamp(dir.File("dst.wav"), f, 10);
    doc->m_nLeft = 0;
    doc->m_nRight = 10;
    WriteClipboard(src->m_wave.GetFilePath(), src->m_wave.GetHandle(), 20, 29);
    doc->OnEditPaste();
    std::vector<uint8_t> srcData = RampSamples(100, 1, 8);
    EXPECT_EQ(ReadBytes(dir.File("dst.wav")), WithHeader(f, Convert(srcData, s, f, 20, 10)));
    EXPECT_EQ(ReadBytes(dir.File("src.wav")), WithHeader(s, srcData));
    EXPECT_EQ(doc->m_nRight, 40);
}

// A paste that would make the file pass 4 GiB - 1 is refused before anything changes.
TEST_F(PasteTest, ResultOfFourGigabytesIsRefused)
{
    Fmt s{11025, 1, 8};
    std::string strSrc = dir.File("src.wav");
    testing_support::WriteBytes(strSrc, WithHeader(s, {}));
    int nSrcBytes = 280 * 1024 * 1024; // 16 times that in the document's format passes 4 GiB
    ASSERT_EQ(truncate(strSrc.c_str(), 58 + nSrcBytes), 0);
    {
        std::vector<uint8_t> h = testing_support::Header58(11025, 1, 8, uint32_t(nSrcBytes));
        int fd = open(strSrc.c_str(), O_WRONLY);
        ASSERT_EQ(pwrite(fd, h.data(), h.size(), 0), 58);
        close(fd);
    }
    auto doc = OpenRamp(dir.File("dst.wav"), f, 10);
    WriteClipboard(strSrc, -1, 0, nSrcBytes - 1);
    doc->m_nLeft = doc->m_nRight = 0;
    std::vector<uint8_t> before = ReadBytes(dir.File("dst.wav"));
    doc->OnEditPaste();
    EXPECT_EQ(ReadBytes(dir.File("dst.wav")), before);
    ASSERT_EQ(app.boxes.shown.size(), 1u);
    EXPECT_EQ(app.boxes.shown[0].strText,
              "貼り付けるとファイルが4GB以上になるため、貼り付けできません");
    EXPECT_TRUE(app.bar.calls.empty());
}
} // namespace

// A recorder killed before its header write leaves samples behind a data size of 0; a trailing
// partial frame is no sample. The paste moves all of them, and the user hears of them once.
TEST_F(PasteTest, SamplesBehindAStaleHeaderAreMovedNotOverwritten)
{
    for (int nStray : {0, 3}) {
        SCOPED_TRACE(nStray);
        auto src = OpenRamp(dir.File("src.wav"), f, 100, 500);
        std::vector<uint8_t> data = RampSamples(100, 2, 16);
        std::vector<uint8_t> file = WithHeader(f, {});
        file.insert(file.end(), data.begin(), data.end());
        file.insert(file.end(), size_t(nStray), 0x7F);
        testing_support::WriteBytes(dir.File("dst.wav"), file);
        RemoveUndoFiles(app.state.Path());
        app.boxes.shown.clear();
        {
            CKelvoraDoc doc;
            doc.OnOpenDocument(dir.File("dst.wav"));
            ASSERT_TRUE(doc.OpenWaveFile(dir.File("dst.wav")));
            EXPECT_EQ(doc.m_nDataLength, 400);
            ASSERT_EQ(app.boxes.shown.size(), 1u);
            EXPECT_NE(app.boxes.shown[0].strText.find(" 100 "), std::string::npos);
            WriteClipboard(src->m_wave.GetFilePath(), src->m_wave.GetHandle(), 0, 4);
            doc.OnEditPaste();
        }
        std::vector<uint8_t> want = RampSamples(5, 2, 16, 500);
        want.insert(want.end(), data.begin(), data.end());
        EXPECT_EQ(ReadBytes(dir.File("dst.wav")), WithHeader(f, want));

        CKelvoraDoc again;
        again.OnOpenDocument(dir.File("dst.wav"));
        ASSERT_TRUE(again.OpenWaveFile(dir.File("dst.wav")));
        EXPECT_EQ(again.m_nDataLength, 420);
        EXPECT_EQ(app.boxes.shown.size(), 1u);
    }
}

namespace {
// A paste that changes the rate through the resampler, of 3000 source frames of 11025 Hz into a
// 44100 Hz target of 3000 frames with room before its data (a JUNK chunk), at frame 20: the
// samples of the file after the paste.
class ResampledPaste : public EditTest
{
protected:
    std::vector<uint8_t> Paste(Resample resample, int nBlockFrames, bool bTail,
                               bool bStopHalfWay = false)
    {
        HoldRule rule(resample);
        SmallBlocks blocks(4096, nBlockFrames);
        std::optional<ForceTail> tail;
        if (bTail)
            tail.emplace();
        const Fmt s{11025, 2, 16};
        testing_support::WriteBytes(dir.File("src.wav"), WithHeader(s, Noise(3000 * 4)));
        using testing_support::Chunk;
        const auto fmt = Chunk("fmt ", testing_support::FmtBody(1, 2, 44100, 16));
        testing_support::WriteBytes(
            dir.File("dst.wav"),
            testing_support::RiffFile({fmt, Chunk("JUNK", std::vector<uint8_t>(60000)),
                                       Chunk("data", RampSamples(3000, 2, 16))}));
        RemoveUndoFiles(app.state.Path());
        WriteClipboard(dir.File("src.wav"), -1, 0, 2999);
        {
            CKelvoraDoc doc;
            doc.OnOpenDocument(dir.File("dst.wav"));
            EXPECT_TRUE(doc.OpenWaveFile(dir.File("dst.wav")));
            doc.m_nLeft = doc.m_nRight = 20;
            // Stopped at the third block's progress, as Ctrl+C stops qorin-edit.
            StopAtProgress stop(app.bar, bStopHalfWay ? 3 : -1);
            if (bStopHalfWay) {
                EXPECT_THROW(doc.OnEditPaste(), EditStopped);
            } else {
                doc.OnEditPaste();
                EXPECT_EQ(doc.m_nRight, 20 + 12000);
                nMovedBytes = doc.m_nMovedBytes;
            }
            EditJournal::RequestStop(0);
        }
        // The next open finishes a stopped paste from its journal.
        CKelvoraDoc doc;
        doc.OnOpenDocument(dir.File("dst.wav"));
        EXPECT_TRUE(doc.OpenWaveFile(dir.File("dst.wav")));
        EXPECT_EQ(doc.m_nDataLength, (3000 + 12000) * 4);
        return testing_support::ParseWave(ReadBytes(dir.File("dst.wav"))).samples;
    }

    static std::vector<uint8_t> Noise(size_t nBytes)
    {
        std::vector<uint8_t> v(nBytes);
        uint32_t x = 12345;
        for (uint8_t& b : v) {
            x = x * 1103515245 + 12345;
            b = uint8_t(x >> 16);
        }
        return v;
    }

    // Asks the edit to stop once the paste's progress has shown nBlock blocks.
    class StopAtProgress
    {
    public:
        StopAtProgress(testing_support::RecordingBar& bar, int nBlock)
            : m_bar(bar), m_nBlock(nBlock)
        {
            if (nBlock > 0)
                m_bar.onCall = [this](const std::string& strCall) {
                    if (strCall == "P:" + std::to_string(m_nBlock)
                        && m_bar.Messages().back().rfind("選択範囲にコピー中...", 0) == 0)
                        EditJournal::RequestStop(2);
                };
        }
        ~StopAtProgress() { m_bar.onCall = nullptr; }

    private:
        testing_support::RecordingBar& m_bar;
        int m_nBlock;
    };

    int64_t nMovedBytes = 0;
};

// The resampler runs as one stream in source order: whether the head or the tail moves, in
// blocks of any size, and finished after a stop from its journal, the paste writes the same
// bytes; the converting read's rule writes others.
TEST_F(ResampledPaste, SameBytesWhicheverSideMovesHoweverCutAndAfterAStop)
{
    const std::vector<uint8_t> whole = Paste(Resample::Soxr, 104857, false);
    ASSERT_EQ(whole.size(), size_t(15000 * 4));
    EXPECT_EQ(Slice(whole, 0, 80), Slice(RampSamples(3000, 2, 16), 0, 80));
    EXPECT_EQ(Slice(whole, 12020 * 4, whole.size()), Slice(RampSamples(3000, 2, 16), 80, 3000 * 4));
    const std::vector<uint8_t> head = Paste(Resample::Soxr, 320, false);
    EXPECT_LT(nMovedBytes, 3000 * 4) << "the head moved";
    EXPECT_EQ(head, whole);
    const std::vector<uint8_t> tailSide = Paste(Resample::Soxr, 320, true);
    EXPECT_GE(nMovedBytes, (3000 - 20) * 4) << "the tail moved";
    EXPECT_EQ(tailSide, whole);
    EXPECT_EQ(Paste(Resample::Soxr, 320, false, true), whole);
    EXPECT_NE(Paste(Resample::Hold, 320, false), whole);
}
} // namespace
