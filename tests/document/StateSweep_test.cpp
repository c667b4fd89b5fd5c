// SPDX-License-Identifier: MIT
#include "document/StateSweep.h"
#include "platform/StateDir.h"

#include "document/EditJournal.h"
#include "document/UndoHistory.h"

#include "platform/Application.h"
#include "platform/CFile.h"
#include "platform/FileIdentity.h"
#include "platform/Format.h"
#include "res/Strings.h"
#include "tests/document/EditFixture.h"
#include "tests/support/StoppedEdit.h"
#include "tests/support/WaveContent.h"

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace edit_fixture;
using testing_support::Exists;
using testing_support::Named;
using testing_support::ParseWave;
using testing_support::RampSamples;
using testing_support::RealPath;
using testing_support::StopDeletePartWay;
using testing_support::WriteBytes;
using testing_support::WriteRampWave;

namespace {
// Sets a file's modification time nAgoSec seconds before now.
void Age(const std::string& strPath, std::time_t nAgoSec)
{
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = std::time(nullptr) - nAgoSec;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(utimensat(AT_FDCWD, strPath.c_str(), times, 0), 0);
}

// What happens to the file of a stopped delete before the state folder's journals are looked at.
enum class Then
{
    Stays,         // still at its path, the same file
    Removed,       // gone from its path
    FolderRemoved, // its folder gone too (as when its disk is not plugged in)
    Replaced,      // another file renamed over its path
    Held,          // still there, but open in another window
    Renamed,       // renamed within its folder
    DiskAway,      // its folder now on another file system (a mount point with its disk away)
};

struct JournalCase
{
    const char* pszName;
    Then then;
};

const JournalCase kJournalCases[] = {
    {"Stays", Then::Stays},
    {"Removed", Then::Removed},
    {"FolderRemoved", Then::FolderRemoved},
    {"Replaced", Then::Replaced},
    {"Held", Then::Held},
    {"Renamed", Then::Renamed},
    {"DiskAway", Then::DiskAway},
};

class JournalScanTest : public testing::TestWithParam<JournalCase>
{
protected:
    AppRecorder app;
    TempDir dir;
};

TEST_P(JournalScanTest, JournalIsFinishedOrSetAsideByWhatBecameOfItsFile)
{
    const Then then = GetParam().then;
    ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0700), 0);
    const std::string strPath = RealPath(dir.File("sub")) + "/a.wav";
    WriteRampWave(strPath, 44100, 2, 16, 1000);
    const std::vector<uint8_t> before = ReadBytes(strPath);
    const std::vector<uint8_t> done = StopDeletePartWay(strPath, 10, 20);
    std::vector<std::string> journals = Named(app.state.Path(), ".journal");
    ASSERT_EQ(journals.size(), 1u);
    const std::string strJournal = app.state.File(journals[0]);

    const std::vector<uint8_t> other = RampSamples(50, 2, 16, 7);
    CFile holder;
    const std::string strRenamed = RealPath(dir.File("sub")) + "/b.wav";
    if (then == Then::Removed || then == Then::FolderRemoved || then == Then::DiskAway) {
        ASSERT_EQ(unlink(strPath.c_str()), 0);
    }
    if (then == Then::FolderRemoved || then == Then::DiskAway) {
        ASSERT_EQ(rmdir(dir.File("sub").c_str()), 0);
    }
    if (then == Then::DiskAway) {
        // /proc stands for the file system under the mount point.
        ASSERT_EQ(symlink("/proc", dir.File("sub").c_str()), 0);
    }
    if (then == Then::Renamed) {
        ASSERT_EQ(rename(strPath.c_str(), strRenamed.c_str()), 0);
    }
    if (then == Then::Replaced) {
        // Made before the old file goes, so it cannot take the old inode number.
        WriteBytes(strPath + ".new", other);
        ASSERT_EQ(rename((strPath + ".new").c_str(), strPath.c_str()), 0);
    }
    if (then == Then::Held) {
        ASSERT_TRUE(holder.Open(strPath, CFile::modeReadWrite));
    }

    StateSweep::Journals found = StateSweep::RecoverJournals(false);
    const std::string strKept = strJournal + ".kept";
    switch (then) {
    case Then::Stays:
        EXPECT_EQ(found.nCompleted, 1);
        ASSERT_EQ(found.messages.size(), 1u);
        EXPECT_EQ(found.messages[0],
                  Format(Strings::kRecoverCompleted, strPath.c_str(), Strings::kRecoverOpDelete));
        EXPECT_EQ(ParseWave(ReadBytes(strPath)).samples, done);
        EXPECT_FALSE(Exists(strJournal));
        EXPECT_FALSE(Exists(strKept));
        break;
    case Then::Renamed:
        EXPECT_EQ(found.nCompleted, 1);
        ASSERT_EQ(found.messages.size(), 1u);
        EXPECT_EQ(found.messages[0], Format(Strings::kRecoverCompleted, strRenamed.c_str(),
                                            Strings::kRecoverOpDelete));
        EXPECT_EQ(ParseWave(ReadBytes(strRenamed)).samples, done);
        EXPECT_FALSE(Exists(strJournal));
        EXPECT_FALSE(Exists(strKept));
        break;
    case Then::FolderRemoved:
    case Then::DiskAway:
        // The journal may hold the only copy of samples the stopped move overwrote: it stays
        // where the file's open finds it once the folder is back.
        EXPECT_TRUE(found.messages.empty());
        ASSERT_EQ(found.away.size(), 1u);
        EXPECT_EQ(found.away[0], Format(Strings::kRecoverFolderAway, strPath.c_str()));
        EXPECT_TRUE(Exists(strJournal));
        EXPECT_FALSE(Exists(strKept));
        break;
    case Then::Removed:
    case Then::Replaced:
        EXPECT_EQ(found.nSetAside, 1);
        ASSERT_EQ(found.messages.size(), 1u);
        EXPECT_EQ(found.messages[0], Format(then == Then::Replaced ? Strings::kRecoverFileReplaced
                                                                   : Strings::kRecoverFileGone,
                                            strPath.c_str(), strKept.c_str()));
        EXPECT_FALSE(Exists(strJournal));
        EXPECT_TRUE(Exists(strKept));
        if (then == Then::Replaced) {
            EXPECT_EQ(ReadBytes(strPath), other);
        }
        break;
    case Then::Held:
        EXPECT_TRUE(found.messages.empty());
        EXPECT_TRUE(Exists(strJournal));
        EXPECT_EQ(ReadBytes(strPath), before);
        break;
    }
    EXPECT_EQ(found.nFailed, 0);

    // Told once: a second look finds nothing more to do.
    holder.Close();
    if (then == Then::Held)
        StateSweep::RecoverJournals(false);
    EXPECT_TRUE(StateSweep::RecoverJournals(false).messages.empty());
    EXPECT_TRUE(Named(app.state.Path(), ".journal").size()
                == (Exists(strKept) || Exists(strJournal) ? 1u : 0u));
}

