// SPDX-License-Identifier: MIT
#include "platform/CFile.h"
#include "platform/FileFaults.h"
#include "tests/support/FileSystems.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <numeric>
#include <sys/stat.h>

using namespace testing_support;

namespace {
using Bytes = std::vector<uint8_t>;

// Every byte differs from its neighbours' blocks, so a shifted block shows.
Bytes Pattern(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(i * 7 + i / 4096);
    return b;
}

int64_t AllocatedBytes(const std::string& strPath)
{
    struct stat st;
    return stat(strPath.c_str(), &st) == 0 ? int64_t(st.st_blocks) * 512 : -1;
}

enum class Ext
{
    Collapse,
    Insert,
    Punch
};
} // namespace

// On every file system the test reaches: the operation gives exactly the bytes it promises, or
// refuses and leaves the file as it was.
TEST(Extents, EachOperationGivesItsBytesOrRefusesUntouched)
{
    std::string strNames;
    for (const FileSystemRoot& root : FileSystemRoots())
        strNames += root.strName + " ";
    ::testing::Test::RecordProperty("file_systems", strNames);
    for (const FileSystemRoot& root : FileSystemRoots()) {
        TempDir dir(root.strPath);
        std::string path = dir.File("e.bin");
        CFile probe;
        WriteBytes(path, {0});
        ASSERT_TRUE(probe.Open(path, CFile::modeReadWrite));
        const int64_t B = probe.GetBlockSize();
        probe.Close();
        const Bytes before = Pattern(static_cast<size_t>(6 * B + 100));

        for (Ext op : {Ext::Collapse, Ext::Insert, Ext::Punch}) {
            SCOPED_TRACE(root.strName + " op " + std::to_string(static_cast<int>(op)));
            WriteBytes(path, before);
            CFile f;
            ASSERT_TRUE(f.Open(path, CFile::modeReadWrite));
            Bytes expect = before;
            bool bDone = false;
            auto at = expect.begin() + B;
            switch (op) {
            case Ext::Collapse:
                bDone = f.CollapseRange(B, 2 * B);
                expect.erase(at, at + 2 * B);
                break;
            case Ext::Insert:
                bDone = f.InsertRange(B, 2 * B);
                expect.insert(at, static_cast<size_t>(2 * B), 0);
                break;
            case Ext::Punch:
                bDone = f.PunchHole(B, 2 * B);
                std::fill(at, at + 2 * B, 0);
                break;
            }
            f.Close();
            EXPECT_EQ(ReadBytes(path), bDone ? expect : before);
            if (op == Ext::Punch ? root.bPunch : root.bShifts) {
                EXPECT_TRUE(bDone) << "ext4 and XFS offer all three, tmpfs and btrfs punch";
            }
        }
    }
}

TEST(Extents, PunchedBlocksGoBackToTheFileSystem)
{
    for (const FileSystemRoot& root : FileSystemRoots()) {
        SCOPED_TRACE(root.strName);
        TempDir dir(root.strPath);
        std::string path = dir.File("p.bin");
        WriteBytes(path, Pattern(1 << 20));
        CFile f;
        ASSERT_TRUE(f.Open(path, CFile::modeReadWrite));
        int64_t nBefore = AllocatedBytes(path);
        ASSERT_TRUE(f.PunchHole(0, 512 * 1024));
        EXPECT_LE(AllocatedBytes(path), nBefore - 512 * 1024);
        EXPECT_EQ(f.GetLength(), 1 << 20);
    }
}

// The probe asks the file system without touching the file: not its bytes, its blocks, its
// length, nor its times (the undo history and the overview's cache key on them); and it says what
// a punch then does.
TEST(Extents, PunchProbeAnswersWithoutChangingTheFile)
{
    for (const FileSystemRoot& root : FileSystemRoots()) {
        SCOPED_TRACE(root.strName);
        TempDir dir(root.strPath);
        std::string path = dir.File("q.bin");
        const Bytes before = Pattern(3 * 4096 + 100);
        WriteBytes(path, before);
        // An old modification time, so that any update shows whatever the clock's grain.
        const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
        struct stat st0, st1;
        ASSERT_EQ(stat(path.c_str(), &st0), 0);
        CFile f;
        ASSERT_TRUE(f.Open(path, CFile::modeReadWrite));
        const bool bPunches = f.CanPunch();
        ASSERT_EQ(stat(path.c_str(), &st1), 0);
        EXPECT_EQ(st1.st_mtim.tv_sec, st0.st_mtim.tv_sec);
        EXPECT_EQ(st1.st_mtim.tv_nsec, st0.st_mtim.tv_nsec);
        EXPECT_EQ(st1.st_ctim.tv_sec, st0.st_ctim.tv_sec);
        EXPECT_EQ(st1.st_ctim.tv_nsec, st0.st_ctim.tv_nsec);
        EXPECT_EQ(st1.st_size, st0.st_size);
        EXPECT_EQ(st1.st_blocks, st0.st_blocks);
        EXPECT_EQ(ReadBytes(path), before);
        if (root.bPunch) {
            EXPECT_TRUE(bPunches);
        }
        const int64_t B = f.GetBlockSize();
        EXPECT_EQ(f.PunchHole(B, B), bPunches);
    }
}

