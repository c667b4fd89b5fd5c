// SPDX-License-Identifier: MIT
#include "document/MovePlan.h"
#include "platform/FileFaults.h"
#include "tests/document/EditFixture.h"
#include "tests/support/FileSystems.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WaveContent.h"
#include "wavefile/CWaveFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>

using namespace testing_support;

namespace {
constexpr int kFrames = 20000;
constexpr int kMoveBlock = 3000; // several blocks per move, none aligned to the file's

struct Layout
{
    const char* name;
    int nChannels, nBits;
    std::function<Bytes(const Bytes& samples)> make;
    // sox reads no BW64, and neither sox nor ffmpeg reads the sizes of an RF64 chunk table.
    bool bSoxReads = true;
    bool bFfmpegReads = true;
};

const Bytes kList =
    Chunk("LIST", Bytes{'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 4, 0, 0, 0, 'q', 'o', 'r', 0});
const Bytes kTrailerList = Chunk("LIST", Bytes(40, 'T'));
const Bytes kTrailerId3 = Chunk("id3 ", Bytes(11, 0x33)); // odd: carries a pad byte

const Layout kLayouts[] = {
    {"own", 2, 16,
     [](const Bytes& s) {
         return Concat({Header58(44100, 2, 16, static_cast<uint32_t>(s.size())), s});
     }},
    {"44-byte, 8-bit mono", 1, 8, [](const Bytes& s) { return Wave44(22050, 1, 8, s); }},
    {"LIST before the data", 2, 16,
     [](const Bytes& s) {
         return RiffFile({Chunk("fmt ", FmtBody(1, 2, 44100, 16)), kList, Chunk("data", s)});
     }},
    {"chunks after the data", 1, 16,
     [](const Bytes& s) {
         return RiffFile({Chunk("fmt ", FmtBody(1, 1, 44100, 16)), Chunk("data", s), kTrailerList,
                          kTrailerId3});
     }},
    // Sizes in ds64, a fact chunk, chunks before and after the data; chunks of the table's
    // sizes before and after the data.
    {"RF64", 2, 16,
     [](const Bytes& s) {
         return Rf64File({Chunk("fmt ", FmtBody(1, 2, 44100, 16)), kList,
                          Chunk("fact", Bytes(4, 0)), Chunk("data", s), kTrailerId3},
                         4);
     }},
    {"RF64 with a chunk table", 2, 16,
     [](const Bytes& s) {
         return Rf64File(
             {Chunk("fmt ", FmtBody(1, 2, 44100, 16)), kList, Chunk("data", s), kTrailerList}, 4,
             "RF64", {"LIST"});
     },
     false, false},
    {"BW64, 8-bit mono", 1, 8,
     [](const Bytes& s) {
         return Rf64File({Chunk("fmt ", FmtBody(1, 1, 22050, 8)), Chunk("data", s)}, 1, "BW64");
     },
     false},
    {"existing padding", 2, 16,
     [](const Bytes& s) {
         return RiffFile({Chunk("fmt ", FmtBody(1, 2, 44100, 16)), Chunk("JUNK", Bytes(5000, 0)),
                          Chunk("data", s)});
     }},
};

// Frames [nLeft, nRight) replaced by nNew frames (0: a delete).
struct Edit
{
    const char* name;
    int nLeft, nRight, nNew;
};
const Edit kEdits[] = {
    {"delete at the start", 0, 3000, 0},         {"trim most of the start", 0, 18000, 0},
    {"delete near the start", 1500, 2500, 0},    {"delete one frame near the start", 700, 701, 0},
    {"delete in the middle", 9000, 11000, 0},    {"delete near the end", 18000, 18500, 0},
    {"delete at the end", 19000, kFrames, 0},    {"insert at the start", 0, 0, 7},
    {"insert near the start", 1000, 1000, 2500}, {"grow near the start", 1000, 1100, 1303},
    {"shrink near the start", 500, 2500, 301},   {"insert near the end", 18000, 18000, 1000},
    {"shrink near the end", 17000, 19000, 5},    {"insert at the end", kFrames, kFrames, 99},
};

// The samples after edit e: frames [nLeft, nRight) of frame size B replaced by 'pasted'.
Bytes Edited(const Bytes& samples, const Edit& e, const Bytes& pasted, int B)
{
    Bytes out(samples.begin(), samples.begin() + e.nLeft * B);
    out.insert(out.end(), pasted.begin(), pasted.end());
    out.insert(out.end(), samples.begin() + e.nRight * B, samples.end());
    return out;
}

enum class Refuse
{
    Nothing,
    Collapse,
    CollapseAndPunch,
    Insert,
};

// The chunks of a wave file, checked the way any reader walks them (WaveContent).
struct Parsed
{
    Bytes fmt, data, after; // fmt body, samples, bytes of the chunks after data
    int64_t nPadding = 0;   // a JUNK chunk right before the data, whole
    Bytes padding;          // its body
    bool bValid = false;
    // The padding holds no sample, nor anything else: the table's own padding is zeros too.
    bool PaddingIsZeros() const
    {
        return std::all_of(padding.begin(), padding.end(), [](uint8_t b) { return b == 0; });
    }
};

Parsed Parse(const Bytes& f)
{
    const WaveContent w = ParseWave(f);
    Parsed p;
    p.fmt = w.fmt;
    p.data = w.samples;
    p.after = w.after;
    p.nPadding = w.nPadding;
    p.padding = w.padding;
    p.bValid = w.strError.empty();
    return p;
}

// What moving the head costs beside moving the tail: its samples and, where punching is refused,
// the zeros that then fill the padding's fresh body, as many as the shift.
int64_t HeadCost(int64_t nHead, int64_t nGrowth, bool bPunches)
{
    return nHead + (bPunches ? 0 : std::abs(nGrowth));
}

// Most bytes an edit writes beyond the cheaper side's cost: under a block each of residue (the
// insert's or the collapse's), of zeros over a refused collapse's residue, and of zeros in front
// of and behind the padding's whole blocks.
int64_t WriteSlack(int64_t nBlock)
{
    return 4 * nBlock;
}

struct EditMoveTest : ::testing::TestWithParam<Layout>
{
    ~EditMoveTest() override { FileFaults::Clear(); }

    // Bytes written to the file open on s_nCountFd while the hook is in.
    static inline int s_nCountFd = -1;
    static inline int64_t s_nWritten = 0;

    static void RefuseOps(Refuse r)
    {
        s_nWritten = 0;
        FileFaults::Install([r](FileFaults::Op op, int fd, int64_t, int64_t nBytes) {
            if ((op == FileFaults::Op::Write || op == FileFaults::Op::CopyRange)
                && fd == s_nCountFd)
                s_nWritten += nBytes;
            bool bRefused =
                (op == FileFaults::Op::Collapse && r != Refuse::Nothing && r != Refuse::Insert)
                || (op == FileFaults::Op::Punch && r == Refuse::CollapseAndPunch)
                || (op == FileFaults::Op::Insert && r == Refuse::Insert);
            return bRefused ? EOPNOTSUPP : 0;
        });
    }
};
} // namespace

// Every edit on every layout and file system, with each extent operation refused in turn: the
// file holds what the classic tail move gives (the same samples, format and chunks after the
// data), its chunks are valid, and sox and ffmpeg read the same samples.
TEST_P(EditMoveTest, GivesTheTailMovesResultWhateverMoves)
{
    const Layout& lay = GetParam();
    const int B = lay.nChannels * lay.nBits / 8;
    const Bytes samples = RampSamples(kFrames, lay.nChannels, lay.nBits);
    const Bytes original = lay.make(samples);
    const bool bSox = Have("sox"), bFfmpeg = Have("ffmpeg");
    for (const FileSystemRoot& root : FileSystemRoots()) {
        TempDir dir(root.strPath);
        const std::string path = dir.File("e.wav");
        for (const Edit& e : kEdits) {
            Bytes pasted = RampSamples(e.nNew, lay.nChannels, lay.nBits, 30000);
            const Bytes expect = Edited(samples, e, pasted, B);
            for (Refuse r :
                 {Refuse::Nothing, Refuse::Collapse, Refuse::CollapseAndPunch, Refuse::Insert}) {
                SCOPED_TRACE(root.strName + ", " + e.name + ", refused "
                             + std::to_string(static_cast<int>(r)));
                WriteBytes(path, original);
                {
                    CWaveFile wave;
                    ASSERT_TRUE(wave.OpenWave(path, CFile::modeReadWrite));
                    s_nCountFd = wave.GetHandle();
                    RefuseOps(r);
                    // The file system's answer, asked now: the refused punch says no.
                    const EditLayout before = LayoutOf(wave);
                    if (root.bPunch || r == Refuse::CollapseAndPunch) {
                        EXPECT_EQ(before.bPunches, r != Refuse::CollapseAndPunch);
                    }
                    EditRequest req{int64_t(e.nLeft) * B, int64_t(e.nRight) * B,
                                    int64_t(pasted.size())};
                    EditMoved moved = MoveForEdit(wave, req, kMoveBlock);
                    FileFaults::Clear();
                    const int64_t nWritten = s_nWritten;
                    if (!pasted.empty()) {
                        ASSERT_TRUE(wave.WriteData(pasted.data(), e.nLeft * B,
                                                   static_cast<int>(pasted.size())));
                    }
                    EXPECT_EQ(wave.GetDataLength(), int64_t(expect.size()));
                    // Never more than the shorter side (the head with less than a block of
                    // residue, and where punching is refused, the zeros its padding takes),
                    // unless the head cannot move: an odd shift, or one that leaves no valid
                    // padding with no inserted blocks to make one.
                    int64_t nTail = int64_t(samples.size()) - e.nRight * B;
                    int64_t nGrowth = req.nNewBytes - (req.nRight - req.nLeft);
                    int64_t nPadding = Parse(original).nPadding;
                    bool bHeadBarred = !CWaveFile::IsValidPadding(nPadding - nGrowth)
                                       && (nGrowth % 2 || moved.bInsertRefused);
                    const int64_t nBlock = wave.GetBlockSize();
                    const int64_t nHeadCost = HeadCost(req.nLeft, nGrowth, before.bPunches);
                    EXPECT_LE(moved.plan.nMoveBytes,
                              bHeadBarred ? nTail : std::min(nHeadCost + nBlock, nTail));
                    // The samples moved and the padding's zeros together, the header and the
                    // chunks after the data aside.
                    const int64_t nOther = int64_t(original.size() - samples.size()) + 64;
                    EXPECT_LE(nWritten, (bHeadBarred ? nTail : std::min(nHeadCost, nTail))
                                            + WriteSlack(nBlock) + nOther);
                    // The blocks went back by the first way the file system offers.
                    const MovePlan& plan = moved.plan;
                    const bool bCollapseRefused =
                        r == Refuse::Collapse || r == Refuse::CollapseAndPunch;
                    if (root.bShifts || bCollapseRefused) {
                        EXPECT_EQ(moved.nCollapsed,
                                  root.bShifts && !bCollapseRefused ? plan.nCollapseBytes : 0);
                    }
                    if (plan.nCollapseBytes > 0 && moved.nCollapsed == 0
                        && (root.bPunch || r == Refuse::CollapseAndPunch)) {
                        EXPECT_EQ(moved.nPunched,
                                  r == Refuse::CollapseAndPunch ? 0 : plan.nPunchBytes);
                    }
                    const bool bInsertPlanned = PlanEdit(before, req).nInsertBytes > 0;
                    if (root.bShifts || r == Refuse::Insert) {
                        EXPECT_EQ(moved.bInsertRefused, bInsertPlanned && r == Refuse::Insert);
                    }
                }
                const Bytes file = ReadBytes(path);
                Parsed p = Parse(file);
                ASSERT_TRUE(p.bValid);
                EXPECT_EQ(p.data, expect);
                EXPECT_EQ(p.fmt, Parse(original).fmt);
                EXPECT_EQ(p.after, Parse(original).after);
                EXPECT_TRUE(CWaveFile::IsValidPadding(p.nPadding));
                EXPECT_TRUE(p.PaddingIsZeros()) << "old samples in the padding";

                // Our own store reopens it the same way.
                CWaveFile again;
                ASSERT_TRUE(again.OpenWave(path, CFile::modeRead));
                EXPECT_EQ(again.CheckEditable(), "");
                EXPECT_EQ(again.GetDataLength(), int64_t(expect.size()));
                EXPECT_EQ(again.GetPaddingLength(), p.nPadding);
                again.Close();

                if (r != Refuse::Nothing)
                    continue;
                if (bSox && lay.bSoxReads) {
                    std::string raw = Output("sox '" + path + "' -t raw - 2>/dev/null");
                    EXPECT_TRUE(Bytes(raw.begin(), raw.end()) == expect) << "sox's samples";
                    EXPECT_EQ(std::stol(Output("sox --i -s '" + path + "'")),
                              long(expect.size()) / B);
                }
                if (bFfmpeg && lay.bFfmpegReads) {
                    std::string raw = Output("ffmpeg -v error -i '" + path
                                             + "' -map 0:a -c copy -f data - 2>/dev/null");
                    EXPECT_TRUE(Bytes(raw.begin(), raw.end()) == expect) << "ffmpeg's samples";
                }
            }
        }
    }
}

// The same table through the document's journaled delete and paste with the shorter side on:
// the same result as the classic tail move, whichever extent operation the file system refuses.
TEST_P(EditMoveTest, DocumentEditsGiveTheTailMovesResult)
{
    const Layout& lay = GetParam();
    const int B = lay.nChannels * lay.nBits / 8;
    const int nRate = lay.nBits == 8 ? 22050 : 44100;
    const Bytes samples = RampSamples(kFrames, lay.nChannels, lay.nBits);
    const Bytes original = lay.make(samples);
    const bool bSox = Have("sox");
    testing_support::AppRecorder app;
    edit_fixture::SmallBlocks blocks(kMoveBlock / B * B, 700);
    const EditOptions options = CKelvoraDoc::s_editOptions;
    CKelvoraDoc::s_editOptions.bForceTail = false;
    CKelvoraDoc::s_editOptions.bCollapse = true; // refusing it punches
    for (const FileSystemRoot& root : FileSystemRoots()) {
        TempDir dir(root.strPath);
        const std::string path = dir.File("e.wav"), source = dir.File("src.wav");
        bool bPunches = true; // the file system's own answer
        {
            WriteBytes(path, original);
            CFile probe;
            ASSERT_TRUE(probe.Open(path, CFile::modeReadWrite));
            bPunches = probe.CanPunch();
            if (root.bPunch) {
                EXPECT_TRUE(bPunches) << root.strName;
            }
        }
        for (const Edit& e : kEdits) {
            Bytes pasted = RampSamples(e.nNew, lay.nChannels, lay.nBits, 30000);
            const Bytes expect = Edited(samples, e, pasted, B);
            for (Refuse r :
                 {Refuse::Nothing, Refuse::Collapse, Refuse::CollapseAndPunch, Refuse::Insert}) {
                SCOPED_TRACE(root.strName + ", " + e.name + ", refused "
                             + std::to_string(static_cast<int>(r)));
                WriteBytes(path, original);
                WriteBytes(source, Concat({Header58(static_cast<uint32_t>(nRate),
                                                    static_cast<uint16_t>(lay.nChannels),
                                                    static_cast<uint16_t>(lay.nBits),
                                                    static_cast<uint32_t>(pasted.size())),
                                           pasted}));
                {
                    CKelvoraDoc doc;
                    doc.OnOpenDocument(path);
                    ASSERT_TRUE(doc.OpenWaveFile(path));
                    // As the audio engine borrows the document's descriptor.
                    CWaveFile borrowed;
                    ASSERT_TRUE(borrowed.AttachHandle(doc.m_wave.GetHandle()));
                    s_nCountFd = doc.m_wave.GetHandle();
                    RefuseOps(r);
                    const bool bPunched = bPunches && r != Refuse::CollapseAndPunch;
                    app.bar.calls.clear();
                    if (e.nNew == 0) {
                        doc.DeleteRange(e.nLeft, e.nRight);
                        // The bar counts the blocks that really move: at most the shorter side
                        // and the residue of a block (the undo data's save counts before).
                        auto range =
                            std::find_if(std::find(app.bar.calls.begin(), app.bar.calls.end(),
                                                   "M:選択範囲を削除中..."),
                                         app.bar.calls.end(), [](const std::string& c) {
                                             return c.rfind("R:", 0) == 0;
                                         });
                        ASSERT_NE(range, app.bar.calls.end());
                        int64_t nShorter =
                            std::min<int64_t>(HeadCost(int64_t(e.nLeft) * B,
                                                       int64_t(e.nRight - e.nLeft) * B, bPunched)
                                                  + doc.m_wave.GetBlockSize(),
                                              int64_t(kFrames - e.nRight) * B);
                        // (A shift too short for a chunk header leaves the tail to move.)
                        if (CWaveFile::IsValidPadding(Parse(original).nPadding
                                                      + int64_t(e.nRight - e.nLeft) * B)) {
                            EXPECT_LE(std::stoll(range->substr(2)),
                                      nShorter / CKelvoraDoc::s_nBlockBytes);
                        }
                    } else {
                        std::string strClip = "Qorin\r\n" + source + "\r\n-1\r\n0\r\n"
                                              + std::to_string(e.nNew - 1) + "\r\n";
                        CKelvoraDoc::WriteClipboardFile(strClip.c_str());
                        doc.m_nLeft = e.nLeft;
                        doc.m_nRight = e.nRight;
                        doc.OnEditPaste();
                    }
                    FileFaults::Clear();
                    const int64_t nWritten = s_nWritten;
                    // The bytes the edit copied: never more than the shorter side (the head with
                    // less than a block of residue, and the zeros of its padding where punching
                    // is refused) where the head can move at all. It cannot
                    // for an odd shift (chunks begin at even offsets), nor for one whose padding
                    // cannot take it (a growing paste near the start, a shrink too short for a
                    // chunk header) on a file system without insert range (tmpfs, btrfs) or when
                    // it is refused: with no room before the samples, only the tail can go.
                    const int64_t nTail = int64_t(kFrames - e.nRight) * B;
                    const int64_t nGrowth = int64_t(e.nNew - (e.nRight - e.nLeft)) * B;
                    const bool bNoInsert = r == Refuse::Insert || !root.bShifts;
                    const bool bHeadBarred =
                        !CWaveFile::IsValidPadding(Parse(original).nPadding - nGrowth)
                        && (nGrowth % 2 || bNoInsert);
                    const int64_t nBlock = doc.m_wave.GetBlockSize();
                    const int64_t nHeadCost = HeadCost(int64_t(e.nLeft) * B, nGrowth, bPunched);
                    EXPECT_LE(doc.m_nMovedBytes,
                              bHeadBarred ? nTail : std::min(nHeadCost + nBlock, nTail));
                    // All the edit wrote: the samples moved, the padding's zeros, the pasted
                    // samples and, twice at most, the header and the chunks after the data.
                    const int64_t nOther = 2 * int64_t(original.size() - samples.size()) + 64;
                    EXPECT_LE(nWritten, (bHeadBarred ? nTail : std::min(nHeadCost, nTail))
                                            + WriteSlack(nBlock) + int64_t(pasted.size()) + nOther);
                    EXPECT_EQ(int64_t(doc.m_nDataLength), int64_t(expect.size()));
                    EXPECT_EQ(doc.m_wave.GetDataLength(), int64_t(expect.size()));
                    // What the document reads where the samples now begin.
                    Bytes read(expect.size());
                    doc.m_wave.ReadData(read.data(), 0, static_cast<int>(read.size()));
                    EXPECT_TRUE(read == expect);
                    std::fill(read.begin(), read.end(), 0);
                    borrowed.ReadData(read.data(), 0, static_cast<int>(read.size()));
                    EXPECT_TRUE(read == expect) << "the borrowing store's samples";
                }
                Parsed p = Parse(ReadBytes(path));
                ASSERT_TRUE(p.bValid);
                EXPECT_TRUE(p.data == expect);
                EXPECT_EQ(p.fmt, Parse(original).fmt);
                EXPECT_EQ(p.after, Parse(original).after);
                EXPECT_TRUE(CWaveFile::IsValidPadding(p.nPadding));
                EXPECT_TRUE(p.PaddingIsZeros()) << "old samples in the padding";
                if (bSox && lay.bSoxReads && r == Refuse::Nothing) {
                    std::string raw = Output("sox '" + path + "' -t raw - 2>/dev/null");
                    EXPECT_TRUE(Bytes(raw.begin(), raw.end()) == expect) << "sox's samples";
                }
            }
        }
    }
    CKelvoraDoc::s_editOptions = options;
}

INSTANTIATE_TEST_SUITE_P(Layouts, EditMoveTest, ::testing::ValuesIn(kLayouts));

// Padding one edit leaves is what the next takes: trimming the start, then a growing paste near
// it, then a delete just behind the start, never moves more than the head.
TEST(EditMoveSequence, PaddingIsReusedByTheNextEdit)
{
    // Where the file system collapses ranges: the trim leaves under a block of padding.
    const std::string strFolder = ShiftingFolderOr("");
    if (strFolder.empty())
        GTEST_SKIP() << "no file system at hand collapses ranges";
    TempDir dir(strFolder);
    const std::string path = dir.File("s.wav");
    Bytes model = RampSamples(kFrames, 2, 16);
    WriteBytes(path, Concat({Header58(44100, 2, 16, static_cast<uint32_t>(model.size())), model}));
    CWaveFile wave;
    ASSERT_TRUE(wave.OpenWave(path, CFile::modeReadWrite));

    EditMoved m = MoveForEdit(wave, {0, 10000, 0}, kMoveBlock);
    model.erase(model.begin(), model.begin() + 10000);
    EXPECT_LT(m.plan.nMoveBytes, wave.GetBlockSize()) << "only the collapse's residue";
    const int64_t nPadding = wave.GetPaddingLength();
    EXPECT_GT(nPadding, 0);
    EXPECT_LT(nPadding, wave.GetBlockSize() + 8);

    Bytes pasted = RampSamples(100, 2, 16, 9000);
    m = MoveForEdit(wave, {400, 400, 400}, kMoveBlock);
    ASSERT_TRUE(wave.WriteData(pasted.data(), 400, 400));
    model.insert(model.begin() + 400, pasted.begin(), pasted.end());
    EXPECT_EQ(m.plan.nInsertBytes, 0) << "the padding had room";
    EXPECT_EQ(m.plan.nMoveBytes, 400);
    EXPECT_EQ(wave.GetPaddingLength(), nPadding - 400);

    m = MoveForEdit(wave, {800, 1200, 0}, kMoveBlock);
    model.erase(model.begin() + 800, model.begin() + 1200);
    EXPECT_EQ(m.plan.nMoveBytes, 800);
    wave.Close();
    Parsed p = Parse(ReadBytes(path));
    ASSERT_TRUE(p.bValid);
    EXPECT_EQ(p.data, model);
}
