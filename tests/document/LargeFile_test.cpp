// SPDX-License-Identifier: MIT
// Files far past 2^31 bytes, sparse but for marked samples around the edit points: every edit,
// its undo and redo, the copy to a file, qorin-edit's figures, and what sox and ffmpeg read back.
#include "platform/CFileException.h"
#include "platform/FileFaults.h"
#include "res/Strings.h"
#include "tests/document/EditFixture.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/RunTool.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

using namespace testing_support;
using edit_fixture::Fmt;

namespace {
// Frames written with samples at each end of the file; the rest is a hole that reads as zeros.
constexpr int64_t kMarked = 8192;

// The byte i of frame f: a hash of both, so that a frame out of place by any distance shows.
uint8_t MarkByte(int64_t f, int i)
{
    uint64_t h = (uint64_t(f) * 8 + uint64_t(i) + 1) * 0x9E3779B97F4A7C15ull;
    return uint8_t(h >> 56);
}

Bytes Marked(int64_t nFirst, int64_t nFrames, int B)
{
    Bytes v;
    for (int64_t f = nFirst; f < nFirst + nFrames; ++f)
        for (int i = 0; i < B; ++i)
            v.push_back(MarkByte(f, i));
    return v;
}

struct SizeRow
{
    const char* pszName;
    int64_t nFileLength; // at most: the data is whole frames
    Fmt f;
    bool bRf64 = false; // an RF64 file: ds64, fmt and data, 80 bytes before the samples
};

// The header before nData sample bytes.
Bytes HeaderOf(const SizeRow& row, int64_t nData)
{
    const Fmt& f = row.f;
    if (!row.bRf64)
        return Header58(f.nRate, f.nChannels, f.nBits, uint32_t(nData));
    Bytes h = Rf64File(
        {Chunk("fmt ", FmtBody(1, uint16_t(f.nChannels), uint32_t(f.nRate), uint16_t(f.nBits))),
         ChunkHeader("data", 0)},
        f.B());
    PutLe64(h, 20, uint64_t(int64_t(h.size()) - 8 + nData));
    PutLe64(h, 28, uint64_t(nData));
    PutLe64(h, 36, uint64_t(nData / f.B()));
    return h;
}

int64_t DataOffsetOf(const SizeRow& row)
{
    return int64_t(HeaderOf(row, 0).size());
}

// Writes the header of a file of nData sample bytes and the marked frames at both ends; false
// when the file system cannot hold a file that long.
bool MakeSparse(const std::string& strPath, const SizeRow& row, int64_t nData)
{
    const int B = row.f.B();
    const int64_t F = nData / B;
    const Bytes header = HeaderOf(row, nData);
    const int64_t nOffset = int64_t(header.size());
    WriteBytes(strPath, header);
    const int fd = open(strPath.c_str(), O_WRONLY);
    if (fd < 0)
        return false;
    bool bOk = ftruncate(fd, nOffset + nData) == 0;
    for (int64_t nFirst : {int64_t(0), F - kMarked}) {
        const Bytes m = Marked(nFirst, kMarked, B);
        bOk = bOk && pwrite(fd, m.data(), m.size(), nOffset + nFirst * B) == ssize_t(m.size());
    }
    close(fd);
    return bOk;
}

class LargeFileTest : public testing::TestWithParam<SizeRow>
{
protected:
    // The document's frames [nFirst, nFirst + n) are the original frames from nOriginal.
    void ExpectFrames(CKelvoraDoc& doc, int64_t nFirst, int64_t n, int64_t nOriginal)
    {
        const int B = GetParam().f.B();
        Bytes got(size_t(n * B));
        ASSERT_EQ(doc.m_wave.ReadData(got.data(), nFirst * B, int(got.size())), int(got.size()));
        EXPECT_TRUE(got == Marked(nOriginal, n, B))
            << "frames from " << nFirst << " are not the original frames from " << nOriginal;
    }
    void Select(CKelvoraDoc& doc, int64_t nLeft, int64_t nRight)
    {
        doc.m_nLeft = nLeft;
        doc.m_nRight = nRight;
    }
    int64_t Frames(const CKelvoraDoc& doc) { return doc.m_nDataLength / GetParam().f.B(); }