// The answer is the open file's: a refusal for one file (the fault layer's, as a file system
// without punching gives it) leaves another's answer alone, and holds until the file is opened
// again.
TEST(Extents, PunchProbeIsAskedPerOpenFile)
{
    TempDir dir;
    WriteBytes(dir.File("a.bin"), Pattern(4096));
    WriteBytes(dir.File("b.bin"), Pattern(4096));
    CFile a, b;
    ASSERT_TRUE(a.Open(dir.File("a.bin"), CFile::modeReadWrite));
    ASSERT_TRUE(b.Open(dir.File("b.bin"), CFile::modeReadWrite));
    const int fd = a.GetHandle();
    FileFaults::Install([fd](FileFaults::Op op, int nFd, int64_t, int64_t) {
        return op == FileFaults::Op::Punch && nFd == fd ? EOPNOTSUPP : 0;
    });
    EXPECT_FALSE(a.CanPunch());
    const bool bPunches = b.CanPunch();
    FileFaults::Clear();
    EXPECT_FALSE(a.CanPunch()) << "kept for the open file";
    EXPECT_EQ(b.CanPunch(), bPunches);
    a.Close();
    ASSERT_TRUE(a.Open(dir.File("a.bin"), CFile::modeReadWrite));
    EXPECT_EQ(a.CanPunch(), bPunches);
}

TEST(Extents, RefusedByTheFaultLayerChangesNothing)
{
    TempDir dir;
    std::string path = dir.File("r.bin");
    const Bytes before = Pattern(5 * 4096);
    WriteBytes(path, before);
    CFile f;
    ASSERT_TRUE(f.Open(path, CFile::modeReadWrite));
    const int64_t B = f.GetBlockSize();
    for (int err : {EOPNOTSUPP, EINVAL}) {
        FileFaults::Install([&](FileFaults::Op op, int, int64_t, int64_t) {
            return op == FileFaults::Op::Read || op == FileFaults::Op::Write
                           || op == FileFaults::Op::Length
                       ? 0
                       : err;
        });
        EXPECT_FALSE(f.CollapseRange(B, B));
        EXPECT_FALSE(f.InsertRange(B, B));
        EXPECT_FALSE(f.PunchHole(B, B));
        CFile copy;
        ASSERT_TRUE(copy.Open(dir.File("c.bin"), CFile::modeCreate | CFile::modeReadWrite));
        EXPECT_EQ(copy.CopyRangeFrom(f, 0, 0, 4096), 0);
        FileFaults::Clear();
    }
    EXPECT_EQ(ReadBytes(path), before);
}

// The kernel copy gives the same bytes as reading and writing, into any offset of the target,
// and reports a short source.
TEST(Extents, KernelCopyGivesTheSourceBytes)
{
    for (const FileSystemRoot& root : FileSystemRoots()) {
        SCOPED_TRACE(root.strName);
        TempDir dir(root.strPath);
        const Bytes src = Pattern(3 * 4096 + 77);
        WriteBytes(dir.File("s.bin"), src);
        CFile in, out;
        ASSERT_TRUE(in.Open(dir.File("s.bin"), CFile::modeRead));
        ASSERT_TRUE(out.Open(dir.File("t.bin"), CFile::modeCreate | CFile::modeReadWrite));
        out.Write("HEADER", 6, 0);
        EXPECT_EQ(out.CopyRangeFrom(in, 13, 6, 2 * 4096), 2 * 4096);
        EXPECT_EQ(out.CopyRangeFrom(in, int64_t(src.size()) - 10, 6 + 2 * 4096, 100), 10);
        out.Close();
        Bytes expect{'H', 'E', 'A', 'D', 'E', 'R'};
        expect.insert(expect.end(), src.begin() + 13, src.begin() + 13 + 2 * 4096);
        expect.insert(expect.end(), src.end() - 10, src.end());
        EXPECT_EQ(ReadBytes(dir.File("t.bin")), expect);
    }
}
