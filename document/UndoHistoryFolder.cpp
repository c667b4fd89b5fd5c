// SPDX-License-Identifier: MIT
#include "document/UndoHistory.h"

#include "platform/CFileException.h"
#include "platform/FileIdentity.h"
#include "platform/Mounts.h"
#include "platform/StateDir.h"
#include "platform/StateFile.h"
#include "platform/UserSettings.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {
// Every instance changes any history of the folder, and trims them all, only under this lock.
constexpr const char* kLockName = "/undo.lock";

// The folder's undo lock, made when missing; raises the file error when it cannot be had.
int LockFolder(const std::string& strDir)
{
    const std::string strPath = strDir + kLockName;
    for (;;) {
        int fd =
            ::open(strPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd < 0)
            throw CFileException(CFileException::opOpen, strPath, errno);
        int err = StateFile::Check(fd);
        while (err == 0 && flock(fd, LOCK_EX) != 0) {
            if (errno != EINTR)
                err = errno;
        }
        struct stat byHandle, byPath;
        if (err == 0 && fstat(fd, &byHandle) == 0 && lstat(strPath.c_str(), &byPath) == 0
            && byHandle.st_dev == byPath.st_dev && byHandle.st_ino == byPath.st_ino)
            return fd;
        ::close(fd);
        // ESTALE, or no error: the file was removed while we waited; the name's new one counts.
        if (err != 0 && err != ESTALE)
            throw CFileException(CFileException::opOpen, strPath, err);
    }
}

// Where the file of a history is: at its path or renamed within its folder (the history's
// dev and ino), gone from the file system it was on while that one is mounted, or not to be told.
enum class Whereabouts
{
    there,
    gone,
    unknown,
};

Whereabouts Locate(const std::string& strFile, uint64_t nDev, uint64_t nIno, const Mounts& mounts)
{
    if (strFile.empty() || strFile[0] != '/' || mounts.Of(strFile) != Mounts::reachLocal)
        return Whereabouts::unknown; // a stat on a network may hang; an automount point is empty
    FileIdentity now;
    if (FileIdentity::OfPath(strFile, now) && now.nDev == nDev && now.nIno == nIno)
        return Whereabouts::there;
    // The nearest folder above it that is there tells whether its file system is mounted.
    std::string strFolder = strFile;
    struct stat st;
    do {
        strFolder.resize(std::max<size_t>(strFolder.rfind('/'), 1));
    } while (::stat(strFolder.c_str(), &st) != 0 && strFolder != "/");
    if (!S_ISDIR(st.st_mode) || st.st_dev != nDev)
        return Whereabouts::unknown;
    if (strFolder != strFile.substr(0, std::max<size_t>(strFile.rfind('/'), 1)))
        return Whereabouts::gone; // its own folder is gone
    if (DIR* d = opendir(strFolder.c_str())) {
        bool bRenamed = false;
        while (dirent* e = readdir(d)) {
            struct stat byName;
            bRenamed = bRenamed
                       || (e->d_ino == nIno
                           && fstatat(dirfd(d), e->d_name, &byName, AT_SYMLINK_NOFOLLOW) == 0
                           && byName.st_dev == nDev && byName.st_ino == nIno);
        }
        closedir(d);
        if (bRenamed)
            return Whereabouts::there;
    }
    return Whereabouts::gone;
}

