// SPDX-License-Identifier: MIT
#include "document/EditJournal.h"
#include "document/StateSweep.h"
#include "platform/CFileException.h"
#include "platform/FileFaults.h"
#include "platform/FileIdentity.h"
#include "platform/Format.h"
#include "res/Strings.h"
#include "tests/document/EditFixture.h"
#include "tests/support/StoppedEdit.h"
#include "tests/support/WaveContent.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace edit_fixture;
using testing_support::Exists;
using testing_support::Named;
using testing_support::ParseWave;
using testing_support::RealPath;
using testing_support::StopDeletePartWay;
using testing_support::WriteBytes;
using testing_support::WriteRampWave;

// What a journal is trusted with: it finds its file again when the disk comes back under another
// device number, at the same place or another, and it writes nothing into a file that it cannot
// vouch for. A damaged plan or saved copy, or a file that does not fit it, leaves the file as it
// is and the journal kept aside, and the user is told.
namespace {
// A new file (another inode) with these bytes at the path.
void WriteAnew(const std::string& strPath, const std::vector<uint8_t>& bytes)
{
    WriteBytes(strPath + ".new", bytes);
    ASSERT_EQ(rename((strPath + ".new").c_str(), strPath.c_str()), 0);
}

class JournalTrustTest : public EditTest
{
protected:
    // 64-byte blocks, 3 a window: the delete of frames [10, 12) of 300 moves 18 blocks by 8 bytes,
    // so each checkpoint saves the bytes its window writes over.
    SmallBlocks blocks{64, 7};
    ForceTail tail;
    int m_nWindow = EditJournal::s_nCheckpointBlocks;
    std::string strPath, strOtherFolder;

    void SetUp() override
    {
        EditJournal::s_nCheckpointBlocks = 3;
        ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0700), 0);
        ASSERT_EQ(mkdir(dir.File("elsewhere").c_str(), 0700), 0);
        strPath = RealPath(dir.File("sub")) + "/a.wav";
        strOtherFolder = RealPath(dir.File("elsewhere"));
    }
    void TearDown() override
    {
        EditJournal::s_nCheckpointBlocks = m_nWindow;
        FileFaults::Clear();
    }

    // A delete stopped after its second checkpoint; returns the samples the finished delete
    // leaves.
    std::vector<uint8_t> Stop()
    {
        WriteRampWave(strPath, 44100, 2, 16, 300);
        return StopDeletePartWay(strPath, 10, 12, 5);
    }
    std::string Journal() const
    {
        std::vector<std::string> v = Named(app.state.Path(), ".journal");
        return v.size() == 1 ? app.state.File(v[0]) : "";
    }

    EditRecovery::Result RecoverAt(const std::string& strFile)
    {
        CWaveFile wave;
        EXPECT_TRUE(wave.OpenWave(strFile, CFile::modeReadWrite));
        return EditRecovery::Recover(wave);
    }
};

// The disk of the file comes back under another device number, and with it perhaps new inode
// numbers (FAT, exFAT, FUSE) or another mount point.
enum class Comeback
{
    SamePlace,    // only the device number is new
    NewInode,     // the file has a new inode number too
    OtherFolder,  // the file is at another path (the disk mounted elsewhere)
    OtherSamples, // the path holds another file of the same length and header
};

struct ComebackCase
{
    const char* pszName;
    Comeback comeback;
    EditRecovery::Outcome open; // what the open of the file does
    bool bSweepFinishes;        // a look over the journals finishes it (else leaves it, away)
};

const ComebackCase kComebacks[] = {
    {"SamePlace", Comeback::SamePlace, EditRecovery::outcomeCompleted, true},
    {"NewInode", Comeback::NewInode, EditRecovery::outcomeCompleted, true},
    {"OtherFolder", Comeback::OtherFolder, EditRecovery::outcomeCompleted, false},
    {"OtherSamples", Comeback::OtherSamples, EditRecovery::outcomeNone, false},
};

class JournalComebackTest : public JournalTrustTest,
                            public testing::WithParamInterface<std::tuple<ComebackCase, bool>>
{
};