INSTANTIATE_TEST_SUITE_P(Files, JournalScanTest, testing::ValuesIn(kJournalCases),
                         [](const testing::TestParamInfo<JournalCase>& c) {
                             return std::string(c.param.pszName);
                         });

class StateSweepTest : public EditTest
{
};

// A message bar that runs a step once, at the first progress of a move.
class SteppingBar : public MessageBar
{
public:
    void SetMessage(const std::string&) override {}
    void SetProgressRange(int) override {}
    void SetProgressPos(int nPos) override
    {
        if (nPos > 0 && step) {
            std::function<void()> run = std::move(step);
            step = nullptr;
            run();
        }
    }
    std::function<void()> step;
};

// An edit that runs holds its journal: even with its file gone from its path part way (the edit
// goes on through its descriptor), a look over the journals, or recover of the path it left,
// leaves that journal alone.
TEST_F(StateSweepTest, JournalOfAnEditThatRunsIsLeftAlone)
{
    SmallBlocks blocks(64, 7);
    ForceTail tail;
    const std::string strPath = RealPath(dir.Path()) + "/a.wav";
    WriteRampWave(strPath, 44100, 2, 16, 1000);
    CKelvoraDoc doc;
    doc.OnOpenDocument(strPath);
    ASSERT_TRUE(doc.OpenWaveFile(strPath));
    doc.m_nLeft = 10;
    doc.m_nRight = 20;
    SteppingBar bar;
    StateSweep::Journals found;
    bool bStepped = false;
    bar.step = [&] {
        bStepped = true;
        EXPECT_EQ(Named(app.state.Path(), ".journal").size(), 1u);
        ASSERT_EQ(unlink(strPath.c_str()), 0);
        found = StateSweep::RecoverJournals(true);
        // recover FILE of the path the file left
        EXPECT_EQ(EditRecovery::KeepAsideForMissing(strPath), "");
    };
    Application::Get().SetMessageBar(&bar);
    doc.OnEditDelete();
    Application::Get().SetMessageBar(&app.bar);
    EXPECT_TRUE(bStepped);
    EXPECT_TRUE(found.messages.empty());
    EXPECT_TRUE(Named(app.state.Path(), ".journal").empty());
    EXPECT_TRUE(Named(app.state.Path(), ".kept").empty());
}