int64_t Nanoseconds(const struct timespec& t)
{
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool EndsWith(const std::string& s, const char* pszEnd)
{
    const size_t n = std::char_traits<char>::length(pszEnd);
    return s.size() >= n && s.compare(s.size() - n, n, pszEnd) == 0;
}

// Whether a CFile holds the state file (a data file being written, or read by a swap): every
// CFile takes an exclusive flock on what it opens.
bool HeldByAnother(const std::string& strPath)
{
    int fd = ::open(strPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool bHeld = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return bHeld;
}

int64_t PendingBytes(const UndoHistory::Entry& added, bool bActive, bool bAdd, int64_t nNewBytes)
{
    if (!bActive)
        return 0;
    return bAdd ? added.nDataBytes : nNewBytes;
}
} // namespace

UndoHistory::Held::Held(UndoHistory& h) : m_h(h)
{
    if (m_h.m_nLockDepth == 0)
        m_h.m_nLockFd = LockFolder(m_h.m_strDir);
    ++m_h.m_nLockDepth;
}

UndoHistory::Held::~Held()
{
    if (--m_h.m_nLockDepth == 0) {
        ::close(m_h.m_nLockFd);
        m_h.m_nLockFd = -1;
    }
}

// Every history of the state folder but the caller's own, and what the budget counts of them.
struct UndoHistory::Folder
{
    struct Stray
    {
        std::string strName;
        int64_t nBytes = 0, nAge = 0;
        bool bHeld = false;
    };
    std::vector<UndoHistory> histories;
    std::vector<Stray> strays; // data files no history names
    int64_t nBytes = 0;
};

std::string UndoHistory::NewDataPath()
{
    // A name nothing holds yet: the history may have been read again (or written by another
    // instance) since the last name was given out.
    for (;;) {
        char szName[48];
        std::snprintf(szName, sizeof szName, "-%" PRIu64 ".wav", m_nNextSeq++);
        std::string strPath = m_strPath.substr(0, m_strPath.size() - 8) + szName;
        struct stat st;
        if (lstat(strPath.c_str(), &st) != 0 && errno == ENOENT)
            return strPath;
    }
}

std::string UndoHistory::DataPath(const Entry& e) const
{
    return m_strDir + "/" + e.strData;
}

void UndoHistory::RemoveData(const std::string& strName)
{
    if (!strName.empty() && strName.find('/') == std::string::npos)
        ::unlink((m_strDir + "/" + strName).c_str());
}

void UndoHistory::RemoveStrayData()
{
    // Data files this history does not name: saved by an edit or undo that stopped before the
    // history named them. The file is locked while open, so no other instance is saving now.
    std::string strPrefix = m_strPath.substr(m_strDir.size() + 1);
    strPrefix.resize(strPrefix.size() - 8);
    strPrefix += "-";
    DIR* d = opendir(m_strDir.c_str());
    if (!d)
        return;
    std::vector<std::string> stray;
    while (dirent* e = readdir(d)) {
        std::string s = e->d_name;
        if (s.rfind(strPrefix, 0) != 0)
            continue;
        bool bNamed = m_pending.bActive
                      && s == (m_pending.bAdd ? m_pending.added.strData : m_pending.strNewData);
        for (const Entry& entry : m_entries)
            bNamed = bNamed || entry.strData == s;
        if (!bNamed)
            stray.push_back(s);
    }
    closedir(d);
    for (const std::string& s : stray)
        RemoveData(s);
}

int64_t UndoHistory::NewAge() const
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    int64_t nAge = Nanoseconds(now);
    for (const Entry& e : m_entries)
        nAge = std::max(nAge, e.nAge + 1);
    return nAge;
}

int64_t UndoHistory::Budget()
{
    if (s_nBudget > 0)
        return s_nBudget;
    if (const char* psz = std::getenv("QORIN_UNDO_BUDGET"); psz && *psz) {
        long long n = std::strtoll(psz, nullptr, 10);
        if (n > 0)
            return n;
    }
    if (const std::string s =
            UserSettings::Value(UserSettings::kUndoGroup, UserSettings::kUndoBudgetKey);
        !s.empty()) {
        char* pEnd = nullptr;
        long long n = std::strtoll(s.c_str(), &pEnd, 10);
        if (n > 0 && *pEnd == '\0')
            return n;
    }
    return DefaultBudget();
}

int64_t UndoHistory::DefaultBudget()
{
    constexpr int64_t k4GiB = int64_t(4) << 30;
    std::string strDir = StateDir::Path();
    struct statvfs sv;
    if (strDir.empty() || statvfs(strDir.c_str(), &sv) != 0)
        return k4GiB;
    int64_t nFree = static_cast<int64_t>(sv.f_bavail) * static_cast<int64_t>(sv.f_frsize);
    return std::min(k4GiB, nFree / 4);
}

