// SPDX-License-Identifier: MIT
#include "document/CKelvoraDoc.h"
#include "platform/FileFaults.h"
#include "platform/Format.h"
#include "res/Strings.h"
#include "tests/support/RunTool.h"
#include "tests/support/StoppedEdit.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WaveContent.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

using namespace testing_support;

namespace {
// What is in the state folder when `qorin-edit recover` runs without FILE.
struct RecoverCase
{
    const char* pszName;
    bool bStopped; // a delete of a.wav stopped part way
    bool bGone;    // a.wav removed since
    bool bDamaged; // its journal cut short since
    int nStatus;
};

const RecoverCase kRecoverCases[] = {
    {"NoJournal", false, false, false, 0},
    {"FileThere", true, false, false, 0},
    {"FileGone", true, true, false, 1},
    {"JournalDamaged", true, false, true, 1},
};

class RecoverToolTest : public testing::Test
{
protected:
    AppRecorder app; // the state folder, which the tool finds through the environment
    TempDir dir;
    void SetUp() override
    {
        if (ToolPath().empty())
            GTEST_SKIP() << "QORIN_BIN does not hold qorin-edit";
    }
    std::string Journal(const std::string& strPart) const
    {
        for (const auto& entry : std::filesystem::directory_iterator(app.state.Path())) {
            if (entry.path().string().find(strPart) != std::string::npos)
                return entry.path().string();
        }
        return {};
    }
    std::string KeptJournal() const
    {
        for (const auto& entry : std::filesystem::directory_iterator(app.state.Path())) {
            if (entry.path().string().find(".journal.kept") != std::string::npos)
                return entry.path().string();
        }
        return {};
    }
};

class RecoverAllTest : public RecoverToolTest, public testing::WithParamInterface<RecoverCase>
{
};

TEST_P(RecoverAllTest, RecoverWithoutFileLooksAtEveryJournal)
{
    const RecoverCase& c = GetParam();
    char sz[PATH_MAX];
    ASSERT_TRUE(realpath(dir.Path().c_str(), sz));
    const std::string strPath = std::string(sz) + "/a.wav";
    WriteRampWave(strPath, 44100, 2, 16, 1000);
    std::vector<uint8_t> done =
        c.bStopped ? StopDeletePartWay(strPath, 10, 20) : ParseWave(ReadBytes(strPath)).samples;
    if (c.bGone) {
        ASSERT_EQ(unlink(strPath.c_str()), 0);
    }
    const std::string strJournal = Journal(".journal");
    const std::vector<uint8_t> half = ReadBytes(strPath);
    if (c.bDamaged) {
        ASSERT_EQ(truncate(strJournal.c_str(), 100), 0);
    }
    ToolResult r = RunTool({"recover"});
    EXPECT_EQ(r.nStatus, c.nStatus) << r.strErr;
    std::string strLine = r.strOut.substr(0, r.strOut.find('\n'));
    if (!c.bStopped)
        EXPECT_EQ(strLine, Format(Strings::kRecoverNothing, app.state.Path().c_str()));
    else if (c.bDamaged)
        EXPECT_EQ(strLine, Format(Strings::kRecoverUnreadableJournal, strJournal.c_str(),
                                  KeptJournal().c_str()));
    else if (!c.bGone)
        EXPECT_EQ(strLine,
                  Format(Strings::kRecoverCompleted, strPath.c_str(), Strings::kRecoverOpDelete));
    else
        EXPECT_EQ(strLine,
                  Format(Strings::kRecoverFileGone, strPath.c_str(), KeptJournal().c_str()));
    if (c.bDamaged) {
        EXPECT_EQ(ReadBytes(strPath), half);
    } else if (!c.bGone) {
        EXPECT_EQ(ParseWave(ReadBytes(strPath)).samples, done);
    }
    // Every journal is dealt with once: the next run finds none.
    ToolResult again = RunTool({"recover"});
    EXPECT_EQ(again.nStatus, 0);
    EXPECT_EQ(again.strOut, Format(Strings::kRecoverNothing, app.state.Path().c_str()) + "\n");
}

// recover FILE of a file whose journal does not read back: kept aside, said, status 1; the file
// is left as it is.
TEST_F(RecoverToolTest, RecoverFileKeepsAnUnreadableJournalAside)
{
    char sz[PATH_MAX];
    ASSERT_TRUE(realpath(dir.Path().c_str(), sz));
    const std::string strPath = std::string(sz) + "/a.wav";
    WriteRampWave(strPath, 44100, 2, 16, 1000);
    StopDeletePartWay(strPath, 10, 20);
    const std::vector<uint8_t> half = ReadBytes(strPath);
    ASSERT_EQ(truncate(Journal(".journal").c_str(), 4096), 0);
    ToolResult r = RunTool({"recover", strPath});
    EXPECT_EQ(r.nStatus, 1) << r.strErr;
    EXPECT_EQ(r.strOut,
              Format(Strings::kRecoverUnreadable, strPath.c_str(), KeptJournal().c_str()) + "\n");
    EXPECT_EQ(ReadBytes(strPath), half);
}

INSTANTIATE_TEST_SUITE_P(States, RecoverAllTest, testing::ValuesIn(kRecoverCases),
                         [](const testing::TestParamInfo<RecoverCase>& i) {
                             return std::string(i.param.pszName);
                         });
} // namespace

namespace {
// A delete near the start (the head moves up) killed at each of its writes in turn, in a child:
// info then tells of the unfinished edit, or shows the file as before or after it, and never
// calls the file damaged, whatever state its header is in (status 0, nothing changed).
TEST(InfoOfStoppedEditTest, InfoTellsOfAnEditStoppedAtAnyWrite)
{
    if (ToolPath().empty())
        GTEST_SKIP() << "QORIN_BIN does not hold qorin-edit";
    AppRecorder app;
    TempDir dir;
    const std::string strPath = dir.File("a.wav");
    auto deleteDiesAt = [&](int nAt) { // -1: runs to its end; the writes it made
        int nWrites = 0;
        FileFaults::Install([&](FileFaults::Op op, int, int64_t, int64_t) {
            if (op == FileFaults::Op::Write && nWrites++ == nAt)
                _exit(0);
            return 0;
        });
        CKelvoraDoc doc;
        doc.OnOpenDocument(strPath);
        if (doc.OpenWaveFile(strPath)) {
            doc.m_nLeft = 10;
            doc.m_nRight = 1100;
            doc.OnEditDelete();
        }
        FileFaults::Clear();
        return nWrites;
    };
    WriteRampWave(strPath, 44100, 2, 16, 3000);
    const int nWrites = deleteDiesAt(-1);
    ASSERT_GT(ParseWave(ReadBytes(strPath)).nPadding, 0) << "the head moved";
    int nInterrupted = 0;
    for (int nAt = 0; nAt < nWrites; ++nAt) {
        SCOPED_TRACE("killed at write " + std::to_string(nAt));
        WriteRampWave(strPath, 44100, 2, 16, 3000);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            deleteDiesAt(nAt);
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        const std::vector<uint8_t> before = ReadBytes(strPath);
        ToolResult r = RunTool({"info", strPath});
        EXPECT_EQ(r.nStatus, 0) << r.strErr;
        EXPECT_EQ(ReadBytes(strPath), before);
        nInterrupted += r.strOut.find("\ninterrupted: delete") != std::string::npos;
        ASSERT_EQ(RunTool({"recover", strPath}).nStatus, 0);
    }
    EXPECT_GT(nInterrupted, 0);
}
} // namespace
