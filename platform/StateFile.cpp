// SPDX-License-Identifier: MIT
#include "platform/StateFile.h"

#include "platform/CFileException.h"
#include "platform/FileFaults.h"

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
int CheckStat(const struct stat& st)
{
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    if (!S_ISREG(st.st_mode))
        return EINVAL;
    if (st.st_uid != geteuid())
        return EPERM;
    if (st.st_nlink == 0)
        return ESTALE; // a replacement was renamed over the name after our open
    if (st.st_nlink != 1)
        return EMLINK;
    return 0;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
} // namespace

namespace StateFile {
int Check(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return errno;
    return CheckStat(st);
}

int Open(const std::string& strPath, int nFlags)
{
    // O_NONBLOCK only for the open itself: a FIFO must not hold it up before it is refused.
    int fd = -1, err = 0;
    for (int nTry = 0; nTry < 100; ++nTry) {
        fd = ::open(strPath.c_str(), nFlags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return -1;
        err = Check(fd);
        if (err != ESTALE)
            break;
        // The file we opened was replaced meanwhile: the name now holds the new one.
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        errno = EMLINK;
        return -1;
    }
    if (err == 0) {
        int fl = fcntl(fd, F_GETFL);
        if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0)
            err = errno;
    }
    if (err != 0) {
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

namespace {
// 0 once fd's bytes are durable, else the errno.
int Flush(int fd)
{
    if (int err = FileFaults::Check(FileFaults::Op::StateSync, fd, 0, 0))
        return err == FileFaults::kNoFlush ? 0 : err;
    return ::fsync(fd) == 0 ? 0 : errno;
}
} // namespace

void SyncFolderOf(const std::string& strPath)
{
    std::string strDir = strPath.substr(0, strPath.rfind('/'));
    int fd = ::open(strDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw CFileException(CFileException::opOpen, strDir, errno);
    int err = Flush(fd);
    ::close(fd);
    if (err != 0)
        throw CFileException(CFileException::opWrite, strDir, err);
}

void SyncFolderBeside(const std::string& strPath, const std::function<void()>& work)
{
    std::exception_ptr folderError;
    std::thread folder([&] {
        try {
            SyncFolderOf(strPath);
        } catch (...) {
            // Carried to the caller's thread, which raises it once both flushes have ended.
            folderError = std::current_exception();
        }
    });
    try {
        work();
    } catch (...) {
        // The folder's flush is waited for before the work's error goes on.
        folder.join();
        throw;
    }
    folder.join();
    if (folderError)
        std::rethrow_exception(folderError);
}

Replacement::Replacement(std::string strPath) : m_strPath(std::move(strPath))
{
    std::vector<char> name(m_strPath.begin(), m_strPath.end());
    for (char c : std::string(".XXXXXX"))
        name.push_back(c);
    name.push_back('\0');
    // mkostemp creates exclusively with mode 0600 and never through a link.
    m_fd = mkostemp(name.data(), O_CLOEXEC);
    if (m_fd < 0)
        throw CFileException(CFileException::opOpen, m_strPath, errno);
    m_strNewPath = name.data();
}

Replacement::~Replacement()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_bCommitted)
        ::unlink(m_strNewPath.c_str());
}

void Replacement::Write(const void* pData, size_t nCount)
{
    const char* p = static_cast<const char*>(pData);
    while (nCount > 0) {
        ssize_t n = ::write(m_fd, p, nCount);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw CFileException(CFileException::opWrite, m_strNewPath, n < 0 ? errno : ENOSPC);
        p += n;
        nCount -= static_cast<size_t>(n);
    }
}

void Replacement::Sync()
{
    if (int err = Flush(m_fd))
        throw CFileException(CFileException::opWrite, m_strNewPath, err);
}

void Replacement::Commit()
{
    // No sync before the rename: after a crash of the system every instance starts with an empty
    // clipboard, so nothing names a file whose bytes did not reach the disk.
    int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        throw CFileException(CFileException::opClose, m_strNewPath, errno);
    // Only what we could have made ourselves is replaced; rename never follows a link, so even a
    // name changed after this look cannot make it write anywhere else.
    struct stat st;
    if (lstat(m_strPath.c_str(), &st) == 0) {
        if (int err = S_ISLNK(st.st_mode) ? ELOOP : CheckStat(st))
            throw CFileException(CFileException::opOpen, m_strPath, err);
    } else if (errno != ENOENT) {
        throw CFileException(CFileException::opOpen, m_strPath, errno);
    }
    if (::rename(m_strNewPath.c_str(), m_strPath.c_str()) != 0)
        throw CFileException(CFileException::opWrite, m_strPath, errno);
    m_bCommitted = true;
}

Lock::Lock(const std::string& strPath)
{
    // A replacement may rename a new file over the path between our open and our lock: the lock
    // counts only once the path still names the locked file.
    for (;;) {
        int fd = Open(strPath, O_RDONLY);
        if (fd < 0) {
            m_nError = errno == ENOENT ? 0 : errno;
            return;
        }
        int err = 0;
        while (flock(fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                err = errno;
                break;
            }
        }
        struct stat byHandle, byPath;
        if (err == 0 && fstat(fd, &byHandle) == 0 && lstat(strPath.c_str(), &byPath) == 0
            && SameFile(byHandle, byPath)) {
            m_fd = fd;
            return;
        }
        ::close(fd);
        if (err != 0) {
            m_nError = err;
            return;
        }
    }
}

Lock::~Lock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}
} // namespace StateFile
