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

// What a file system answers when it does not offer an extent operation or a kernel copy, or not
// for this range: the caller falls back rather than failing the edit.
bool IsRefusal(int err)
{
    return err == EOPNOTSUPP || err == ENOTSUP || err == ENOSYS || err == EINVAL || err == EXDEV
           || err == ENOTTY;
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
    m_bHeldElsewhere = false;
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
    // A held file is only ever read past its lock, never written.
    auto readHeld = [&](int e) {
        m_bHeldElsewhere = (e == EWOULDBLOCK || e == EAGAIN) && (nOpenFlags & modeReadHeld)
                           && (nOpenFlags & (modeWrite | modeReadWrite | modeCreate)) == 0;
        return m_bHeldElsewhere;
    };
    struct stat st;
    int err = 0;
    if (fstat(fd, &st) != 0)
        err = errno;
    else if (!S_ISREG(st.st_mode))
        err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    else if (int nRefused = bStateFile ? StateFile::Check(fd) : 0)
        err = nRefused;
    else if (flock(fd, LOCK_EX | LOCK_NB) != 0 && !readHeld(errno))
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

namespace {
bool Fallocate(int fd, FileFaults::Op op, int nMode, int64_t nPos, int64_t nBytes,
               const std::string& strPath)
{
    if (nBytes <= 0)
        return true;
    int err = FileFaults::Check(op, fd, nPos, nBytes);
    if (err == 0 && ::fallocate(fd, nMode, nPos, nBytes) != 0)
        err = errno;
    if (err == 0)
        return true;
    if (IsRefusal(err))
        return false;
    Raise(CFileException::opAllocate, strPath, err);
    return false;
}
} // namespace

bool CFile::CollapseRange(int64_t nPos, int64_t nBytes)
{
    return Fallocate(m_hFile, FileFaults::Op::Collapse, FALLOC_FL_COLLAPSE_RANGE, nPos, nBytes,
                     m_strFilePath);
}

bool CFile::InsertRange(int64_t nPos, int64_t nBytes)
{
    return Fallocate(m_hFile, FileFaults::Op::Insert, FALLOC_FL_INSERT_RANGE, nPos, nBytes,
                     m_strFilePath);
}

bool CFile::PunchHole(int64_t nPos, int64_t nBytes)
{
    return Fallocate(m_hFile, FileFaults::Op::Punch, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                     nPos, nBytes, m_strFilePath);
}

int64_t CFile::GetBlockSize() const
{
    struct stat st;
    if (m_hFile < 0 || fstat(m_hFile, &st) != 0 || st.st_blksize <= 0)
        return 4096;
    return st.st_blksize;
}

int64_t CFile::CopyRangeFrom(const CFile& src, int64_t nSrcPos, int64_t nDstPos, int64_t nBytes)
{
    int64_t nDone = 0;
    while (nDone < nBytes) {
        int err =
            FileFaults::Check(FileFaults::Op::CopyRange, m_hFile, nDstPos + nDone, nBytes - nDone);
        loff_t nFrom = nSrcPos + nDone, nTo = nDstPos + nDone;
        ssize_t n = 0;
        if (err == 0) {
            n = ::copy_file_range(src.m_hFile, &nFrom, m_hFile, &nTo,
                                  static_cast<size_t>(nBytes - nDone), 0);
            if (n < 0)
                err = errno;
        }
        if (err == EINTR)
            continue;
        if (err != 0) {
            if (IsRefusal(err))
                break;
            Raise(CFileException::opWrite, m_strFilePath, err);
        }
        if (n == 0)
            break; // the source ends early
        nDone += n;
    }
    return nDone;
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
