// SPDX-License-Identifier: MIT
#include "document/CKelvoraDoc.h"
#include "document/EditJournal.h"
#include "platform/CFileException.h"
#include "platform/FileFaults.h"
#include "platform/StateDir.h"
#include "res/Strings.h"
#include "tests/document/EditFixture.h"
#include "tests/support/FileSystems.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/SampleModel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace edit_fixture;

// Every edit dies at each of its writes in turn, in a child process: killed before the write,
// killed half way through it (a torn write), or hit by a power cut there (the writes not flushed
// since are lost, all of them or every other one). The file is then opened as the editor opens it
// and must be, byte for byte, as before the edit or as the edit leaves it.
namespace {
enum class Kind
{
    Delete,
    Paste,
    Detach, // a delete whose clipboard names the file: its range goes to the temporary file first
    CopyTo,
};

enum class Side
{
    Tail,           // the classic edit: the tail always moves
    Shorter,        // the shorter side moves; collapse and insert where the file system has them
    ShorterPunched, // the same, the padding's blocks punched instead of collapsed
    ShorterSmall    // the same with padding under two blocks: the end itself clears its body
};

// What the file system refuses (tmpfs and btrfs insert and collapse no ranges; vfat and exFAT
// punch no holes either): the fault layer refuses it on any file system, at the edit and at the
// next open alike.
enum Refused : unsigned
{
    kNothing = 0,
    kInsert = 1,
    kCollapse = 2,
    kPunch = 4,
};

struct CrashCase
{
    const char* pszName;
    Kind kind;
    int nLeft, nRight; // in the target, nFrames frames of 16-bit stereo
    int nFirst, nLast; // in the source (pastes) or the clipboard (detach)
    bool bChunkAfterData = false;
    Side side = Side::Tail;
    int nFrames = 300;
    // The target's samples (stereo) and the source's (mono); a target of another format than
    // 16 bits is an extensible file, with a recorder's chunks around its data when
    // bChunkAfterData.
    SampleFormat format = SampleFormat::Pcm16();
    SampleFormat sourceFormat = SampleFormat::Pcm16();
    unsigned nRefused = kNothing;
    // An RF64 target (16 bits): its sizes in ds64, a fact chunk and, with bChunkAfterData, a
    // LIST after the data.
    bool bRf64 = false;
};

// 64-byte blocks and checkpoints every 3 blocks: a shift of 8 bytes is shorter than a block, one
// of 360 bytes or more longer than the window.
const CrashCase kCases[] = {
    {"DeleteLongShift", Kind::Delete, 10, 100, 0, 0},
    {"DeleteShortShift", Kind::Delete, 10, 12, 0, 0},
    {"DeleteWithAChunkAfterTheData", Kind::Delete, 10, 100, 0, 0, true},
    {"GrowingPasteLongShift", Kind::Paste, 50, 50, 0, 99},
    {"GrowingPasteShortShift", Kind::Paste, 50, 51, 0, 2},
    {"ShrinkingPasteLongShift", Kind::Paste, 20, 200, 0, 9},
    {"ShrinkingPasteShortShift", Kind::Paste, 20, 32, 0, 9},
    {"Detach", Kind::Detach, 10, 100, 5, 50},
    // Files of 12 kB: the head moves, and whole 4 kB blocks of the padding go back or come in.
    {"TrimTheStart", Kind::Delete, 0, 1100, 0, 0, false, Side::Shorter, 3000},
    {"DeleteNearTheStartMovesTheHead", Kind::Delete, 10, 1100, 0, 0, true, Side::Shorter, 3000},
    {"DeleteNearTheStartPunches", Kind::Delete, 10, 2200, 0, 0, false, Side::ShorterPunched, 3000},
    {"GrowingPasteNearTheStartInserts", Kind::Paste, 10, 10, 0, 1029, false, Side::Shorter, 3000},
    {"ShrinkingPasteNearTheStart", Kind::Paste, 20, 1200, 0, 9, true, Side::Shorter, 3000},
    {"DeleteNearTheStartClears", Kind::Delete, 10, 700, 0, 0, false, Side::ShorterSmall, 3000},
    // One frame: too short for a chunk header, a block is inserted before the head moves.
    {"DeleteOneFrameNearTheStartInserts", Kind::Delete, 10, 11, 0, 0, false, Side::Shorter, 3000},
    // The same edits where the file system refuses what they would take: the tail moves (files of
    // 4.4 kB), or the padding's blocks are punched, or written with zeros.
    {"GrowingPasteNearTheStartInsertRefused", Kind::Paste, 10, 10, 0, 9, false, Side::Shorter, 1100,
     SampleFormat::Pcm16(), SampleFormat::Pcm16(), kInsert},
    {"DeleteOneFrameNearTheStartInsertRefused", Kind::Delete, 10, 11, 0, 0, false, Side::Shorter,
     1100, SampleFormat::Pcm16(), SampleFormat::Pcm16(), kInsert},
    {"TrimTheStartCollapseRefused", Kind::Delete, 0, 1100, 0, 0, false, Side::Shorter, 3000,
     SampleFormat::Pcm16(), SampleFormat::Pcm16(), kCollapse},
    {"DeleteNearTheStartPunchRefused", Kind::Delete, 10, 2200, 0, 0, false, Side::ShorterPunched,
     3000, SampleFormat::Pcm16(), SampleFormat::Pcm16(), kPunch},
    {"ShrinkingPasteNearTheStartNothingShifts", Kind::Paste, 20, 1200, 0, 9, true, Side::Shorter,
     3000, SampleFormat::Pcm16(), SampleFormat::Pcm16(), kInsert | kCollapse | kPunch},
    {"CopyToFile", Kind::CopyTo, 10, 250, 0, 0},
    // 24-bit and float files, six and four bytes a frame, the paste converting between them.
    {"Pcm24DeleteNearTheStart", Kind::Delete, 10, 1100, 0, 0, true, Side::Shorter, 3000,
     SampleFormat::Pcm24()},
    {"Pcm24GrowingPasteFromFloat", Kind::Paste, 50, 50, 0, 99, false, Side::Tail, 300,
     SampleFormat::Pcm24(), SampleFormat::Float32()},
    {"FloatShrinkingPasteFrom24", Kind::Paste, 20, 200, 0, 9, true, Side::Tail, 300,
     SampleFormat::Float32(), SampleFormat::Pcm24()},
    {"FloatGrowingPasteNearTheStartInserts", Kind::Paste, 10, 10, 0, 1029, false, Side::Shorter,
     3000, SampleFormat::Float32(), SampleFormat::Pcm16()},
    {"Rf64DeleteNearTheStartMovesTheHead", Kind::Delete, 10, 1100, 0, 0, true, Side::Shorter, 3000,
     SampleFormat::Pcm16(), SampleFormat::Pcm16(), kNothing, true},
    {"Rf64GrowingPasteLongShift", Kind::Paste, 50, 50, 0, 99, false, Side::Tail, 300,
     SampleFormat::Pcm16(), SampleFormat::Pcm16(), kNothing, true},
};

enum class Death
{
    Kill,
    Torn,
    PowerCutAll, // every write not flushed since is lost
    PowerCutHalf // every other one of them is lost
};

struct Op
{
    FileFaults::Op op;
    int nRole; // the descriptors in the order they were first written
};

const Fmt kTarget{44100, 2, 16};
const Fmt kSource{44100, 1, 16};

std::string CaseName(const testing::TestParamInfo<CrashCase>& param)
{
    return param.param.pszName;
}

// The files of one edit in a folder of its own, and the edit run on them.
class CrashRig
{
public:
    CrashRig(const TempDir& dir, const TempDir& state) : m_state(state)
    {
        target = dir.File("a.wav");
        source = dir.File("src.wav");
        out = dir.File("out.wav");
    }
    std::string target, source, out;