// Each file in the folder, one look at the folder with nNow: which of them stay.
TEST_F(StateSweepTest, SweepAgesCachesAndKeptJournalsAndBoundsTheCaches)
{
    const std::time_t kDay = 24 * 3600, kWeek = 7 * kDay;
    const std::string strCache = StateDir::CachePath();
    ASSERT_FALSE(strCache.empty());
    struct Planted
    {
        const char* pszName;
        bool bCache;      // in the cache folder, else the state folder
        std::time_t nAgo; // modification time, before now
        size_t nBytes;
        bool bGoes;
    };
    const Planted kFiles[] = {
        {"summary-801-10.qsum", true, kDay, 100, false},            // newest: kept
        {"summary-801-11.qsum", true, 2 * kDay, 100, false},        // kept: 200 bytes in all
        {"summary-801-12.qsum", true, 3 * kDay, 100, true},         // past the 250-byte bound
        {"summary-801-13.qsum", true, 9 * kWeek, 10, true},         // unused too long
        {"summary-801-14.qsum.4242.tmp", true, 2 * kDay, 10, true}, // a write a crash stopped
        {"summary-801-15.qsum.4243.tmp", true, 60, 10, false},      // a write that may still run
        {"summary-801-18.qsum", false, kDay, 100, true},            // of the former format
        {"edit-801-16.journal.kept", false, 20 * kWeek, 10, false}, // set aside just now
        {"undo-801-17.history", false, 20 * kWeek, 10, false},      // not the sweep's
        {"QorinClipBoardData.txt", false, 20 * kWeek, 10, false},
    };
    auto path = [&](const Planted& p) {
        return p.bCache ? strCache + "/" + p.pszName : app.state.File(p.pszName);
    };
    for (const Planted& p : kFiles) {
        WriteBytes(path(p), std::vector<uint8_t>(p.nBytes, 1));
        Age(path(p), p.nAgo);
    }
    StateSweep::SweepFiles(std::time(nullptr), 250);
    for (const Planted& p : kFiles)
        EXPECT_EQ(Exists(path(p)), !p.bGoes) << p.pszName;

    // Weeks later the kept journal goes as well; the files that are not the sweep's stay.
    StateSweep::SweepFiles(std::time(nullptr) + 9 * kWeek, 250);
    EXPECT_FALSE(Exists(app.state.File("edit-801-16.journal.kept")));
    EXPECT_TRUE(Exists(app.state.File("undo-801-17.history")));
    EXPECT_TRUE(Exists(app.state.File("QorinClipBoardData.txt")));
}

// A journal that never took its name (its edit was stopped before the file changed) goes once it
// is a minute old; before that, its edit may be writing it.
TEST_F(StateSweepTest, JournalThatNeverTookItsNameGoesOnceItIsAMinuteOld)
{
    const std::string strJournal = app.state.File("edit-801-20.journal.new");
    WriteBytes(strJournal, std::vector<uint8_t>(100, 0));
    EXPECT_TRUE(StateSweep::RecoverJournals(false).messages.empty());
    EXPECT_TRUE(Exists(strJournal));
    Age(strJournal, 120);
    EXPECT_TRUE(StateSweep::RecoverJournals(false).messages.empty());
    EXPECT_FALSE(Exists(strJournal));
}
} // namespace

// What becomes of a file with an undo history before the looks at the state folder.
enum class Becomes
{
    Stays,
    Removed,       // gone from a mounted file system
    FolderRemoved, // its folder gone too, the file system still mounted
    Replaced,      // another file renamed over its path
    Renamed,       // renamed within its folder: still its file
    Returns,       // renamed away, missed by the first look, back for the second, away again
    DiskAway,      // its folder now on another file system (a mount point with its disk away)
    Unmounted,     // on a file system of its own (a tmpfs), unmounted (as root only)
};

struct HistoryCase
{
    const char* pszName;
    Becomes becomes;
    bool bGoesAfterAWeek;
};

const HistoryCase kHistoryCases[] = {
    {"Stays", Becomes::Stays, false},
    {"Removed", Becomes::Removed, true},
    {"FolderRemoved", Becomes::FolderRemoved, true},
    {"Replaced", Becomes::Replaced, true},
    {"Renamed", Becomes::Renamed, false},
    {"Returns", Becomes::Returns, false},
    {"DiskAway", Becomes::DiskAway, false},
    {"Unmounted", Becomes::Unmounted, false},
};

