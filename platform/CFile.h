// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <thread>

// Our stand-in for the framework's file class. Files are never shared: every open takes an
// exclusive flock, so a second open of a file that a store holds fails in this process and in
// other instances alike. Transfers are positional (pread/pwrite) so that two stores sharing one
// descriptor from two threads never disturb each other's position.
class CFile
{
public:
    enum OpenFlags : unsigned
    {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        modeCreate = 0x1000,    // create or truncate
        modeCreateNew = 0x2000, // create; an existing file is refused (EEXIST)
        // With modeRead only: a file another open holds is opened all the same, without the lock,
        // for a look at it that writes nothing (IsHeldElsewhere then says so).
        modeReadHeld = 0x0100,
        // A file of the per-user state folder: opened with StateFile's checks (no link followed,
        // only a regular file of this user with one link), created with mode 0600.
        modeStateFile = 0x4000,
    };

    CFile();
    virtual ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Opens by path with the framework's modes 0, 2 or 0x1002. Returns false on any failure
    // (missing file, no permission, held by another window) and raises nothing; GetOpenError then
    // tells why (an errno; EWOULDBLOCK when another open holds the file).
    bool Open(const std::string& strPath, unsigned nOpenFlags);
    int GetOpenError() const { return m_nOpenError; }
    bool IsHeldElsewhere() const { return m_bHeldElsewhere; }

    // Takes a descriptor opened elsewhere; it is never closed by this object.
    void AttachDescriptor(int fd);
    // Takes a descriptor opened elsewhere as its own: closed with this object; strPath names it
    // in errors.
    void AdoptDescriptor(int fd, const std::string& strPath);

    // Positional transfers from the start of the file. Read returns the bytes read (fewer at the
    // end, 0 beyond it); Write writes everything or raises.
    int Read(void* pBuf, int nCount, int64_t nPos);
    void Write(const void* pBuf, int nCount, int64_t nPos);

    // Copies nBytes from nSrcPos of src to nPos of this file inside the kernel (copy_file_range,
    // or a read and write loop where that is not offered); raises as Write does.
    void CopyRange(CFile& src, int64_t nSrcPos, int64_t nBytes, int64_t nPos);

    int64_t GetLength() const;
    virtual void SetLength(int64_t nNewLength);
    // Reserves disk space up to nLength bytes (never shrinks); raises on a full disk.
    void Allocate(int64_t nLength);
    // Extent operations on whole file-system blocks (nPos and nBytes multiples of GetBlockSize()):
    // CollapseRange removes the range and shifts the rest of the file down, InsertRange inserts
    // that many zero bytes at nPos and shifts the rest up, PunchHole gives the range's blocks back
    // to the file system (it reads as zeros; the length stays). None moves data through memory.
    // Each returns false, changing nothing, when the file system refuses the operation or the
    // range (tmpfs, btrfs and ext2 refuse collapse and insert; a range reaching the end is refused
    // by ext4); any other failure (I/O error, full disk) raises.
    bool CollapseRange(int64_t nPos, int64_t nBytes);
    bool InsertRange(int64_t nPos, int64_t nBytes);
    bool PunchHole(int64_t nPos, int64_t nBytes);
    // Whether PunchHole can succeed on this file: asked of the file system once per open file,
    // without changing the file. The probe punches an unnamed empty file of the same folder
    // (O_TMPFILE); where the file system has none (vfat, exFAT), it punches this file past its
    // end, which those refuse before touching it. A punch on the file itself would do on file
    // systems that punch too, but changes its change time there, which other state keys on. Any
    // other failure raises, as PunchHole's does, and is not kept.
    bool CanPunch() const;
    // The block size extent operations align to (the file system's preferred I/O size).
    int64_t GetBlockSize() const;
    // Copies nBytes from src at nSrcPos to this file at nDstPos inside the kernel
    // (copy_file_range: shared extents where the file system can). Returns the bytes copied; fewer
    // than asked (0 at once) when the kernel declines the rest, which the caller then copies
    // itself. Other failures raise.
    int64_t CopyRangeFrom(const CFile& src, int64_t nSrcPos, int64_t nDstPos, int64_t nBytes);
    // Makes the file's data (and the size it needs) durable on disk: fdatasync. Raises on failure.
    void Sync();
    // Sync in two steps, so that the flush overlaps other work: BeginSync asks the fault layer
    // and starts the flush on a thread of its own; EndSync waits for it and raises its error.
    void BeginSync();
    void EndSync();
    // Starts the write-back of a range just written (sync_file_range, SYNC_FILE_RANGE_WRITE), so
    // that the next flush finds little left to write. Advice only: it makes nothing durable, and
    // the flush reports any error.
    void StartWriteBack(int64_t nPos, int64_t nLength) const;
    // Tells the kernel a range will be read soon (read-ahead for backwards moves).
    void AdviseWillNeed(int64_t nPos, int64_t nLength) const;

    // Absolute path of the opened file; empty for an attached descriptor.
    const std::string& GetFilePath() const { return m_strFilePath; }
    int GetHandle() const { return m_hFile; }
    bool IsOpen() const { return m_hFile >= 0; }
    virtual void Close();

    static constexpr int hFileNull = -1;

protected:
    int m_hFile = hFileNull;
    bool m_bCloseOnDelete = false;
    std::string m_strFilePath;
    int m_nOpenError = 0;
    bool m_bHeldElsewhere = false;
    std::thread m_syncThread;
    int m_nSyncError = 0;
    mutable int m_nCanPunch = -1; // CanPunch's answer once asked (1 or 0)
};
