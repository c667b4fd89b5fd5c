// SPDX-License-Identifier: MIT
#include "platform/CFile.h"
#include "platform/CFileException.h"
#include "platform/FileFaults.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testing_support;

namespace {
struct FileTest : ::testing::Test
{
    TempDir dir;
    std::string path = dir.File("held.wav");
    const std::vector<uint8_t> content{1, 2, 3, 4, 5, 6, 7, 8};
    void SetUp() override { WriteBytes(path, content); }
    ~FileTest() override { FileFaults::Clear(); }
};
} // namespace

TEST_F(FileTest, HeldFileCannotBeOpenedAgainInAnyMode)
{
    for (unsigned nHeld : {0x0000u, 0x0002u}) {
        CFile held;
        ASSERT_TRUE(held.Open(path, nHeld));
        // A look past the lock is for reading only: asked with a writing mode it is refused.
        for (unsigned nMode : {0x0000u, 0x0002u, 0x1002u, 0x0102u, 0x1102u}) {
            SCOPED_TRACE(testing::Message() << std::hex << nHeld << " then " << nMode);
            CFile second;
            EXPECT_FALSE(second.Open(path, nMode));
            EXPECT_EQ(second.GetOpenError(), EWOULDBLOCK);
            EXPECT_FALSE(second.IsOpen());
        }
        // Create-or-truncate of the held file left it intact.
        EXPECT_EQ(ReadBytes(path), content);
    }
    CFile again;
    EXPECT_TRUE(again.Open(path, 0x1002)); // free once the holder is gone
    EXPECT_EQ(again.GetLength(), 0);
}

TEST_F(FileTest, ReadHeldOpensAHeldFileReadOnlyWithoutItsLock)
{
    {
        CFile free;
        ASSERT_TRUE(free.Open(path, CFile::modeRead | CFile::modeReadHeld));
        EXPECT_FALSE(free.IsHeldElsewhere());
        CFile second; // a free file is locked as by any open
        EXPECT_FALSE(second.Open(path, CFile::modeRead));
    }
    CFile held;
    ASSERT_TRUE(held.Open(path, CFile::modeReadWrite));
    CFile look;
    ASSERT_TRUE(look.Open(path, CFile::modeRead | CFile::modeReadHeld));
    EXPECT_TRUE(look.IsHeldElsewhere());
    std::vector<uint8_t> got(content.size());
    EXPECT_EQ(look.Read(got.data(), static_cast<int>(got.size()), 0), 8);
    EXPECT_EQ(got, content);
    EXPECT_THROW(look.Write(got.data(), 1, 0), CFileException);
    EXPECT_EQ(ReadBytes(path), content);
}

TEST_F(FileTest, HeldFileCannotBeOpenedFromAnotherProcess)
{
    CFile held;
    ASSERT_TRUE(held.Open(path, 0x0002));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        CFile other;
        _exit(other.Open(path, 0x1002) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadBytes(path), content);
}

TEST_F(FileTest, OpenFailuresReturnFalseWithTheReason)
{
    struct Case
    {
        std::string strPath;
        unsigned nMode;
        int nError;
    };
    const Case cases[] = {
        {dir.File("missing.wav"), 0x0000, ENOENT},
        {dir.File("missing.wav"), 0x0002, ENOENT},
        {dir.File("no/such/folder.wav"), 0x1002, ENOENT},
        {dir.Path(), 0x0000, EISDIR},
        {"", 0x0000, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strPath);
        CFile f;
        EXPECT_FALSE(f.Open(c.strPath, c.nMode));
        EXPECT_EQ(f.GetOpenError(), c.nError);
    }
    EXPECT_FALSE(std::ifstream(dir.File("missing.wav")).good());
}

TEST_F(FileTest, CreateTruncatesAndPathIsAbsolute)
{
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    CFile f;
    bool bOpen = f.Open("held.wav", 0x1002);
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_TRUE(bOpen);
    EXPECT_EQ(f.GetLength(), 0);
    char resolved[4096];
    ASSERT_NE(realpath(path.c_str(), resolved), nullptr);
    EXPECT_EQ(f.GetFilePath(), resolved);
}

TEST_F(FileTest, PositionalTransfersAndLength)
{
    CFile f;
    ASSERT_TRUE(f.Open(path, 0x0002));
    uint8_t buf[16] = {};
    EXPECT_EQ(f.Read(buf, 16, 6), 2);
    EXPECT_EQ(buf[0], 7);
    EXPECT_EQ(f.Read(buf, 4, 100), 0);
    const uint8_t w[3] = {9, 9, 9};
    f.Write(w, 3, 10); // past the end: a hole of zeros
    EXPECT_EQ(f.GetLength(), 13);
    EXPECT_EQ(ReadBytes(path), std::vector<uint8_t>({1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 9, 9, 9}));
    f.SetLength(4);
    EXPECT_EQ(ReadBytes(path), std::vector<uint8_t>({1, 2, 3, 4}));
}

