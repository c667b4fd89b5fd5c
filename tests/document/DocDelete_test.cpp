// SPDX-License-Identifier: MIT
#include "document/CKelvoraDoc.h"
#include "platform/CFileException.h"
#include "platform/FileFaults.h"
#include "tests/document/EditFixture.h"

#include <gtest/gtest.h>

using namespace edit_fixture;

namespace {
struct DeleteCase
{
    const char* pszName;
    int nFrames, nLeft, nRight;
};

// With 64-byte blocks: selections inside one block, tails of many blocks, tails of exactly whole
// blocks, a cut at the very end and the whole file.
const DeleteCase kDeleteCases[] = {
    {"InsideOneBlock", 40, 3, 9},
    {"TailOfManyBlocks", 700, 10, 50},
    {"SelectionOfManyBlocks", 700, 5, 650},
    {"TailOfWholeBlocks", 256 + 16, 0, 16}, // tail 256 frames: whole blocks in every format
    {"EndOfFile", 300, 120, 300},
    {"WholeFile", 300, 0, 300},
    {"FirstFrameOnly", 300, 0, 1},
};

class DeleteRangeTest : public EditParamTest<std::tuple<Fmt, DeleteCase>>
{
};

TEST_P(DeleteRangeTest, LeavesHeadThenTailAndCutsTheFile)
{
    auto [f, c] = GetParam();
    SmallBlocks blocks(64, 1000);
    std::string strPath = dir.File("a.wav");
    auto doc = OpenRamp(strPath, f, c.nFrames);
    doc->m_nLeft = c.nLeft;
    doc->m_nRight = c.nRight;
    doc->OnEditDelete();

    std::vector<uint8_t> data = RampSamples(c.nFrames, f.nChannels, f.nBits);
    std::vector<uint8_t> want = Slice(data, 0, size_t(c.nLeft) * f.B());
    want.insert(want.end(), data.begin() + size_t(c.nRight) * f.B(), data.end());
    EXPECT_TRUE(HoldsWave(*doc, strPath, WithHeader(f, want)));
    EXPECT_EQ(doc->m_nDataLength, int(want.size()));
    EXPECT_EQ(doc->m_nLeft, -1);
    EXPECT_EQ(doc->m_nRight, -1);
    EXPECT_EQ(doc->m_nActiveMarker, 255);

    int T = DeleteMovedBytes(c.nLeft * f.B(), (c.nRight - c.nLeft) * f.B(),
                             (c.nFrames - c.nRight) * f.B());
    std::vector<std::string> texts = UndoSaveCalls((c.nRight - c.nLeft) * f.B(), true);
    texts.insert(texts.end(), {"選択範囲を削除中...", "選択範囲を削除中...0MB"});
    for (int k = 1; k <= T / 64; ++k)
        texts.push_back("選択範囲を削除中..." + std::to_string(k) + "MB");
    texts.push_back("選択範囲を削除中... 完了");
    EXPECT_EQ(app.bar.Messages(), texts);
}

INSTANTIATE_TEST_SUITE_P(AllFormats, DeleteRangeTest,
                         testing::Combine(testing::ValuesIn(AllFormats()),
                                          testing::ValuesIn(kDeleteCases)),
                         FormatCaseName<DeleteCase>);

class DeleteTest : public EditTest
{
};

// A tail of exactly 2 MiB with the real block size: two whole blocks, a remainder of 0, and every
// call of the message bar in its order.
TEST_F(DeleteTest, TailOfTwoMegabytesReportsEachBlock)
{
    ForceTail tail;
    int nTail = 2 * 1048576 / 4;
    auto doc = OpenRamp(dir.File("a.wav"), f, 1000 + nTail);
    doc->m_nLeft = 200;
    doc->m_nRight = 1000;
    doc->OnEditDelete();
    std::vector<std::string> want = UndoSaveCalls(800 * 4);
    want.insert(want.end(), {"M:選択範囲を削除中...", "P:0", "R:2", "M:選択範囲を削除中...0MB",
                             "M:選択範囲を削除中...1MB", "P:1", "M:選択範囲を削除中...2MB", "P:2",
                             "P:0", "M:選択範囲を削除中... 完了"});
    EXPECT_EQ(app.bar.calls, want);
    std::vector<uint8_t> data = RampSamples(1000 + nTail, 2, 16);
    std::vector<uint8_t> bytes = ReadBytes(dir.File("a.wav"));
    ASSERT_EQ(bytes.size(), 58u + 200 * 4 + nTail * 4);
    EXPECT_EQ(Slice(bytes, 58 + 800, bytes.size()), Slice(data, 4000, data.size()));
}

TEST_F(DeleteTest, ShortTailHasRangeZero)
{
    auto doc = OpenRamp(dir.File("a.wav"), f, 1000);
    doc->m_nLeft = 10;
    doc->m_nRight = 20;
    doc->OnEditDelete();
    std::vector<std::string> want = UndoSaveCalls(10 * 4);
    want.insert(want.end(), {"M:選択範囲を削除中...", "P:0", "R:0", "M:選択範囲を削除中...0MB",
                             "P:0", "M:選択範囲を削除中... 完了"});
    EXPECT_EQ(app.bar.calls, want);
}

TEST_F(DeleteTest, DisplayStartIsPulledBackOnlyWhenAfterLeft)
{
    struct
    {
        int nLeft, nStart, nWant;
    } cases[] = {{400, 1000, 399}, {2000, 1000, 1000}, {0, 5, -1}, {1000, 1000, 1000}};
    for (auto c : cases) {
        auto doc = OpenRamp(dir.File("a.wav"), f, 3000);
        doc->m_nDisplayStart = c.nStart;
        doc->m_nLeft = c.nLeft;
        doc->m_nRight = c.nLeft + 10;
        doc->OnEditDelete();
        EXPECT_EQ(doc->m_nDisplayStart, c.nWant) << c.nLeft << " " << c.nStart;
    }
}

// A failing write ends the delete where it is: the error reaches the caller, the markers and the
// data length keep their values and the bar keeps its last text.
TEST_F(DeleteTest, WriteErrorEndsTheDeleteWithoutTouchingTheMarkers)
{
    ForceTail tail;
    SmallBlocks blocks(64, 1000);
    auto doc = OpenRamp(dir.File("a.wav"), f, 200);
    doc->m_nLeft = 10;
    doc->m_nRight = 20;
    int nWrites = 0;
    int hFile = doc->m_wave.GetHandle();
    FileFaults::Install([&](FileFaults::Op op, int fd, int64_t nPos, int64_t) {
        return op == FileFaults::Op::Write && fd == hFile && nPos >= 58 && ++nWrites == 3 ? EIO : 0;
    });
    EXPECT_THROW(doc->OnEditDelete(), CFileException);
    FileFaults::Clear();
    EXPECT_EQ(doc->m_nLeft, 10);
    EXPECT_EQ(doc->m_nRight, 20);
    EXPECT_EQ(doc->m_nDataLength, 800);
    EXPECT_EQ(app.bar.Messages().back(), "選択範囲を削除中...2MB");
}
} // namespace
