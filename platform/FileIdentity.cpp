// SPDX-License-Identifier: MIT
#include "platform/FileIdentity.h"

#include "platform/FileFaults.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {
void FromStat(const struct stat& st, FileIdentity& id)
{
    id.nDev = FileFaults::Device(uint64_t(st.st_dev));
    id.nIno = uint64_t(st.st_ino);
    id.nSize = int64_t(st.st_size);
    id.nMtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.nCtimeNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

// A lower-case hexadecimal number without leading zeros, as %x writes it, up to the end.
bool ParseHex(const std::string& s, size_t nFrom, size_t nEnd, uint64_t& n)
{
    if (nEnd <= nFrom || nEnd - nFrom > 16 || (nEnd - nFrom > 1 && s[nFrom] == '0'))
        return false;
    n = 0;
    for (size_t i = nFrom; i < nEnd; ++i) {
        char c = s[i];
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0)
            return false;
        n = n << 4 | uint64_t(d);
    }
    return true;
}
} // namespace

bool FileIdentity::Of(int fd, FileIdentity& id)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    FromStat(st, id);
    return true;
}

bool FileIdentity::OfPath(const std::string& strPath, FileIdentity& id)
{
    struct stat st;
    if (stat(strPath.c_str(), &st) != 0)
        return false;
    FromStat(st, id);
    return true;
}

namespace StateName {
std::string For(const char* pszKind, uint64_t nDev, uint64_t nIno, const char* pszSuffix)
{
    char sz[48];
    std::snprintf(sz, sizeof sz, "-%" PRIx64 "-%" PRIx64, nDev, nIno);
    return pszKind + std::string(sz) + pszSuffix;
}

bool Parse(const std::string& strName, const char* pszKind, const char* pszSuffix, uint64_t& nDev,
           uint64_t& nIno)
{
    size_t nKind = std::strlen(pszKind), nSuffix = std::strlen(pszSuffix);
    if (strName.size() < nKind + nSuffix + 4 || strName.compare(0, nKind, pszKind) != 0
        || strName[nKind] != '-'
        || strName.compare(strName.size() - nSuffix, nSuffix, pszSuffix) != 0)
        return false;
    size_t nEnd = strName.size() - nSuffix;
    size_t nDash = strName.find('-', nKind + 1);
    return nDash != std::string::npos && nDash < nEnd && ParseHex(strName, nKind + 1, nDash, nDev)
           && ParseHex(strName, nDash + 1, nEnd, nIno);
}
} // namespace StateName