TEST_F(FileTest, AttachedDescriptorIsNeverClosed)
{
    CFile owner;
    ASSERT_TRUE(owner.Open(path, 0x0002));
    {
        CFile borrowed;
        borrowed.AttachDescriptor(owner.GetHandle());
        EXPECT_TRUE(borrowed.GetFilePath().empty());
        borrowed.Close();
    }
    uint8_t b;
    EXPECT_EQ(owner.Read(&b, 1, 0), 1);
}

TEST_F(FileTest, EveryFailedTransferRaisesTheFileError)
{
    CFile f;
    ASSERT_TRUE(f.Open(path, 0x0002));
    struct Case
    {
        FileFaults::Op op;
        int nError;
        CFileException::Operation expect;
    };
    const Case cases[] = {
        {FileFaults::Op::Read, EIO, CFileException::opRead},
        {FileFaults::Op::Write, ENOSPC, CFileException::opWrite},
        {FileFaults::Op::SetLength, EFBIG, CFileException::opSetLength},
        {FileFaults::Op::Allocate, ENOSPC, CFileException::opAllocate},
        {FileFaults::Op::Length, EIO, CFileException::opLength},
        {FileFaults::Op::Collapse, EIO, CFileException::opAllocate},
        {FileFaults::Op::Insert, ENOSPC, CFileException::opAllocate},
        {FileFaults::Op::Punch, EIO, CFileException::opAllocate},
        {FileFaults::Op::CopyRange, ENOSPC, CFileException::opWrite},
        {FileFaults::Op::Sync, EIO, CFileException::opWrite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.op));
        FileFaults::Install([&](FileFaults::Op op, int fd, int64_t, int64_t) {
            return op == c.op && fd == f.GetHandle() ? c.nError : 0;
        });
        uint8_t b[4] = {};
        try {
            switch (c.op) {
            case FileFaults::Op::Read:
                f.Read(b, 4, 0);
                break;
            case FileFaults::Op::Write:
                f.Write(b, 4, 0);
                break;
            case FileFaults::Op::SetLength:
                f.SetLength(100);
                break;
            case FileFaults::Op::Length:
                f.GetLength();
                break;
            case FileFaults::Op::Allocate:
                f.Allocate(1 << 20);
                break;
            case FileFaults::Op::Collapse:
                f.CollapseRange(4096, 4096);
                break;
            case FileFaults::Op::Insert:
                f.InsertRange(0, 4096);
                break;
            case FileFaults::Op::Punch:
                f.PunchHole(0, 4096);
                break;
            case FileFaults::Op::CopyRange:
                f.CopyRangeFrom(f, 0, 4, 4);
                break;
            case FileFaults::Op::Sync:
            case FileFaults::Op::Synced: // a notice: its answer is not used
                f.Sync();
                break;
            case FileFaults::Op::StateSync: // not a CFile's (StateFile_test)
                break;
            }
            ADD_FAILURE() << "nothing raised";
        } catch (const CFileException& e) {
            EXPECT_EQ(e.m_op, c.expect);
            EXPECT_EQ(e.m_nOsError, c.nError);
            EXPECT_EQ(e.m_strFileName, f.GetFilePath());
            EXPECT_NE(e.Describe().find(f.GetFilePath()), std::string::npos);
        }
        FileFaults::Clear();
    }
    EXPECT_EQ(ReadBytes(path), content);
}

// A file system whose truncate returns without changing the length (vfat through FUSE, when
// shrinking): the length is checked after every change.
TEST_F(FileTest, LengthChangeThatDoesNothingRaises)
{
    CFile f;
    ASSERT_TRUE(f.Open(path, 0x0002));
    const int64_t nLength = f.GetLength();
    FileFaults::Install([](FileFaults::Op op, int, int64_t, int64_t) {
        return op == FileFaults::Op::SetLength ? FileFaults::kIgnored : 0;
    });
    for (int64_t nTo : {int64_t(2), nLength + 100}) {
        try {
            f.SetLength(nTo);
            ADD_FAILURE() << "nothing raised for " << nTo;
        } catch (const CFileException& e) {
            EXPECT_EQ(e.m_op, CFileException::opSetLength);
        }
    }
    FileFaults::Clear();
    EXPECT_EQ(ReadBytes(path), content);
}

TEST_F(FileTest, RealOsErrorsRaiseToo)
{
    CFile f;
    ASSERT_TRUE(f.Open(path, 0x0000)); // read only
    uint8_t b[2] = {};
    EXPECT_THROW(f.Write(b, 2, 0), CFileException);
    EXPECT_THROW(f.SetLength(2), CFileException);
    EXPECT_THROW(f.Read(b, 2, -1), CFileException);
    CFile closed;
    EXPECT_THROW(closed.GetLength(), CFileException);
}
