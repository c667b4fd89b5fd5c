// SPDX-License-Identifier: MIT
#include "platform/CFileException.h"
#include "platform/FileFaults.h"
#include "platform/StateFile.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testing_support;

namespace {
struct StateFileTest : ::testing::Test
{
    TempDir dir;
    std::string path = dir.File("state.txt");
    std::string other = dir.File("other.txt");

    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    static ino_t Inode(int fd)
    {
        struct stat st;
        return fstat(fd, &st) == 0 ? st.st_ino : 0;
    }
};

struct OpenCase
{
    const char* pszName;
    int nError; // 0: opened
};

const OpenCase kOpenCases[] = {
    {"plain", 0},     {"link", ELOOP},    {"hardlink", EMLINK},
    {"fifo", EINVAL}, {"folder", EISDIR}, {"foreign", EPERM},
};

struct StateFileOpenTest : StateFileTest, ::testing::WithParamInterface<OpenCase>
{
};
} // namespace

// Only a regular file of this user with one link opens; a FIFO is refused without a wait.
TEST_P(StateFileOpenTest, OpensOnlyAPlainFileOfTheUser)
{
    const OpenCase& c = GetParam();
    WriteBytes(other, {1, 2, 3});
    std::string name = c.pszName;
    if (name == "plain" || name == "foreign")
        WriteBytes(path, {4, 5});
    int nMade = 0;
    if (name == "link")
        nMade = symlink(other.c_str(), path.c_str());
    else if (name == "hardlink")
        nMade = link(other.c_str(), path.c_str());
    else if (name == "fifo")
        nMade = mkfifo(path.c_str(), 0600);
    else if (name == "folder")
        nMade = mkdir(path.c_str(), 0700);
    ASSERT_EQ(nMade, 0);
    if (name == "foreign" && chown(path.c_str(), 65534, 65534) != 0)
        GTEST_SKIP() << "another user's file needs root";
    alarm(20); // a wait on the FIFO fails the test rather than hanging it
    for (int nFlags : {O_RDONLY, O_RDWR}) {
        errno = 0;
        int fd = StateFile::Open(path, nFlags);
        if (c.nError == 0) {
            ASSERT_GE(fd, 0);
            EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
            close(fd);
        } else {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(errno, c.nError);
        }
    }
    alarm(0);
    EXPECT_EQ(ReadBytes(other), (std::vector<uint8_t>{1, 2, 3}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, StateFileOpenTest, ::testing::ValuesIn(kOpenCases),
                         [](const ::testing::TestParamInfo<OpenCase>& c) {
                             return std::string(c.param.pszName);
                         });

// A reader of the old file keeps reading it whole; the name then gives the new one, mode 0600,
// and no second name is left behind.
TEST_F(StateFileTest, ReplacementTakesTheNameOnlyWhenCommitted)
{
    WriteBytes(path, {1, 2, 3});
    int reader = StateFile::Open(path, O_RDONLY);
    ASSERT_GE(reader, 0);
    {
        StateFile::Replacement dropped(path);
        dropped.Write("xyz", 3);
        EXPECT_EQ(Names().size(), 2u);
    }
    EXPECT_EQ(ReadBytes(path), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(Names(), std::vector<std::string>{"state.txt"});
    {
        StateFile::Replacement file(path);
        file.Write("ab", 2);
        file.Write("c", 1);
        file.Commit();
    }
    EXPECT_EQ(ReadBytes(path), (std::vector<uint8_t>{'a', 'b', 'c'}));
    EXPECT_EQ(Names(), std::vector<std::string>{"state.txt"});
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    char old[4] = {};
    EXPECT_EQ(pread(reader, old, 4, 0), 3);
    EXPECT_STREQ(old, "\1\2\3");
    close(reader);
}

// A link or a second name at the path is not replaced: nothing is written anywhere and the
// new file goes.
TEST_F(StateFileTest, ReplacementRefusesWhatItCouldNotHaveMade)
{
    WriteBytes(other, {1, 2, 3});
    for (bool bLink : {true, false}) {
        SCOPED_TRACE(bLink ? "link" : "hardlink");
        ASSERT_EQ(bLink ? symlink(other.c_str(), path.c_str()) : link(other.c_str(), path.c_str()),
                  0);
        StateFile::Replacement file(path);
        file.Write("abc", 3);
        EXPECT_THROW(file.Commit(), CFileException);
        struct stat st;
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_EQ(S_ISLNK(st.st_mode), bLink);
        EXPECT_EQ(ReadBytes(other), (std::vector<uint8_t>{1, 2, 3}));
        ASSERT_EQ(unlink(path.c_str()), 0);
    }
    EXPECT_EQ(Names(), std::vector<std::string>{"other.txt"});
}

// A flush that fails (a disk error) is the file error of the new file or of the folder, never
// taken as done.
TEST_F(StateFileTest, FailedFlushRaises)
{
    FileFaults::Install([](FileFaults::Op op, int, int64_t, int64_t) {
        return op == FileFaults::Op::StateSync ? EIO : 0;
    });
    std::string strRaised;
    {
        StateFile::Replacement file(path);
        file.Write("abc", 3);
        try {
            file.Sync();
        } catch (const CFileException& e) {
            EXPECT_EQ(e.m_nOsError, EIO);
            strRaised = e.m_strFileName;
        }
        EXPECT_EQ(strRaised, file.NewPath());
    }
    strRaised.clear();
    try {
        StateFile::SyncFolderOf(path);
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_nOsError, EIO);
        strRaised = e.m_strFileName;
    }
    FileFaults::Clear();
    EXPECT_EQ(strRaised, dir.Path());
}

// While one holder has the lock nobody else takes it; a file renamed over the path under the lock
// is the one the next holder locks, even one that was already waiting for the old file.
TEST_F(StateFileTest, LockIsExclusiveAndFollowsTheReplacement)
{
    {
        StateFile::Lock none(path);
        EXPECT_EQ(none.Fd(), -1);
        EXPECT_EQ(none.Error(), 0);
    }
    WriteBytes(path, {1});
    auto held = std::make_unique<StateFile::Lock>(path);
    ASSERT_GE(held->Fd(), 0);

    pid_t probe = fork();
    ASSERT_GE(probe, 0);
    if (probe == 0) {
        int fd = open(path.c_str(), O_RDONLY);
        _exit(flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(probe, &status, 0), probe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    pid_t waiter = fork();
    ASSERT_GE(waiter, 0);
    if (waiter == 0) {
        close(held->Fd()); // the parent's lock, shared by the inherited descriptor
        StateFile::Lock lock(path);
        ino_t ino = Inode(lock.Fd());
        _exit(write(pipefd[1], &ino, sizeof ino) == sizeof ino ? 0 : 1);
    }
    StateFile::Replacement file(path);
    file.Write("n", 1);
    file.Commit();
    int now = StateFile::Open(path, O_RDONLY);
    ino_t newIno = Inode(now);
    close(now);
    held.reset();
    ino_t got = 0;
    EXPECT_EQ(read(pipefd[0], &got, sizeof got), ssize_t(sizeof got));
    ASSERT_EQ(waitpid(waiter, &status, 0), waiter);
    EXPECT_EQ(got, newIno);
    close(pipefd[0]);
    close(pipefd[1]);

    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(symlink(other.c_str(), path.c_str()), 0);
    StateFile::Lock refused(path);
    EXPECT_EQ(refused.Fd(), -1);
    EXPECT_EQ(refused.Error(), ELOOP);
}