    AppRecorder app;
    TempDir dir;
};

TEST_P(LargeFileTest, EditsUndoRedoAndReadBack)
{
    const SizeRow& row = GetParam();
    const int B = row.f.B();
    const int64_t nData = (row.nFileLength - DataOffsetOf(row)) / B * B;
    const int64_t F = nData / B;
    const std::string path = dir.File("big.wav");
    if (!MakeSparse(path, row, nData))
        GTEST_SKIP() << "the file system of " << dir.Path() << " cannot hold a file of "
                     << DataOffsetOf(row) + nData << " bytes";

    const ToolResult info = RunTool({"info", "--json", path});
    ASSERT_EQ(info.nStatus, 0) << info.strErr;
    EXPECT_NE(info.strOut.find("\"data_bytes\": " + std::to_string(nData) + ","), std::string::npos)
        << info.strOut;
    EXPECT_NE(info.strOut.find(row.bRf64 ? "\"layout\": \"rf64\"" : "\"layout\": \"own\""),
              std::string::npos);
    EXPECT_NE(info.strOut.find("\"frames\": " + std::to_string(F) + ","), std::string::npos);

    auto doc = std::make_unique<CKelvoraDoc>();
    ASSERT_TRUE(doc->OpenWaveFile(path));
    ASSERT_EQ(Frames(*doc), F);

    // A delete near the start (the head moves) and one near the end (the tail moves).
    Select(*doc, 1000, 3000);
    doc->OnEditDelete();
    const int64_t F1 = F - 2000;
    ASSERT_EQ(Frames(*doc), F1);
    ExpectFrames(*doc, 990, 10, 990);
    ExpectFrames(*doc, 1000, 10, 3000);
    Select(*doc, F1 - 3000, F1 - 1000);
    doc->OnEditDelete();
    const int64_t F2 = F1 - 2000;
    ASSERT_EQ(Frames(*doc), F2);
    ExpectFrames(*doc, F2 - 1010, 10, F - 3010);
    ExpectFrames(*doc, F2 - 1000, 1000, F - 1000);

    // The first 500 frames pasted 500 frames before the end.
    Select(*doc, 0, 500);
    doc->OnEditCopy();
    Select(*doc, F2 - 500, F2 - 500);
    doc->OnEditPaste();
    const int64_t F3 = F2 + 500;
    ASSERT_EQ(Frames(*doc), F3);
    ExpectFrames(*doc, F2 - 500, 500, 0);
    ExpectFrames(*doc, F2, 500, F - 500);

    // A short range copied to a file of its own.
    Select(*doc, F3 - 700, F3 - 300);
    ASSERT_TRUE(doc->CopyRangeToFile(doc->m_wave, dir.File("copy.wav"), F3 - 700, F3 - 300));
    EXPECT_EQ(ReadBytes(dir.File("copy.wav")),
              Concat({Header58(row.f.nRate, row.f.nChannels, row.f.nBits, 400 * B),
                      Marked(300, 200, B), Marked(F - 500, 200, B)}));

    // Undo the paste (its markers come back from the history), redo it, undo it and the delete
    // near the end.
    ASSERT_TRUE(doc->Undo());
    ASSERT_EQ(Frames(*doc), F2);
    EXPECT_EQ(doc->m_nLeft, F2 - 500);
    EXPECT_EQ(doc->m_nRight, F2 - 500);
    ExpectFrames(*doc, F2 - 1000, 1000, F - 1000);
    ASSERT_TRUE(doc->Redo());
    ASSERT_EQ(Frames(*doc), F3);
    ExpectFrames(*doc, F2 - 500, 500, 0);
    ASSERT_TRUE(doc->Undo());
    ASSERT_TRUE(doc->Undo());
    ASSERT_EQ(Frames(*doc), F1);
    ExpectFrames(*doc, F1 - kMarked, kMarked, F - kMarked);
    EXPECT_TRUE(app.boxes.shown.empty()) << app.boxes.shown[0].strText;
    doc.reset();

    // What other programs read: the frame count and the frames around both edits.
    const ToolResult after = RunTool({"info", "--json", path});
    EXPECT_NE(after.strOut.find("\"frames\": " + std::to_string(F1) + ","), std::string::npos)
        << after.strOut;
    // sox reads an RF64 file through to find its length (it reads small ones in EditMove_test).
    if (Have("sox") && !row.bRf64) {
        EXPECT_EQ(Output("sox --i -s '" + path + "'"), std::to_string(F1) + "\n");
        for (auto [nAt, nOriginal] : {std::pair{int64_t(990), int64_t(990)},
                                      {int64_t(1000), int64_t(3000)},
                                      {F1 - 10, F - 10}}) {
            const std::string raw = Output("sox '" + path + "' -t raw - trim " + std::to_string(nAt)
                                           + "s 10s 2>/dev/null");
            EXPECT_TRUE(Bytes(raw.begin(), raw.end()) == Marked(nOriginal, 10, B))
                << "sox at frame " << nAt;
        }
    }
    if (Have("ffprobe") && Have("ffmpeg")) {
        EXPECT_EQ(
            Output("ffprobe -v error -show_entries stream=duration_ts -of csv=p=0 '" + path + "'"),
            std::to_string(F1) + "\n");
        // From a little before the last frames to the end: they are the original last frames.
        const std::string raw =
            Output("ffmpeg -v error -ss " + std::to_string(double(F1 - 2000) / row.f.nRate)
                   + " -i '" + path + "' -map 0:a -c copy -f data - 2>/dev/null");
        const Bytes tail = Marked(F - 100, 100, B);
        ASSERT_GE(raw.size(), tail.size());
        EXPECT_TRUE(Bytes(raw.end() - int64_t(tail.size()), raw.end()) == tail) << "ffmpeg's end";
    }
}

// A paste near the end of a RIFF file that takes it past 4 GiB - 1 makes it RF64 where it has
// the room, the samples staying where they were; without the room it is refused.
TEST(RiffGrowthTest, PastePast4GiBTurnsRiffIntoRf64InPlace)
{
    AppRecorder app;
    TempDir dir;
    constexpr int B = 4;
    const Bytes fmt = Chunk("fmt ", FmtBody(1, 2, 44100, 16));
    const Bytes fact = Chunk("fact", Bytes(4, 0));
    const Bytes list =
        Chunk("LIST", Bytes{'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 2, 0, 0, 0, 'q', 0});
    auto riff = [](const std::vector<Bytes>& head) {
        return Concat({RiffFile(head), ChunkHeader("data", 0)});
    };
    struct Case
    {
        const char* pszName;
        Bytes header;  // its sizes are set below
        bool bBecomes; // false: too little room, refused
    };
    const Case cases[] = {
        {"placeholder first after WAVE", riff({Chunk("JUNK", Bytes(28, 0)), fmt, list}), true},
        {"padding before the data", riff({fmt, fact, list, Chunk("JUNK", Bytes(4000, 0))}), true},
        {"padding of a ds64 chunk exactly", riff({fmt, fact, Chunk("JUNK", Bytes(28, 0))}), true},
        {"the own layout", Header58(44100, 2, 16, 0), false},
        {"padding too short", riff({fmt, Chunk("JUNK", Bytes(30, 0))}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        app.boxes.shown.clear();
        Bytes header = c.header;
        const int64_t nOffset = int64_t(header.size());
        const int64_t nData = (0xFFFFFFFFLL - 2000 - nOffset) / B * B;
        const int64_t F = nData / B;
        PutLe32(header, 4, uint32_t(nOffset + nData - 8));
        PutLe32(header, size_t(nOffset - 4), uint32_t(nData));
        if (nOffset == 58)
            PutLe32(header, 46, uint32_t(F));
        const std::string path = dir.File(std::string(c.pszName) + ".wav");
        WriteBytes(path, header);
        const int fd = open(path.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        bool bOk = ftruncate(fd, nOffset + nData) == 0;
        for (int64_t nFirst : {int64_t(0), F - kMarked}) {
            const Bytes m = Marked(nFirst, kMarked, B);
            bOk = bOk && pwrite(fd, m.data(), m.size(), nOffset + nFirst * B) == ssize_t(m.size());
        }
        if (!bOk) {
            close(fd);
            GTEST_SKIP() << "the file system of " << dir.Path() << " cannot hold 4 GiB";
        }

        auto doc = std::make_unique<CKelvoraDoc>();
        ASSERT_TRUE(doc->OpenWaveFile(path));
        auto frames = [&] { return doc->m_nDataLength / B; };
        auto expectFrames = [&](int64_t nFirst, int64_t n, int64_t nOriginal) {
            Bytes got(size_t(n * B));
            ASSERT_EQ(doc->m_wave.ReadData(got.data(), nFirst * B, int(got.size())),
                      int(got.size()));
            EXPECT_TRUE(got == Marked(nOriginal, n, B)) << "frames from " << nFirst;
        };
        // The first 1000 frames pasted 500 frames before the end; where the file becomes RF64,
        // the disk first fills at the write of its form, and the next open finishes the edit.
        doc->m_nLeft = 0;
        doc->m_nRight = 1000;
        doc->OnEditCopy();
        doc->m_nLeft = doc->m_nRight = F - 500;
        if (c.bBecomes) {
            bool bFull = false;
            const int nFd = doc->m_wave.GetHandle();
            FileFaults::Install([&](FileFaults::Op op, int fdOp, int64_t nPos, int64_t) {
                if (op != FileFaults::Op::Write || fdOp != nFd || nPos != 0 || bFull)
                    return 0;
                bFull = true;
                return ENOSPC;
            });
            try {
                doc->OnEditPaste();
            } catch (const CFileException&) {
            }
            FileFaults::Clear();
            EXPECT_TRUE(bFull);
            doc.reset();
            doc = std::make_unique<CKelvoraDoc>();
            app.boxes.shown.clear();
            doc->OnOpenDocument(path);
            ASSERT_TRUE(doc->OpenWaveFile(path));
            ASSERT_EQ(app.boxes.shown.size(), 1u) << "no word of the finished edit";
            app.boxes.shown.clear();
            ASSERT_EQ(frames(), F + 1000);
            EXPECT_TRUE(doc->m_wave.IsRf64());
            // The edit is undone and pasted again, whole this time.
            ASSERT_TRUE(doc->Undo());
            ASSERT_EQ(frames(), F);
            doc->m_nLeft = 0;
            doc->m_nRight = 1000;
            doc->OnEditCopy();
            doc->m_nLeft = doc->m_nRight = F - 500;
        }
        doc->OnEditPaste();
        if (!c.bBecomes) {
            EXPECT_EQ(frames(), F);
            ASSERT_EQ(app.boxes.shown.size(), 1u);
            EXPECT_EQ(app.boxes.shown[0].strText, Strings::kPasteTooLarge);
            doc.reset();
            Bytes now(header.size());
            EXPECT_EQ(pread(fd, now.data(), now.size(), 0), ssize_t(now.size()));
            EXPECT_EQ(now, header);
            close(fd);
            continue;
        }
        close(fd);
        EXPECT_TRUE(app.boxes.shown.empty()) << app.boxes.shown[0].strText;
        ASSERT_EQ(frames(), F + 1000);
        Bytes form(16);
        ASSERT_EQ(doc->m_wave.Read(form.data(), 16, 0), 16);
        EXPECT_EQ(std::string(form.begin(), form.end()),
                  std::string("RF64\xFF\xFF\xFF\xFFWAVEds64"));
        EXPECT_TRUE(doc->m_wave.IsRf64());
        EXPECT_EQ(doc->m_wave.m_nDataOffset, nOffset) << "the samples moved";
        expectFrames(F - 510, 10, F - 510);
        expectFrames(F - 500, 1000, 0);
        expectFrames(F + 500, 500, F - 500);

        // The undo leaves the file RF64; the redo grows it again.
        ASSERT_TRUE(doc->Undo());
        ASSERT_EQ(frames(), F);
        EXPECT_TRUE(doc->m_wave.IsRf64());
        expectFrames(F - kMarked, kMarked, F - kMarked);
        ASSERT_TRUE(doc->Redo());
        ASSERT_EQ(frames(), F + 1000);
        expectFrames(F - 500, 1000, 0);
        doc.reset();

        const ToolResult info = RunTool({"info", "--json", path});
        EXPECT_NE(info.strOut.find("\"layout\": \"rf64\""), std::string::npos) << info.strOut;
        EXPECT_NE(info.strOut.find("\"frames\": " + std::to_string(F + 1000) + ","),
                  std::string::npos);
        if (Have("ffprobe") && Have("ffmpeg")) {
            EXPECT_EQ(Output("ffprobe -v error -show_entries stream=duration_ts -of csv=p=0 '"
                             + path + "'"),
                      std::to_string(F + 1000) + "\n");
            const std::string raw =
                Output("ffmpeg -v error -ss " + std::to_string(double(F - 2000) / 44100) + " -i '"
                       + path + "' -map 0:a -c copy -f data - 2>/dev/null");
            const Bytes tail = Marked(F - 100, 100, B);
            ASSERT_GE(raw.size(), tail.size());
            EXPECT_TRUE(Bytes(raw.end() - int64_t(tail.size()), raw.end()) == tail);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, LargeFileTest,
    testing::Values(SizeRow{"Riff1_9GiB", 2040109465, {44100, 2, 16}},
                    // 8-bit mono: frame numbers past 2^31.
                    SizeRow{"Riff3GiB", int64_t(3) << 30, {22050, 1, 8}},
                    SizeRow{"Riff4GiBLess1", 0xFFFFFFFFLL, {44100, 1, 8}},
                    SizeRow{"Rf64_5GiB", int64_t(5) << 30, {44100, 2, 16}, true},
                    SizeRow{"Rf64_100GiB", int64_t(100) << 30, {48000, 2, 16}, true},
                    // 2^40 frames.
                    SizeRow{"Rf64_1TiB", int64_t(1) << 40, {22050, 1, 8}, true}),
    [](const testing::TestParamInfo<SizeRow>& p) { return p.param.pszName; });
} // namespace
