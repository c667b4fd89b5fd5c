// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <functional>
#include <string>

// Files of the per-user state folder (StateDir), which every instance of the user shares. A name
// there is never trusted: links are not followed, an open never blocks (a FIFO is refused, not
// waited on), and only a regular file of this user with a single link is used. New contents go to
// a new file made exclusively next to the old one and renamed over it, so a reader finds the old
// or the new file whole and nothing a name points to is ever written through.
namespace StateFile {
// 0 when fd is a regular file of this user with one link, else why not: EISDIR, EINVAL (no
// regular file), EPERM (another user's), EMLINK (more links).
int Check(int fd);

// Opens an existing file with nFlags (O_RDONLY or O_RDWR; close-on-exec always) once Check
// accepts it. Returns the descriptor, or -1 with errno (ELOOP for a link, ENOENT when missing).
int Open(const std::string& strPath, int nFlags);

// Makes a new, removed or renamed entry of the folder holding strPath durable (fsync of the
// folder); raises the file error on failure.
void SyncFolderOf(const std::string& strPath);
// The same on a thread of its own while 'work' runs (another file's flush), so that the two
// flushes overlap; raises the first error of either once both have ended.
void SyncFolderBeside(const std::string& strPath, const std::function<void()>& work);

// A new file that takes the place of strPath when committed; dropped uncommitted, it is removed.
class Replacement
{
public:
    // Creates the new file, empty, mode 0600, under a fresh name next to strPath that nothing held
    // before (O_EXCL); raises the file error of strPath when it cannot.
    explicit Replacement(std::string strPath);
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    // The new file's name, for writers that open it themselves (with Open's checks).
    const std::string& NewPath() const { return m_strNewPath; }
    // Appends nCount bytes to the new file; raises the file error of the new file.
    void Write(const void* pData, size_t nCount);
    // Makes the new file's bytes durable (fsync), for contents that must be on disk before the
    // rename; raises the file error of the new file.
    void Sync();
    // Renames the new file over the path, which must be missing or a file Check accepts; raises
    // the file error of the path otherwise.
    void Commit();

private:
    std::string m_strPath, m_strNewPath;
    int m_fd = -1;
    bool m_bCommitted = false;
};

// An exclusive flock on the file at a path, held until the object goes. Replacements rename new
// files over the path, so the lock is taken on the file the path names once it is locked: whoever
// replaces the file under this lock leaves the next locker the new one.
class Lock
{
public:
    explicit Lock(const std::string& strPath); // waits for the lock
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    // The locked file, read-only; -1 when there is none (no file at the path, or an error).
    int Fd() const { return m_fd; }
    // 0, or the errno of a file that is refused or cannot be locked. A missing file is no error.
    int Error() const { return m_nError; }

private:
    int m_fd = -1;
    int m_nError = 0;
};
} // namespace StateFile