void UndoHistory::Scan(const std::string& strDir, const UndoHistory* pOwn, Folder& folder)
{
    std::vector<std::string> histories, data;
    if (DIR* d = opendir(strDir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string s = e->d_name;
            if (s.rfind("undo-", 0) != 0)
                continue;
            if (EndsWith(s, ".history"))
                histories.push_back(s);
            else if (EndsWith(s, ".wav"))
                data.push_back(s);
        }
        closedir(d);
    }
    std::set<std::string> named, unreadable;
    auto name = [&](const UndoHistory& h) {
        for (const Entry& e : h.m_entries) {
            named.insert(e.strData);
            folder.nBytes += e.nDataBytes;
        }
        if (h.m_pending.bActive)
            named.insert(h.m_pending.bAdd ? h.m_pending.added.strData : h.m_pending.strNewData);
        folder.nBytes += PendingBytes(h.m_pending.added, h.m_pending.bActive, h.m_pending.bAdd,
                                      h.m_pending.nNewDataBytes);
    };
    if (pOwn)
        name(*pOwn);
    for (const std::string& s : histories) {
        UndoHistory h;
        h.m_strDir = strDir;
        h.m_strPath = strDir + "/" + s;
        if (pOwn && h.m_strPath == pOwn->m_strPath)
            continue;
        if (!h.Read()) {
            // Whatever it names is not ours to count or take.
            unreadable.insert(s.substr(0, s.size() - 8) + "-");
            continue;
        }
        name(h);
        folder.histories.push_back(std::move(h));
    }
    for (const std::string& s : data) {
        if (named.count(s))
            continue;
        const std::string strOwner = s.substr(0, s.rfind('-') + 1);
        struct stat st;
        if (unreadable.count(strOwner) || lstat((strDir + "/" + s).c_str(), &st) != 0
            || !S_ISREG(st.st_mode))
            continue;
        Folder::Stray stray;
        stray.strName = s;
        stray.nBytes = st.st_size;
        stray.nAge = Nanoseconds(st.st_mtim);
        stray.bHeld = HeldByAnother(strDir + "/" + s);
        folder.nBytes += stray.nBytes;
        folder.strays.push_back(stray);
    }
}

std::vector<std::string> UndoHistory::Trim(int64_t nBudget)
{
    // Under the lock, after this history gained an entry: the oldest entries of all histories go
    // first. A history only ever loses an end of its chain of steps, so that what is left still
    // leads from the file as it is: its oldest done entry, or while nothing is done its last
    // undone one. Never this history's newest entry, nor an entry a pending swap holds.
    Folder folder;
    Scan(m_strDir, this, folder);
    int64_t nTotal = folder.nBytes;
    std::vector<std::string> gone;
    // Per other history: the data its dropped entries named, to go once it is written.
    std::vector<std::vector<std::string>> dropped(folder.histories.size());
    auto droppable = [](const UndoHistory& h, size_t nMin, size_t& nIndex) {
        if (h.m_entries.size() <= nMin)
            return false;
        nIndex = h.m_nCursor > 0 ? 0 : h.m_entries.size() - 1;
        return !(h.m_pending.bActive && !h.m_pending.bAdd && h.m_pending.nIndex == nIndex);
    };
    while (nTotal > nBudget) {
        int64_t nOldest = std::numeric_limits<int64_t>::max();
        UndoHistory* pFrom = nullptr;
        size_t nIndex = 0, nWhich = 0, nStray = folder.strays.size();
        auto consider = [&](UndoHistory& h, size_t nMin, size_t k) {
            size_t i = 0;
            if (droppable(h, nMin, i) && h.m_entries[i].nAge < nOldest) {
                nOldest = h.m_entries[i].nAge;
                pFrom = &h;
                nIndex = i;
                nWhich = k;
                nStray = folder.strays.size();
            }
        };
        consider(*this, 1, 0);
        for (size_t k = 0; k < folder.histories.size(); ++k)
            consider(folder.histories[k], 0, k);
        for (size_t k = 0; k < folder.strays.size(); ++k) {
            const Folder::Stray& s = folder.strays[k];
            if (!s.bHeld && s.nAge < nOldest) {
                nOldest = s.nAge;
                pFrom = nullptr;
                nStray = k;
            }
        }
        if (nStray < folder.strays.size()) {
            nTotal -= folder.strays[nStray].nBytes;
            gone.push_back(folder.strays[nStray].strName);
            folder.strays.erase(folder.strays.begin() + static_cast<ptrdiff_t>(nStray));
            continue;
        }
        if (!pFrom)
            break;
        nTotal -= pFrom->m_entries[nIndex].nDataBytes;
        (pFrom == this ? gone : dropped[nWhich]).push_back(pFrom->m_entries[nIndex].strData);
        pFrom->m_entries.erase(pFrom->m_entries.begin() + static_cast<ptrdiff_t>(nIndex));
        if (nIndex == 0 && pFrom->m_nCursor > 0) {
            --pFrom->m_nCursor;
            if (pFrom->m_pending.bActive && !pFrom->m_pending.bAdd)
                --pFrom->m_pending.nIndex;
        }
    }
    // The histories are written before their data goes: a crash leaves unnamed files, which
    // count and go as any.
    // Another history that cannot be written keeps its entries and their data.
    for (size_t k = 0; k < folder.histories.size(); ++k) {
        UndoHistory& h = folder.histories[k];
        if (dropped[k].empty())
            continue;
        try {
            if (h.m_entries.empty() && !h.m_pending.bActive)
                ::unlink(h.m_strPath.c_str());
            else
                h.Write();
            gone.insert(gone.end(), dropped[k].begin(), dropped[k].end());
        } catch (const CFileException&) {
        }
    }
    return gone;
}

