#pragma once

#include <cstdint>
#include <string>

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
        modeCreate = 0x1000, // create or truncate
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

    // Takes a descriptor opened elsewhere; it is never closed by this object.
    void AttachDescriptor(int fd);

    // Positional transfers from the start of the file. Read returns the bytes read (fewer at the
    // end, 0 beyond it); Write writes everything or raises.
    int Read(void* pBuf, int nCount, int64_t nPos);
    void Write(const void* pBuf, int nCount, int64_t nPos);

    int64_t GetLength() const;
    virtual void SetLength(int64_t nNewLength);
    // Reserves disk space up to nLength bytes (never shrinks); raises on a full disk.
    void Allocate(int64_t nLength);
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
};