class HistorySweepTest : public testing::TestWithParam<HistoryCase>
{
protected:
    AppRecorder app;
    TempDir dir;
    std::string strMount; // unmounted at the end when the case mounted it
    ~HistorySweepTest() override
    {
        if (!strMount.empty())
            umount2(strMount.c_str(), MNT_DETACH);
    }
};

// The undo history of a file that is not found on its mounted file system goes with its data at
// the first look a week after a look first missed it; a history whose file is found (again), or
// whose file system is not mounted, stays; the file's journal never goes this way.
TEST_P(HistorySweepTest, HistoryOfAFileGoneForAWeekGoes)
{
    const Becomes becomes = GetParam().becomes;
    const std::string strSub = RealPath(dir.Path()) + "/sub";
    ASSERT_EQ(mkdir(strSub.c_str(), 0700), 0);
    if (becomes == Becomes::Unmounted) {
        if (geteuid() != 0 || mount("qorin-test", strSub.c_str(), "tmpfs", 0, "size=4m") != 0)
            GTEST_SKIP() << "no tmpfs mount without root";
        strMount = strSub;
    }
    const std::string strPath = strSub + "/a.wav";
    FileIdentity id;
    {
        auto doc = OpenRamp(strPath, {44100, 2, 16}, 300);
        doc->m_nLeft = 10;
        doc->m_nRight = 50;
        doc->OnEditDelete();
        ASSERT_TRUE(doc->m_undo.CanUndo());
        ASSERT_TRUE(FileIdentity::OfPath(strPath, id));
    }
    const std::string strHistory =
        app.state.File(StateName::For("undo", id.nDev, id.nIno, ".history"));
    const std::string strData = StateName::For("undo", id.nDev, id.nIno, "-");
    const std::string strJournal =
        app.state.File(StateName::For("edit", id.nDev, id.nIno, ".journal"));
    WriteBytes(strJournal, std::vector<uint8_t>(20, 1));
    ASSERT_TRUE(Exists(strHistory));
    ASSERT_EQ(Named(app.state.Path(), strData).size(), 1u);

    const std::string strAway = RealPath(dir.Path()) + "/away.wav";
    switch (becomes) {
    case Becomes::Removed:
        ASSERT_EQ(unlink(strPath.c_str()), 0);
        break;
    case Becomes::FolderRemoved:
    case Becomes::DiskAway:
        ASSERT_EQ(unlink(strPath.c_str()), 0);
        ASSERT_EQ(rmdir(strSub.c_str()), 0);
        // /proc stands for the file system under the mount point.
        if (becomes == Becomes::DiskAway) {
            ASSERT_EQ(symlink("/proc", strSub.c_str()), 0);
        }
        break;
    case Becomes::Replaced:
        WriteBytes(strPath + ".new", RampSamples(50, 2, 16, 7));
        ASSERT_EQ(rename((strPath + ".new").c_str(), strPath.c_str()), 0);
        break;
    case Becomes::Renamed:
        ASSERT_EQ(rename(strPath.c_str(), (strSub + "/b.wav").c_str()), 0);
        break;
    case Becomes::Returns:
        ASSERT_EQ(rename(strPath.c_str(), strAway.c_str()), 0);
        break;
    case Becomes::Unmounted:
        ASSERT_EQ(umount2(strSub.c_str(), 0), 0);
        strMount.clear();
        break;
    case Becomes::Stays:
        break;
    }

    const std::time_t nNow = std::time(nullptr);
    StateSweep::SweepFiles(nNow);
    EXPECT_TRUE(Exists(strHistory));
    if (becomes == Becomes::Returns) {
        ASSERT_EQ(rename(strAway.c_str(), strPath.c_str()), 0);
    }
    StateSweep::SweepFiles(nNow + UndoHistory::kMissingSec - 1);
    EXPECT_TRUE(Exists(strHistory)) << "gone before a week";
    // Missed again just now: the week counts from here.
    if (becomes == Becomes::Returns) {
        ASSERT_EQ(rename(strPath.c_str(), strAway.c_str()), 0);
    }
    StateSweep::SweepFiles(nNow + UndoHistory::kMissingSec);
    const bool bGone = GetParam().bGoesAfterAWeek;
    EXPECT_EQ(Exists(strHistory), !bGone);
    EXPECT_EQ(Named(app.state.Path(), strData).size(), bGone ? 0u : 1u);
    EXPECT_TRUE(Exists(strJournal));
}

INSTANTIATE_TEST_SUITE_P(Files, HistorySweepTest, testing::ValuesIn(kHistoryCases),
                         [](const testing::TestParamInfo<HistoryCase>& c) {
                             return std::string(c.param.pszName);
                         });