    // The writes, flushes and extent operations: the places an edit can die.
    static bool Counted(FileFaults::Op op)
    {
        using O = FileFaults::Op;
        return op == O::Write || op == O::Sync || op == O::Collapse || op == O::Insert
               || op == O::Punch;
    }
    // What the row's file system refuses (Refused), and whether the flushes are left out.
    unsigned m_nRefused = kNothing;
    bool m_bNoFlush = false;
    // The file system's answer to an extent operation.
    int Refusal(FileFaults::Op op) const
    {
        using O = FileFaults::Op;
        const bool bRefused = (op == O::Insert && (m_nRefused & kInsert))
                              || (op == O::Collapse && (m_nRefused & kCollapse))
                              || (op == O::Punch && (m_nRefused & kPunch));
        return bRefused ? EOPNOTSUPP : 0;
    }
    // The answer to an operation that goes through.
    int Answer(FileFaults::Op op) const
    {
        const bool bFlush = op == FileFaults::Op::Sync || op == FileFaults::Op::StateSync;
        return bFlush && m_bNoFlush ? FileFaults::kNoFlush : Refusal(op);
    }
    // Opens the target as the editor does, on the row's file system.
    bool Open(CKelvoraDoc& doc) const
    {
        FileFaults::Install(
            [this](FileFaults::Op op, int, int64_t, int64_t) { return Answer(op); });
        doc.OnOpenDocument(target);
        const bool bOpened = doc.OpenWaveFile(target);
        FileFaults::Clear();
        return bOpened;
    }

