// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

// Which file a descriptor or a path stands for, and how far it may have changed, as stat tells
// it. Device and inode name the file; its size with the modification time (moved by writes, and
// settable by anyone who may write it) or the change time (moved by writes and by any change of
// its entry, never settable) tell a file changed from one that is as it was. Each keeper of state
// about a file (the edit's journal, the undo history, the summary cache) picks the times it needs.
struct FileIdentity
{
    uint64_t nDev = 0, nIno = 0;
    int64_t nSize = 0;
    int64_t nMtimeNs = 0, nCtimeNs = 0; // nanoseconds since the epoch

    // false (errno set) when stat fails; OfPath follows links.
    static bool Of(int fd, FileIdentity& id);
    static bool OfPath(const std::string& strPath, FileIdentity& id);

    bool SameFile(const FileIdentity& o) const { return nDev == o.nDev && nIno == o.nIno; }
};

// The state folder's names of files kept about one file: "<kind>-<dev>-<ino><suffix>", device
// and inode in lower-case hexadecimal ("edit-803-1a2b.journal").
namespace StateName {
std::string For(const char* pszKind, uint64_t nDev, uint64_t nIno, const char* pszSuffix);
// The device and inode of a name made by For with that kind and suffix; false for any other name.
bool Parse(const std::string& strName, const char* pszKind, const char* pszSuffix, uint64_t& nDev,
           uint64_t& nIno);
} // namespace StateName