TEST_P(JournalComebackTest, JournalIsFoundByPathOrInodeAndAppliedOnlyWhereItFits)
{
    const auto& [c, bSweep] = GetParam();
    const std::vector<uint8_t> done = Stop();
    const std::string strJournal = Journal();
    ASSERT_FALSE(strJournal.empty());
    const std::vector<uint8_t> half = ReadBytes(strPath);
    FileIdentity id;
    ASSERT_TRUE(FileIdentity::OfPath(strPath, id));
    const uint64_t nDev = id.nDev;
    FileFaults::InstallDevice([nDev](uint64_t d) { return d == nDev ? d + 0x10000 : d; });
    std::string strFile = strPath;
    if (c.comeback == Comeback::NewInode)
        WriteAnew(strPath, half);
    if (c.comeback == Comeback::OtherFolder) {
        strFile = strOtherFolder + "/a.wav";
        ASSERT_EQ(rename(strPath.c_str(), strFile.c_str()), 0);
    }
    const std::vector<uint8_t> other = WithHeader(Fmt{44100, 2, 16}, RampSamples(300, 2, 16, 5000));
    if (c.comeback == Comeback::OtherSamples)
        WriteAnew(strPath, other);

    if (bSweep) {
        StateSweep::Journals found = StateSweep::RecoverJournals(false);
        EXPECT_EQ(found.nFailed, 0);
        EXPECT_EQ(found.nSetAside, 0);
        if (c.bSweepFinishes) {
            EXPECT_EQ(found.nCompleted, 1);
            ASSERT_EQ(found.messages.size(), 1u);
            EXPECT_EQ(found.messages[0], Format(Strings::kRecoverCompleted, strFile.c_str(),
                                                Strings::kRecoverOpDelete));
            EXPECT_TRUE(found.away.empty());
        } else {
            EXPECT_TRUE(found.messages.empty());
            EXPECT_EQ(found.away.size(), 1u);
            EXPECT_TRUE(Exists(strJournal));
        }
    }
    // The open of the file, after the look or without it.
    EditRecovery::Result r = RecoverAt(strFile);
    const bool bFinished = c.open == EditRecovery::outcomeCompleted;
    EXPECT_EQ(r.outcome, bSweep && c.bSweepFinishes ? EditRecovery::outcomeNone : c.open);
    if (bFinished) {
        EXPECT_EQ(ParseWave(ReadBytes(strFile)).samples, done);
        EXPECT_TRUE(Named(app.state.Path(), ".journal").empty());
    } else {
        // Not this file's journal, as far as can be told: it stays for the file it fits.
        EXPECT_EQ(ReadBytes(strFile), other);
        EXPECT_TRUE(Exists(strJournal));
    }
}

INSTANTIATE_TEST_SUITE_P(Disks, JournalComebackTest,
                         testing::Combine(testing::ValuesIn(kComebacks), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<ComebackCase, bool>>& i) {
                             return std::string(std::get<0>(i.param).pszName)
                                    + (std::get<1>(i.param) ? "_Sweep" : "_Open");
                         });

// Damage to the journal after it was written (a flipped bit, a cut): the file is then either
// finished right, or left as it is with the journal kept aside and a line saying so, never
// finished wrong, never taken for an edit that did not begin, and the journal never removed.
class JournalDamageTest : public JournalTrustTest
{
protected:
    std::vector<uint8_t> done, half, journal;
    std::string strJournal;
    void SetUp() override
    {
        JournalTrustTest::SetUp();
        done = Stop();
        strJournal = Journal();
        ASSERT_FALSE(strJournal.empty());
        half = ReadBytes(strPath);
        journal = ReadBytes(strJournal);
    }