    std::vector<uint8_t> TargetBytes(const CrashCase& c) const
    {
        using namespace testing_support;
        if (c.format != SampleFormat::Pcm16())
            return MakeWave(
                {c.format, 2, 44100,
                 c.bChunkAfterData ? WaveLayoutKind::Recorder : WaveLayoutKind::Extensible},
                FormatRamp(c.format, 2, c.nFrames));
        std::vector<uint8_t> data = RampSamples(c.nFrames, 2, 16);
        const Bytes list =
            Chunk("LIST", Bytes{'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 1, 0, 0, 0, 'q', 0});
        if (c.bRf64) {
            std::vector<Bytes> chunks = {Chunk("fmt ", FmtBody(1, 2, 44100, 16)),
                                         Chunk("fact", Bytes(4, 0)), Chunk("data", data)};
            if (c.bChunkAfterData)
                chunks.push_back(list);
            return Rf64File(chunks, 4);
        }
        if (!c.bChunkAfterData)
            return WithHeader(kTarget, data);
        return RiffFile({Chunk("fmt ", FmtBody(1, 2, 44100, 16)), Chunk("data", data), list});
    }

    void Prepare(const CrashCase& c)
    {
        testing_support::WriteBytes(target, TargetBytes(c));
        if (c.sourceFormat == SampleFormat::Pcm16())
            testing_support::WriteBytes(source,
                                        WithHeader(kSource, RampSamples(1100, 1, 16, 1000)));
        else
            testing_support::WriteBytes(
                source, testing_support::MakeWave(
                            {c.sourceFormat, 1, 44100},
                            testing_support::FormatRamp(c.sourceFormat, 1, 1100, 1000)));
        ::unlink(out.c_str());
        ::unlink(StateDir::TemporaryWavePath().c_str());
        for (const std::string& s : StateFiles())
            ::unlink((m_state.Path() + "/" + s).c_str());
        RemoveUndoFiles(m_state.Path());
        std::string strClip;
        if (c.kind == Kind::Paste)
            strClip = "Qorin\r\n" + source + "\r\n-1\r\n" + std::to_string(c.nFirst) + "\r\n"
                      + std::to_string(c.nLast) + "\r\n";
        if (c.kind == Kind::Detach)
            strClip = "Qorin\r\n" + target + "\r\n-1\r\n" + std::to_string(c.nFirst) + "\r\n"
                      + std::to_string(c.nLast) + "\r\n";
        CKelvoraDoc::WriteClipboardFile(strClip.c_str());
    }

    std::vector<std::string> StateFiles() const
    {
        std::vector<std::string> v;
        if (DIR* d = opendir(m_state.Path().c_str())) {
            while (dirent* e = readdir(d)) {
                std::string s = e->d_name;
                if (s.find(".journal") != std::string::npos)
                    v.push_back(s);
            }
            closedir(d);
        }
        return v;
    }

    void RunEdit(const CrashCase& c)
    {
        CKelvoraDoc doc;
        doc.OnOpenDocument(target);
        if (!doc.OpenWaveFile(target))
            return;
        doc.m_nLeft = c.nLeft;
        doc.m_nRight = c.nRight;
        if (c.kind == Kind::Paste)
            doc.OnEditPaste();
        else if (c.kind == Kind::CopyTo)
            doc.CopyToFileAndOpen(out);
        else
            doc.OnEditDelete();
    }

    // The writes and flushes of one whole edit, in order.
    std::vector<Op> Trace(const CrashCase& c)
    {
        Prepare(c);
        std::vector<Op> ops;
        std::map<int, int> roles;
        FileFaults::Install([&](FileFaults::Op op, int fd, int64_t, int64_t) {
            if (Counted(op))
                ops.push_back({op, roles.emplace(fd, int(roles.size())).first->second});
            return Answer(op);
        });
        RunEdit(c);
        FileFaults::Clear();
        return ops;
    }

private:
    const TempDir& m_state;
};

class EditCrashTest : public EditParamTest<CrashCase>, protected CrashRig
{
protected:
    EditCrashTest() : CrashRig(dir, app.state)
    {
        target = m_work.File("a.wav");
        m_nRefused = GetParam().nRefused;
        // The deaths decide themselves what a power cut loses: the rows need not wait for the
        // disk.
        m_bNoFlush = true;
    }
    // The rows of the shorter side run where the file system collapses and inserts, so that each
    // takes the path it is named for whatever the temporary folder's file system refuses.
    testing_support::TempDir m_work{
        GetParam().side == Side::Tail ? dir.Path() : testing_support::ShiftingFolderOr(dir.Path())};

    int m_nWindow = EditJournal::s_nCheckpointBlocks;
    EditOptions m_options = CKelvoraDoc::s_editOptions;
    void SetUp() override
    {
        EditJournal::s_nCheckpointBlocks = 3;
        Side side = GetParam().side;
        CKelvoraDoc::s_editOptions.bForceTail = side == Side::Tail;
        CKelvoraDoc::s_editOptions.bCollapse = side != Side::ShorterPunched;
    }
    void TearDown() override
    {
        EditJournal::s_nCheckpointBlocks = m_nWindow;
        CKelvoraDoc::s_editOptions = m_options;
    }

    // Opens the target in a child, as the editor does (so finishing an interrupted edit), that is
    // killed at its nAt-th write or flush if it gets that far.
    void OpenDiesAt(size_t nAt)
    {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            size_t nOp = 0;
            FileFaults::Install([&](FileFaults::Op op, int, int64_t, int64_t) {
                if (Counted(op) && nOp++ == nAt)
                    _exit(0);
                return Answer(op);
            });
            try {
                CKelvoraDoc doc;
                doc.OnOpenDocument(target);
                doc.OpenWaveFile(target);
            } catch (...) {
            }
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
    }

    // Runs the edit in a child that dies at the write ops[nAt].
    void DieAt(const CrashCase& c, const std::vector<Op>& ops, size_t nAt, Death death)
    {
        // A write is lost at a power cut when its descriptor is not flushed before the cut.
        std::vector<bool> lost(ops.size(), false);
        if (death == Death::PowerCutAll || death == Death::PowerCutHalf) {
            for (size_t i = 0, n = 0; i < nAt; ++i) {
                if (ops[i].op != FileFaults::Op::Write)
                    continue;
                bool bFlushed = false;
                for (size_t j = i + 1; j < nAt && !bFlushed; ++j)
                    bFlushed = ops[j].op == FileFaults::Op::Sync && ops[j].nRole == ops[i].nRole;
                lost[i] = !bFlushed && (death == Death::PowerCutAll || n++ % 2 == 0);
            }
        }
        Prepare(c);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            size_t nOp = 0;
            bool bTorn = false;
            FileFaults::Install([&](FileFaults::Op op, int, int64_t, int64_t) {
                if (bTorn)
                    _exit(0);
                if (!Counted(op))
                    return Answer(op);
                size_t i = nOp++;
                if (i == nAt) {
                    if (death != Death::Torn)
                        _exit(0);
                    bTorn = true;
                    return FileFaults::kTornWrite;
                }
                return lost[i] ? FileFaults::kLostWrite : Answer(op);
            });
            try {
                RunEdit(c);
            } catch (...) {
            }
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
    }
};

TEST_P(EditCrashTest, EveryStopLeavesTheFileAsBeforeOrAsAfter)
{
    const CrashCase& c = GetParam();
    SmallBlocks blocks(64, 7);
    std::vector<Op> ops = Trace(c);
    std::vector<uint8_t> before = TargetBytes(c);
    std::vector<uint8_t> after = ReadBytes(c.kind == Kind::CopyTo ? out : target);
    ASSERT_NE(before, after);
    ASSERT_TRUE(StateFiles().empty());
    if (c.nRefused != kNothing) {
        // The rows of a refusing file system meet its refusal.
        EXPECT_TRUE(
            std::any_of(ops.begin(), ops.end(), [&](const Op& o) { return Refusal(o.op) != 0; }));
    } else if (c.side != Side::Tail && c.side != Side::ShorterSmall) {
        // The rows of the shorter side take the extent operation they are there for.
        const bool bGrows = c.kind == Kind::Paste && c.nLast - c.nFirst + 1 > c.nRight - c.nLeft;
        const bool bShortDelete = c.kind == Kind::Delete && c.nRight - c.nLeft < 2;
        FileFaults::Op want = c.side == Side::ShorterPunched ? FileFaults::Op::Punch
                              : bGrows || bShortDelete       ? FileFaults::Op::Insert
                                                             : FileFaults::Op::Collapse;
        EXPECT_TRUE(std::any_of(ops.begin(), ops.end(), [&](const Op& o) { return o.op == want; }));
    }
    // A detach's frames, taken from the target (a paste's come from the source).
    std::vector<uint8_t> clip;
    if (c.kind == Kind::Detach)
        clip = Slice(RampSamples(c.nFrames, 2, 16), size_t(c.nFirst) * 4, size_t(c.nLast + 1) * 4);

    for (size_t nAt = 0; nAt < ops.size(); ++nAt) {
        if (ops[nAt].op == FileFaults::Op::Sync)
            continue;
        for (Death death : {Death::Kill, Death::Torn, Death::PowerCutAll, Death::PowerCutHalf}) {
            if (death == Death::Torn && ops[nAt].op != FileFaults::Op::Write)
                continue; // an extent operation is not torn: it happens or it does not
            SCOPED_TRACE("write op " + std::to_string(nAt) + ", death "
                         + std::to_string(static_cast<int>(death)));
            DieAt(c, ops, nAt, death);
            bool bJournal = !StateFiles().empty();
            app.boxes.shown.clear();
            CKelvoraDoc doc;
            ASSERT_TRUE(Open(doc));
            std::vector<uint8_t> now = ReadBytes(target);
            if (c.kind == Kind::CopyTo) {
                EXPECT_EQ(now, before);
                CWaveFile copy;
                if (copy.OpenWave(out, CFile::modeRead) && copy.CheckEditable().empty()) {
                    EXPECT_EQ(ReadBytes(out), after) << "a copy that looks whole must be whole";
                }
                continue;
            }
            ASSERT_TRUE(now == before || now == after);
            EXPECT_EQ(int64_t(doc.m_nDataLength), doc.m_wave.GetDataLength());
            EXPECT_TRUE(StateFiles().empty());
            EXPECT_EQ(app.boxes.shown.size(), bJournal ? 1u : 0u);
            if (c.kind == Kind::Detach) {
                // The clipboard's frames are somewhere whole: in the file while it is as it was,
                // else in the temporary wave file.
                char szText[CKelvoraDoc::kClipboardTextSize];
                ASSERT_TRUE(CKelvoraDoc::ReadClipboardFile(szText));
                std::string strPath;
                int h = 0;
                int64_t nFirst = 0, nLast = 0;
                ASSERT_TRUE(CKelvoraDoc::ParseClipboardText(szText, strPath, h, nFirst, nLast));
                if (strPath == target) {
                    EXPECT_EQ(now, before);
                } else {
                    std::vector<uint8_t> temp = ReadBytes(strPath);
                    EXPECT_EQ(Slice(temp, 58, temp.size()), clip);
                }
            }
        }
    }
}

// A full disk (or an I/O error) at any one write, with the space back afterwards: an edit that
// had begun says it is unfinished and is completed at the next open; one that had not leaves the
// file as it was.
class EditFileErrorTest : public EditCrashTest
{
};

TEST_P(EditFileErrorTest, FileErrorAtAnyWriteIsCompletedAtTheNextOpen)
{
    const CrashCase& c = GetParam();
    SmallBlocks blocks(64, 7);
    std::vector<Op> ops = Trace(c);
    std::vector<uint8_t> before = TargetBytes(c);
    std::vector<uint8_t> after = ReadBytes(target);
    for (size_t nAt = 0; nAt < ops.size(); ++nAt) {
        if (ops[nAt].op == FileFaults::Op::Sync)
            continue;
        SCOPED_TRACE("write op " + std::to_string(nAt));
        Prepare(c);
        size_t nOp = 0;
        FileFaults::Install([&](FileFaults::Op op, int, int64_t, int64_t) {
            if (!Counted(op))
                return Answer(op);
            return nOp++ == nAt ? ENOSPC : Answer(op);
        });
        std::string strError;
        try {
            RunEdit(c);
        } catch (const CFileException& e) {
            strError = e.Describe();
        }
        FileFaults::Clear();
        ASSERT_NE(strError.find("ディスクの空き容量が不足しています"), std::string::npos);
        bool bBegun = strError.find(Strings::kEditUnfinishedNote) != std::string::npos;
        app.boxes.shown.clear();
        CKelvoraDoc doc;
        ASSERT_TRUE(Open(doc));
        EXPECT_EQ(ReadBytes(target), bBegun ? after : before);
        EXPECT_EQ(app.boxes.shown.size(), bBegun ? 1u : 0u);
        EXPECT_TRUE(StateFiles().empty());
    }
}

// The finishing itself is killed, again and again, at ever later writes: each next open goes on
// from where the last one got, and the end is the finished edit.
class RecoveryCrashTest : public EditCrashTest
{
};

TEST_P(RecoveryCrashTest, KilledRecoveryIsFinishedByTheNextOpen)
{
    const CrashCase& c = GetParam();
    SmallBlocks blocks(64, 7);
    std::vector<Op> ops = Trace(c);
    std::vector<uint8_t> before = TargetBytes(c);
    std::vector<uint8_t> after = ReadBytes(target);
    for (size_t nAt = 0; nAt < ops.size(); nAt += 3) {
        if (ops[nAt].op != FileFaults::Op::Write)
            continue;
        SCOPED_TRACE("write op " + std::to_string(nAt));
        DieAt(c, ops, nAt, Death::Torn);
        for (size_t nRecoveryAt : {0, 1, 3, 6, 12, 24})
            OpenDiesAt(nRecoveryAt);
        CKelvoraDoc doc;
        ASSERT_TRUE(Open(doc));
        std::vector<uint8_t> now = ReadBytes(target);
        ASSERT_TRUE(now == before || now == after);
        EXPECT_TRUE(StateFiles().empty());
    }
}

// A power cut as a disk that loses power leaves the writes: in whole units (512-byte sectors or
// 4 KiB pages). Of each unit that writes changed since the last flush of its file ended, the disk
// holds one of the states the unit went through, drawn by the seed; a length that grew since may
// be lost too. Extent operations and lengths set are taken as done (the edits flush around them).
class TornDisk
{
public:
    TornDisk(uint32_t nSeed, int64_t nUnit) : m_rng(nSeed), m_nUnit(nUnit) {}

    void BeforeWrite(int fd, int64_t nPos, int64_t nBytes)
    {
        File& f = Of(fd);
        Pending w{nPos, std::vector<uint8_t>(size_t(nBytes)), 0};
        ssize_t n = pread(fd, w.pre.data(), w.pre.size(), nPos);
        w.nHave = n > 0 ? size_t(n) : 0;
        f.writes.push_back(std::move(w));
    }
    void SyncStarted(int fd)
    {
        File& f = Of(fd);
        f.nFlushing = f.writes.size();
        f.nFlushLength = Length(fd);
    }
    void Synced(int fd)
    {
        File& f = Of(fd);
        f.writes.erase(f.writes.begin(), f.writes.begin() + long(f.nFlushing));
        f.nDurableLength = f.nFlushLength;
        f.nFlushing = 0;
    }
    // Before an extent operation: what was written is taken as on disk, and the length the
    // operation leaves is not drawn until a flush ends.
    void Durable(int fd)
    {
        File& f = Of(fd);
        f.writes.clear();
        f.nFlushing = 0;
        f.nDurableLength = -2;
    }

    // Leaves on disk what the draw says reached it.
    void Cut()
    {
        for (auto& [fd, f] : m_files) {
            const int64_t nLength = Length(fd);
            std::set<int64_t> units;
            for (const Pending& w : f.writes) {
                for (int64_t u = w.nPos / m_nUnit; u * m_nUnit < w.nPos + int64_t(w.pre.size());
                     ++u)
                    units.insert(u);
            }
            for (int64_t u : units)
                DrawUnit(fd, f, u * m_nUnit, std::min((u + 1) * m_nUnit, nLength));
            if (f.nDurableLength >= 0 && nLength > f.nDurableLength && m_rng() % 2 == 0) {
                EXPECT_EQ(ftruncate(fd, f.nDurableLength), 0);
            }
        }
    }

private:
    struct Pending
    {
        int64_t nPos;
        std::vector<uint8_t> pre; // what the range held before the write
        size_t nHave;             // bytes of it inside the file then
    };
    struct File
    {
        std::vector<Pending> writes; // since the last flush that ended, in order
        size_t nFlushing = 0;        // the first of them, which the running flush covers
        int64_t nDurableLength = 0;  // -2: not known since an extent operation
        int64_t nFlushLength = 0;
    };
    static int64_t Length(int fd)
    {
        struct stat st;
        return fstat(fd, &st) == 0 ? int64_t(st.st_size) : 0;
    }
    File& Of(int fd)
    {
        auto [it, bNew] = m_files.try_emplace(fd);
        if (bNew)
            it->second.nDurableLength = Length(fd);
        return it->second;
    }
    // The unit [nLo, nHi) as it was after the first t of the writes that touch it, t drawn.
    void DrawUnit(int fd, const File& f, int64_t nLo, int64_t nHi)
    {
        if (nHi <= nLo)
            return;
        std::vector<size_t> touching;
        for (size_t i = 0; i < f.writes.size(); ++i) {
            const Pending& w = f.writes[i];
            if (w.nPos < nHi && w.nPos + int64_t(w.pre.size()) > nLo)
                touching.push_back(i);
        }
        const size_t t = m_rng() % (touching.size() + 1);
        if (t == touching.size())
            return;
        std::vector<uint8_t> unit(size_t(nHi - nLo));
        ASSERT_EQ(pread(fd, unit.data(), unit.size(), nLo), ssize_t(unit.size()));
        for (int64_t b = nLo; b < nHi; ++b) {
            for (size_t k = t; k < touching.size(); ++k) {
                const Pending& w = f.writes[touching[k]];
                if (b >= w.nPos && b < w.nPos + int64_t(w.pre.size())) {
                    const size_t at = size_t(b - w.nPos);
                    unit[size_t(b - nLo)] = at < w.nHave ? w.pre[at] : 0;
                    break;
                }
            }
        }
        ASSERT_EQ(pwrite(fd, unit.data(), unit.size(), nLo), ssize_t(unit.size()));
    }

    std::mt19937 m_rng;
    int64_t m_nUnit;
    std::map<int, File> m_files;
};

// A 1 s paste into the middle of a 256 MiB file, scaled down a 64th: 16 KiB blocks, 8 a window,
// 256 blocks, 689 mono frames (2756 bytes, a sixth of a block) pasted in the middle, where the
// tail moves (a tie), or a little before it, where the shorter side is the head.
struct TornCase
{
    const char* pszName;
    Side side;
    int nAt; // frame of the paste
};

const TornCase kTornCases[] = {{"PasteInTheMiddle", Side::Tail, 524288},
                               {"PasteInTheMiddleShorterSide", Side::Shorter, 520000}};

class TornPowerCutTest : public EditParamTest<std::tuple<TornCase, int>>, protected CrashRig
{
protected:
    TornPowerCutTest() : CrashRig(dir, app.state) {}
    int m_nWindow = EditJournal::s_nCheckpointBlocks;
    EditOptions m_options = CKelvoraDoc::s_editOptions;
    void TearDown() override
    {
        EditJournal::s_nCheckpointBlocks = m_nWindow;
        CKelvoraDoc::s_editOptions = m_options;
    }
};

TEST_P(TornPowerCutTest, PowerCutWithTornUnitsLeavesTheFileAsBeforeOrAsAfter)
{
    const auto& [t, nUnit] = GetParam();
    // The suite draws a few seeds; QORIN_POWER_CUT_SEEDS asks for more (bench/power_cut.sh).
    int nFirst = 0, nEnd = 6;
    if (const char* psz = std::getenv("QORIN_POWER_CUT_SEEDS"); psz && *psz) {
        // N, or FIRST-LAST to draw those again
        const char* pszDash = std::strchr(psz, '-');
        nFirst = pszDash ? std::atoi(psz) : 0;
        nEnd = pszDash ? std::atoi(pszDash + 1) + 1 : std::atoi(psz);
    }
    SmallBlocks blocks(16384, 409);
    EditJournal::s_nCheckpointBlocks = 8;
    CKelvoraDoc::s_editOptions.bForceTail = t.side == Side::Tail;
    CrashCase c{t.pszName, Kind::Paste, t.nAt, t.nAt, 0, 688, false, t.side, 1048576};
    std::vector<Op> ops = Trace(c);
    const std::vector<uint8_t> before = TargetBytes(c);
    const std::vector<uint8_t> after = ReadBytes(target);
    ASSERT_NE(before, after);
    int nClean = 0;
    for (int nSeed = nFirst; nSeed < nEnd; ++nSeed) {
        std::mt19937 draw(uint32_t(nSeed) * 2654435761u + uint32_t(nUnit));
        const size_t nAt = draw() % ops.size();
        SCOPED_TRACE("seed " + std::to_string(nSeed) + ", cut at op " + std::to_string(nAt));
        Prepare(c);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            TornDisk disk(static_cast<uint32_t>(draw()), nUnit);
            size_t nOp = 0;
            bool bCutNext = false;
            FileFaults::Install([&](FileFaults::Op op, int fd, int64_t nPos, int64_t nBytes) {
                using O = FileFaults::Op;
                if (bCutNext) {
                    disk.Cut();
                    _exit(0);
                }
                if (op == O::Synced)
                    disk.Synced(fd);
                if (!Counted(op))
                    return 0;
                const size_t i = nOp++;
                if (i == nAt && op != O::Write) {
                    disk.Cut();
                    _exit(0);
                }
                if (op == O::Write)
                    disk.BeforeWrite(fd, nPos, nBytes);
                else if (op == O::Sync)
                    disk.SyncStarted(fd);
                else
                    disk.Durable(fd);
                bCutNext = i == nAt; // the write in flight goes to the page cache, then the cut
                return 0;
            });
            try {
                RunEdit(c);
            } catch (...) {
            }
            disk.Cut();
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        CKelvoraDoc doc;
        doc.OnOpenDocument(target);
        ASSERT_TRUE(doc.OpenWaveFile(target));
        std::vector<uint8_t> now = ReadBytes(target);
        const bool bClean = now == before || now == after;
        EXPECT_TRUE(bClean);
        EXPECT_TRUE(StateFiles().empty());
        nClean += bClean;
    }
    std::printf("%s, %d-byte units: %d of %d power cuts clean\n", t.pszName, nUnit, nClean,
                nEnd - nFirst);
}

INSTANTIATE_TEST_SUITE_P(Rows, TornPowerCutTest,
                         testing::Combine(testing::ValuesIn(kTornCases),
                                          testing::Values(512, 4096)),
                         [](const testing::TestParamInfo<std::tuple<TornCase, int>>& i) {
                             return std::string(std::get<0>(i.param).pszName) + "_"
                                    + std::to_string(std::get<1>(i.param));
                         });

INSTANTIATE_TEST_SUITE_P(EditsTimesStops, EditCrashTest, testing::ValuesIn(kCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Some, RecoveryCrashTest,
                         testing::Values(kCases[1], kCases[4], kCases[5], kCases[10], kCases[12]),
                         CaseName);
// Copy to file, the last case, has no journal: its file errors are the copy's own.
INSTANTIATE_TEST_SUITE_P(EditsTimesWrites, EditFileErrorTest,
                         testing::ValuesIn(kCases, kCases + std::size(kCases) - 1), CaseName);
} // namespace