int64_t UndoHistory::FolderUse()
{
    const std::string strDir = StateDir::Path();
    if (strDir.empty())
        return 0;
    Folder folder;
    Scan(strDir, nullptr, folder);
    return folder.nBytes;
}

void UndoHistory::SweepMissing(std::time_t nNow)
{
    const std::string strDir = StateDir::Path();
    if (strDir.empty())
        return;
    std::vector<std::pair<std::string, std::pair<uint64_t, uint64_t>>> names;
    if (DIR* d = opendir(strDir.c_str())) {
        while (dirent* e = readdir(d)) {
            uint64_t nDev = 0, nIno = 0;
            if (StateName::Parse(e->d_name, "undo", ".history", nDev, nIno))
                names.push_back({e->d_name, {nDev, nIno}});
        }
        closedir(d);
    }
    if (names.empty())
        return;
    UndoHistory lock;
    lock.m_strDir = strDir;
    Mounts mounts;
    try {
        Held held(lock);
        for (const auto& [strName, id] : names) {
            UndoHistory h;
            h.m_strDir = strDir;
            h.m_strPath = strDir + "/" + strName;
            if (!h.Read() || h.m_key.nDev != id.first || h.m_key.nIno != id.second)
                continue;
            const Whereabouts where = Locate(h.m_strFile, id.first, id.second, mounts);
            if (where == Whereabouts::there && h.m_nMissingSince > 0) {
                h.m_nMissingSince = 0;
                h.Write();
            } else if (where == Whereabouts::gone && h.m_nMissingSince == 0) {
                h.m_nMissingSince = nNow;
                h.Write();
            } else if (where == Whereabouts::gone && nNow - h.m_nMissingSince >= kMissingSec) {
                // The history first: a data file left by a crash is a stray, which the budget
                // takes as any.
                if (::unlink(h.m_strPath.c_str()) != 0)
                    continue;
                StateFile::SyncFolderOf(h.m_strPath);
                const std::string strPrefix = strName.substr(0, strName.size() - 8) + "-";
                std::vector<std::string> data;
                if (DIR* d = opendir(strDir.c_str())) {
                    while (dirent* e = readdir(d)) {
                        const std::string s = e->d_name;
                        if (s.rfind(strPrefix, 0) == 0 && EndsWith(s, ".wav"))
                            data.push_back(s);
                    }
                    closedir(d);
                }
                for (const std::string& s : data) {
                    if (!HeldByAnother(strDir + "/" + s))
                        ::unlink((strDir + "/" + s).c_str());
                }
            }
        }
    } catch (const CFileException&) {
        // No lock (or a history that cannot be rewritten): looked at again at the next start.
    }
}