    // Recovers from the damaged journal; false (with the trace) when the outcome breaks the rule.
    // bFinishes: the damage must leave the edit finishable.
    void RecoverFrom(const std::vector<uint8_t>& damaged, const std::string& strWhat,
                     bool bMustFinish)
    {
        SCOPED_TRACE(strWhat);
        WriteBytes(strPath, half);
        for (const std::string& s : Named(app.state.Path(), ".journal"))
            ::unlink(app.state.File(s).c_str());
        WriteBytes(strJournal, damaged);
        EditRecovery::Result r = RecoverAt(strPath);
        if (r.outcome == EditRecovery::outcomeCompleted) {
            EXPECT_EQ(ParseWave(ReadBytes(strPath)).samples, done);
            EXPECT_TRUE(Named(app.state.Path(), ".journal").empty());
            return;
        }
        EXPECT_FALSE(bMustFinish) << "outcome " << r.outcome;
        ASSERT_EQ(r.outcome, EditRecovery::outcomeKeptAside);
        EXPECT_EQ(ReadBytes(strPath), half);
        EXPECT_TRUE(Exists(r.strKeptAs));
        EXPECT_EQ(ReadBytes(r.strKeptAs), damaged);
        const std::string strLine = EditRecovery::Message(r, strPath);
        EXPECT_TRUE(
            strLine == Format(Strings::kRecoverUnreadable, strPath.c_str(), r.strKeptAs.c_str())
            || strLine == Format(Strings::kRecoverKeptAside, strPath.c_str(), r.strKeptAs.c_str()))
            << strLine;
    }
};

TEST_F(JournalDamageTest, OneFlippedBitInThePlanLeavesItReadable)
{
    for (size_t i = 0; i < 512; ++i) {
        std::vector<uint8_t> damaged = journal;
        damaged[i] ^= static_cast<uint8_t>(1u << (i % 8));
        RecoverFrom(damaged, "bit " + std::to_string(i % 8) + " of byte " + std::to_string(i),
                    true);
    }
}

TEST_F(JournalDamageTest, OneFlippedBitAnywhereNeverFinishesTheEditWrong)
{
    for (size_t i = 512; i < journal.size(); i += 11) {
        std::vector<uint8_t> damaged = journal;
        damaged[i] ^= static_cast<uint8_t>(1u << (i * 3 % 8));
        RecoverFrom(damaged, "bit " + std::to_string(i * 3 % 8) + " of byte " + std::to_string(i),
                    false);
    }
}

TEST_F(JournalDamageTest, CutJournalIsKeptAside)
{
    for (size_t n = 0; n < journal.size(); n += n < 4200 ? 97 : 13) {
        std::vector<uint8_t> damaged(journal.begin(), journal.begin() + n);
        // Up to a page the checkpoints are gone: where the move got to is not known.
        RecoverFrom(damaged, "cut to " + std::to_string(n), false);
        if (n <= 4096) {
            EXPECT_FALSE(Named(app.state.Path(), ".kept").empty()) << n;
        }
    }
}

// A look over the journals sets an unreadable one aside at once, with a line that names it.
TEST_F(JournalDamageTest, SweepKeepsAnUnreadableJournalAside)
{
    WriteBytes(strJournal, std::vector<uint8_t>(journal.begin(), journal.begin() + 100));
    StateSweep::Journals found = StateSweep::RecoverJournals(false);
    EXPECT_EQ(found.nSetAside, 1);
    ASSERT_EQ(found.messages.size(), 1u);
    const std::string strKept = strJournal + ".kept";
    EXPECT_EQ(found.messages[0],
              Format(Strings::kRecoverUnreadableJournal, strJournal.c_str(), strKept.c_str()));
    EXPECT_TRUE(Exists(strKept));
    EXPECT_EQ(ReadBytes(strPath), half);
}

// Journals left by the releases before the current format (made by them: the delete of frames
// [10, 12) of a 300-frame ramp, 64-byte blocks, 3 a window, stopped by a full disk at the sixth
// write into the samples) are finished; one that does not read back is kept aside, not removed.
TEST_F(JournalTrustTest, JournalOfTheFormerFormatIsFinished)
{
    const std::string strData = QORIN_TEST_DATA;
    for (auto [pszName, bCut] : {std::pair{"journal-format-1", false},
                                 {"journal-format-2-delete", false},
                                 {"journal-format-1", true}}) {
        SCOPED_TRACE(std::string(pszName) + (bCut ? " cut" : " whole"));
        const std::vector<uint8_t> half = ReadBytes(strData + "/" + pszName + ".wav");
        std::vector<uint8_t> former = ReadBytes(strData + "/" + pszName + ".journal");
        ASSERT_FALSE(former.empty());
        if (bCut)
            former.resize(200);
        WriteBytes(strPath, half);
        FileIdentity id;
        ASSERT_TRUE(FileIdentity::OfPath(strPath, id));
        const std::string strJournal =
            app.state.File(StateName::For("edit", id.nDev, id.nIno, ".journal"));
        WriteBytes(strJournal, former);
        ASSERT_EQ(chmod(strJournal.c_str(), 0600), 0);
        EditRecovery::Result r = RecoverAt(strPath);
        if (!bCut) {
            std::vector<uint8_t> want = RampSamples(300, 2, 16);
            want.erase(want.begin() + 40, want.begin() + 48);
            EXPECT_EQ(r.outcome, EditRecovery::outcomeCompleted);
            EXPECT_EQ(ParseWave(ReadBytes(strPath)).samples, want);
            EXPECT_TRUE(Named(app.state.Path(), ".journal").empty());
        } else {
            EXPECT_EQ(r.outcome, EditRecovery::outcomeKeptAside);
            EXPECT_EQ(ReadBytes(strPath), half);
            EXPECT_EQ(ReadBytes(r.strKeptAs), former);
        }
    }
}

