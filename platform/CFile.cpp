// SPDX-License-Identifier: MIT
#include "platform/CFile.h"

#include "platform/CFileException.h"
#include "platform/FileFaults.h"
#include "platform/StateFile.h"

#include <algorithm>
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
    if (m_syncThread.joinable())
        m_syncThread.join();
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
    if (nOpenFlags & modeCreateNew)
        flags |= O_CREAT | O_EXCL;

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
        m_bHeldElsewhere =
            (e == EWOULDBLOCK || e == EAGAIN) && (nOpenFlags & modeReadHeld)
            && (nOpenFlags & (modeWrite | modeReadWrite | modeCreate | modeCreateNew)) == 0;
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
    m_nCanPunch = -1;
    return true;
}

void CFile::AttachDescriptor(int fd)
{
    m_hFile = fd;
    m_bCloseOnDelete = false;
    m_strFilePath.clear();
    m_nCanPunch = -1;
}

void CFile::AdoptDescriptor(int fd, const std::string& strPath)
{
    m_hFile = fd;
    m_bCloseOnDelete = true;
    m_strFilePath = strPath;
    m_nCanPunch = -1;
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
    const char* p = static_cast<const char*>(pBuf);
    if (int err = FileFaults::Check(FileFaults::Op::Write, m_hFile, nPos, nCount)) {
        if (err == FileFaults::kLostWrite)
            return;
        if (err == FileFaults::kTornWrite) {
            if (::pwrite(m_hFile, p, static_cast<size_t>(nCount / 2), nPos) < 0)
                Raise(CFileException::opWrite, m_strFilePath, errno);
            err = EIO;
        }
        Raise(CFileException::opWrite, m_strFilePath, err);
    }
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

void CFile::CopyRange(CFile& src, int64_t nSrcPos, int64_t nBytes, int64_t nPos)
{
    if (nBytes <= 0)
        return;
    if (nPos < 0 || nSrcPos < 0)
        Raise(CFileException::opSeek, m_strFilePath, EINVAL);
    bool bTorn = false;
    if (int err = FileFaults::Check(FileFaults::Op::Write, m_hFile, nPos, nBytes)) {
        if (err == FileFaults::kLostWrite)
            return;
        if (err != FileFaults::kTornWrite)
            Raise(CFileException::opWrite, m_strFilePath, err);
        bTorn = true;
        nBytes /= 2;
    }
    if (int err = FileFaults::Check(FileFaults::Op::Read, src.m_hFile, nSrcPos, nBytes))
        Raise(CFileException::opRead, src.m_strFilePath, err);
    loff_t in = nSrcPos, out = nPos;
    int64_t nLeft = nBytes;
    while (nLeft > 0) {
        ssize_t n =
            ::copy_file_range(src.m_hFile, &in, m_hFile, &out, static_cast<size_t>(nLeft), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
            break;
        if (n < 0)
            Raise(CFileException::opWrite, m_strFilePath, errno);
        if (n == 0)
            Raise(CFileException::opRead, src.m_strFilePath, EIO);
        nLeft -= n;
    }
    char buf[65536];
    while (nLeft > 0) {
        int n = static_cast<int>(std::min<int64_t>(nLeft, sizeof buf));
        if (src.Read(buf, n, in) != n)
            Raise(CFileException::opRead, src.m_strFilePath, EIO);
        Write(buf, n, out);
        in += n;
        out += n;
        nLeft -= n;
    }
    if (bTorn)
        Raise(CFileException::opWrite, m_strFilePath, EIO);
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
    int err = FileFaults::Check(FileFaults::Op::SetLength, m_hFile, nNewLength, 0);
    if (err != 0 && err != FileFaults::kIgnored)
        Raise(CFileException::opSetLength, m_strFilePath, err);
    if (nNewLength < 0 || (err == 0 && ftruncate(m_hFile, nNewLength) != 0))
        Raise(CFileException::opSetLength, m_strFilePath, nNewLength < 0 ? EINVAL : errno);
    // Some file systems return success and leave the length as it was (a shrinking truncate on
    // vfat through FUSE): what the length is, not what the call said, tells.
    struct stat st;
    if (fstat(m_hFile, &st) != 0)
        Raise(CFileException::opLength, m_strFilePath, errno);
    if (st.st_size != nNewLength)
        Raise(CFileException::opSetLength, m_strFilePath, EOPNOTSUPP);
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

bool CFile::CanPunch() const
{
    if (m_nCanPunch >= 0)
        return m_nCanPunch == 1;
    constexpr int nMode = FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE;
    const int64_t nBlock = GetBlockSize();
    struct stat st;
    if (m_hFile < 0 || fstat(m_hFile, &st) != 0)
        return true; // nothing to decide by; not kept
    const int64_t nEnd = (int64_t(st.st_size) + nBlock - 1) / nBlock * nBlock;
    int err = FileFaults::Check(FileFaults::Op::Punch, m_hFile, nEnd, nBlock);
    bool bProbed = err != 0;
    std::string strFolder = m_strFilePath.substr(0, m_strFilePath.rfind('/') + 1);
    if (!bProbed && !strFolder.empty()) {
        int fd = ::open(strFolder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        struct stat tmp;
        // The folder's name may since lead elsewhere: only the file's own file system counts.
        if (fd >= 0 && fstat(fd, &tmp) == 0 && tmp.st_dev == st.st_dev) {
            err = ::fallocate(fd, nMode, 0, nBlock) == 0 ? 0 : errno;
            bProbed = true;
        }
        if (fd >= 0)
            ::close(fd);
    }
    if (!bProbed)
        err = ::fallocate(m_hFile, nMode, nEnd, nBlock) == 0 ? 0 : errno;
    if (err != 0 && !IsRefusal(err))
        Raise(CFileException::opAllocate, m_strFilePath, err);
    m_nCanPunch = err == 0 ? 1 : 0;
    return m_nCanPunch == 1;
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

void CFile::Sync()
{
    if (int err = FileFaults::Check(FileFaults::Op::Sync, m_hFile, 0, 0)) {
        if (err == FileFaults::kNoFlush)
            return;
        Raise(CFileException::opWrite, m_strFilePath, err);
    }
    while (::fdatasync(m_hFile) != 0) {
        if (errno != EINTR)
            Raise(CFileException::opWrite, m_strFilePath, errno);
    }
    FileFaults::Check(FileFaults::Op::Synced, m_hFile, 0, 0);
}

void CFile::BeginSync()
{
    m_nSyncError = 0;
    if (int err = FileFaults::Check(FileFaults::Op::Sync, m_hFile, 0, 0)) {
        if (err == FileFaults::kNoFlush)
            return;
        Raise(CFileException::opWrite, m_strFilePath, err);
    }
    m_syncThread = std::thread([this] {
        while (::fdatasync(m_hFile) != 0) {
            if (errno != EINTR) {
                m_nSyncError = errno;
                break;
            }
        }
    });
}

void CFile::EndSync()
{
    if (!m_syncThread.joinable())
        return;
    m_syncThread.join();
    if (m_nSyncError != 0)
        Raise(CFileException::opWrite, m_strFilePath, m_nSyncError);
    FileFaults::Check(FileFaults::Op::Synced, m_hFile, 0, 0);
}

void CFile::StartWriteBack(int64_t nPos, int64_t nLength) const
{
    if (m_hFile >= 0 && nLength > 0)
        ::sync_file_range(m_hFile, nPos, nLength, SYNC_FILE_RANGE_WRITE);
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
    m_nCanPunch = -1;
}
