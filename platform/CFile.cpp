#include "platform/CFile.h"

#include "platform/CFileException.h"
#include "platform/FileFaults.h"
#include "platform/StateFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::string AbsolutePath(const std::string& strPath)
{
    char resolved[PATH_MAX];
    if (realpath(strPath.c_str(), resolved))
        return resolved;
    if (!strPath.empty() && strPath[0] == '/')
        return strPath;
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd))
        return std::string(cwd) + "/" + strPath;
    return strPath;
}

void Raise(CFileException::Operation op, const std::string& strPath, int nError)
{
    throw CFileException(op, strPath, nError);
}
} // namespace

CFile::CFile() = default;

CFile::~CFile()
{
    if (m_bCloseOnDelete && m_hFile >= 0)
        ::close(m_hFile);
}

bool CFile::Open(const std::string& strPath, unsigned nOpenFlags)
{
    m_nOpenError = 0;
    if (m_hFile >= 0 || strPath.empty()) {
        m_nOpenError = m_hFile >= 0 ? EBUSY : ENOENT;
        return false;
    }
    int flags = O_CLOEXEC;
    if (nOpenFlags & modeReadWrite)
        flags |= O_RDWR;
    else if (nOpenFlags & modeWrite)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    // Never O_TRUNC here: the lock must be ours before a single byte of the file changes.
    if (nOpenFlags & modeCreate)
        flags |= O_CREAT;

    // O_NONBLOCK only so that a FIFO cannot hang the open; it is refused below as no file.
    bool bStateFile = (nOpenFlags & modeStateFile) != 0;
    if (bStateFile)
        flags |= O_NOFOLLOW;
    int fd = ::open(strPath.c_str(), flags | O_NONBLOCK, bStateFile ? 0600 : 0644);
    if (fd < 0) {
        m_nOpenError = errno;
        return false;
    }
    struct stat st;
    int err = 0;
    if (fstat(fd, &st) != 0)
        err = errno;
    else if (!S_ISREG(st.st_mode))
        err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    else if (int nRefused = bStateFile ? StateFile::Check(fd) : 0)
        err = nRefused;
    else if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        err = errno;
    // An empty file needs no cut (looked at again now that the lock is ours), and on ext4 a cut
    // to 0 makes the close flush the whole file to disk.
    else if ((nOpenFlags & modeCreate) && (fstat(fd, &st) != 0 || st.st_size > 0)
             && ftruncate(fd, 0) != 0)
        err = errno;
    else if (int fl = fcntl(fd, F_GETFL); fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0)
        err = errno;
    if (err != 0) {
        ::close(fd);
        m_nOpenError = err;
        return false;
    }
    m_hFile = fd;
    m_bCloseOnDelete = true;
    m_strFilePath = AbsolutePath(strPath);
    return true;
}

void CFile::AttachDescriptor(int fd)
{
    m_hFile = fd;
    m_bCloseOnDelete = false;
    m_strFilePath.clear();
}

int CFile::Read(void* pBuf, int nCount, int64_t nPos)
{
    if (nCount <= 0)
        return 0;
    if (nPos < 0)
        Raise(CFileException::opSeek, m_strFilePath, EINVAL);
    if (int err = FileFaults::Check(FileFaults::Op::Read, m_hFile, nPos, nCount))
        Raise(CFileException::opRead, m_strFilePath, err);
    char* p = static_cast<char*>(pBuf);
    int nDone = 0;
    while (nDone < nCount) {
        ssize_t n = ::pread(m_hFile, p + nDone, nCount - nDone, nPos + nDone);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Raise(CFileException::opRead, m_strFilePath, errno);
        }
        if (n == 0)
            break;
        nDone += static_cast<int>(n);
    }
    return nDone;
}

void CFile::Write(const void* pBuf, int nCount, int64_t nPos)
{
    if (nCount <= 0)
        return;
    if (nPos < 0)
        Raise(CFileException::opSeek, m_strFilePath, EINVAL);
    if (int err = FileFaults::Check(FileFaults::Op::Write, m_hFile, nPos, nCount))
        Raise(CFileException::opWrite, m_strFilePath, err);
    const char* p = static_cast<const char*>(pBuf);
    int nDone = 0;
    while (nDone < nCount) {
        ssize_t n = ::pwrite(m_hFile, p + nDone, nCount - nDone, nPos + nDone);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Raise(CFileException::opWrite, m_strFilePath, errno);
        }
        if (n == 0)
            Raise(CFileException::opWrite, m_strFilePath, ENOSPC);
        nDone += static_cast<int>(n);
    }
}

int64_t CFile::GetLength() const
{
    if (int err = FileFaults::Check(FileFaults::Op::Length, m_hFile, 0, 0))
        Raise(CFileException::opLength, m_strFilePath, err);
    struct stat st;
    if (m_hFile < 0 || fstat(m_hFile, &st) != 0)
        Raise(CFileException::opLength, m_strFilePath, m_hFile < 0 ? EBADF : errno);
    return st.st_size;
}

void CFile::SetLength(int64_t nNewLength)
{
    if (int err = FileFaults::Check(FileFaults::Op::SetLength, m_hFile, nNewLength, 0))
        Raise(CFileException::opSetLength, m_strFilePath, err);
    if (nNewLength < 0 || ftruncate(m_hFile, nNewLength) != 0)
        Raise(CFileException::opSetLength, m_strFilePath, nNewLength < 0 ? EINVAL : errno);
}

void CFile::Allocate(int64_t nLength)
{
    int64_t nOld = GetLength();
    if (nLength <= nOld)
        return;
    if (int err = FileFaults::Check(FileFaults::Op::Allocate, m_hFile, nOld, nLength - nOld))
        Raise(CFileException::opAllocate, m_strFilePath, err);
    // Reserve the blocks without changing the size, so the header and the data length stay as
    // they are until the edit really writes there. File systems that cannot reserve are left to
    // fail at the write itself.
    if (::fallocate(m_hFile, FALLOC_FL_KEEP_SIZE, nOld, nLength - nOld) != 0) {
        int err = errno;
        if (err == EOPNOTSUPP || err == ENOSYS)
            return;
        Raise(CFileException::opAllocate, m_strFilePath, err);
    }
}

void CFile::AdviseWillNeed(int64_t nPos, int64_t nLength) const
{
    if (m_hFile >= 0 && nLength > 0)
        posix_fadvise(m_hFile, nPos, nLength, POSIX_FADV_WILLNEED);
}

void CFile::Close()
{
    if (m_hFile >= 0 && m_bCloseOnDelete) {
        if (::close(m_hFile) != 0) {
            int err = errno;
            m_hFile = hFileNull;
            Raise(CFileException::opClose, m_strFilePath, err);
        }
    }
    m_hFile = hFileNull;
    m_bCloseOnDelete = false;
}