// A paste journal of the release before (made by it: 200 frames of an 8-bit mono source pasted at
// frame 100 of a 300-frame ramp, killed at its fourth write into the file, in the fill) reads back
// whole: the plan's fill with its 32-bit first frame and frames, and everything after them. Its
// source is gone, so it is kept aside and reported, never removed.
TEST_F(JournalTrustTest, PasteJournalOfTheFormerFormatReadsBack)
{
    const std::string strData = QORIN_TEST_DATA;
    const std::vector<uint8_t> half = ReadBytes(strData + "/journal-format-2-paste.wav");
    const std::vector<uint8_t> former = ReadBytes(strData + "/journal-format-2-paste.journal");
    ASSERT_FALSE(former.empty());
    WriteBytes(strPath, half);
    FileIdentity id;
    ASSERT_TRUE(FileIdentity::OfPath(strPath, id));
    const std::string strJournal =
        app.state.File(StateName::For("edit", id.nDev, id.nIno, ".journal"));
    WriteBytes(strJournal, former);
    ASSERT_EQ(chmod(strJournal.c_str(), 0600), 0);
    {
        CFile file;
        ASSERT_TRUE(file.Open(strPath, CFile::modeRead));
        EXPECT_EQ(EditRecovery::Describe(file.GetHandle()),
                  "paste, moved, pasted frames not all written");
    }
    EditRecovery::Result r = RecoverAt(strPath);
    EXPECT_EQ(r.outcome, EditRecovery::outcomeKeptAside);
    EXPECT_EQ(ReadBytes(strPath), half);
    EXPECT_EQ(ReadBytes(r.strKeptAs), former);
}

// A file system whose shrinking truncate does nothing (vfat through FUSE): the delete is not
// reported done; once the file system behaves, the next open finishes it.
TEST_F(JournalTrustTest, TruncateThatDoesNothingIsNoSuccess)
{
    WriteRampWave(strPath, 44100, 2, 16, 300);
    std::vector<uint8_t> want = RampSamples(300, 2, 16);
    want.erase(want.begin() + 40, want.begin() + 400);
    {
        CKelvoraDoc doc;
        doc.OnOpenDocument(strPath);
        ASSERT_TRUE(doc.OpenWaveFile(strPath));
        doc.m_nLeft = 10;
        doc.m_nRight = 100;
        const int64_t nLength = doc.m_wave.GetLength();
        FileFaults::Install([nLength](FileFaults::Op op, int, int64_t nPos, int64_t) {
            return op == FileFaults::Op::SetLength && nPos < nLength ? FileFaults::kIgnored : 0;
        });
        std::string strError;
        try {
            doc.OnEditDelete();
        } catch (const CFileException& e) {
            strError = e.Describe();
        }
        FileFaults::Clear();
        EXPECT_NE(strError.find(Strings::kEditUnfinishedNote), std::string::npos) << strError;
    }
    CKelvoraDoc doc;
    doc.OnOpenDocument(strPath);
    ASSERT_TRUE(doc.OpenWaveFile(strPath));
    EXPECT_EQ(ParseWave(ReadBytes(strPath)).samples, want);
    EXPECT_TRUE(Named(app.state.Path(), ".journal").empty());
}
} // namespace
