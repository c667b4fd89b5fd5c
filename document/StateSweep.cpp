// SPDX-License-Identifier: MIT
#include "document/StateSweep.h"

#include "document/EditJournal.h"
#include "document/UndoHistory.h"
#include "document/WaveSummary.h"
#include "platform/CFileException.h"
#include "platform/FileFaults.h"
#include "platform/FileIdentity.h"
#include "platform/Format.h"
#include "platform/Mounts.h"
#include "platform/StateDir.h"
#include "platform/StateFile.h"
#include "res/Strings.h"
#include "wavefile/CWaveFile.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A journal not yet under its name (….journal.new) may be one that its edit is writing just now.
constexpr std::time_t kUnbegunGraceSec = 60;
// A cache write that a crash stopped leaves its temporary file.
constexpr std::time_t kTemporaryAgeSec = 24 * 3600;

std::vector<std::string> Names(const std::string& strDir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(strDir.c_str())) {
        while (dirent* e = readdir(d))
            names.emplace_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool EndsWith(const std::string& s, const std::string& strEnd)
{
    return s.size() >= strEnd.size()
           && s.compare(s.size() - strEnd.size(), strEnd.size(), strEnd) == 0;
}

struct Descriptor
{
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

std::string FolderOf(const std::string& strFile)
{
    return strFile.substr(0, std::max<size_t>(strFile.rfind('/'), 1));
}

// The device of the folder that holds strFile (an absolute path); false when it is not there.
bool FolderDevice(const std::string& strFile, uint64_t& nDev)
{
    struct stat st;
    if (::stat(FolderOf(strFile).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    nDev = FileFaults::Device(uint64_t(st.st_dev));
    return true;
}

// A file of inode nIno under another name in the folder that holds strFile (a rename there keeps
// it; the device may be another since); empty when there is none.
std::string RenamedInFolder(const std::string& strFile, uint64_t nIno)
{
    const std::string strFolder = FolderOf(strFile);
    DIR* d = opendir(strFolder.c_str());
    if (!d)
        return {};
    std::string strFound;
    while (dirent* e = readdir(d)) {
        struct stat st;
        if (e->d_ino == nIno && fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(st.st_mode) && st.st_ino == nIno) {
            strFound = (strFolder == "/" ? "" : strFolder) + "/" + e->d_name;
            break;
        }
    }
    closedir(d);
    return strFound;
}

// A journal that its edit never renamed to its name: that edit never began, unless it is being
// written just now.
void RemoveUnbegun(const std::string& strPath)
{
    Descriptor journal{StateFile::Open(strPath, O_RDONLY)};
    struct stat st;
    if (journal.fd >= 0 && flock(journal.fd, LOCK_EX | LOCK_NB) == 0 && fstat(journal.fd, &st) == 0
        && std::time(nullptr) - st.st_mtim.tv_sec >= kUnbegunGraceSec
        && ::unlink(strPath.c_str()) == 0)
        StateFile::SyncFolderOf(strPath);
}

// Finishes the edit of a journal on the file at strFile, as the open of that file
// finishes it; false when the file is not the one the journal fits (nothing done then).
bool FinishOn(const std::string& strFile, StateSweep::Journals& out)
{
    CWaveFile wave;
    if (!wave.OpenWave(strFile, CFile::modeReadWrite)) {
        int nError = wave.GetOpenError();
        if (nError == EWOULDBLOCK || nError == EAGAIN)
            return true; // another window or program holds it: its open finished the edit
        out.messages.push_back(CFileException(CFileException::opOpen, strFile, nError).Describe()
                               + Strings::kEditUnfinishedNote);
        ++out.nFailed;
        return true;
    }
    EditRecovery::Result r;
    try {
        r = EditRecovery::Recover(wave);
    } catch (const CFileException& e) {
        out.messages.push_back(e.Describe() + Strings::kEditUnfinishedNote);
        ++out.nFailed;
        return true;
    } catch (const std::bad_alloc&) {
        out.messages.push_back(strFile + ": " + Strings::kOutOfMemory);
        ++out.nFailed;
        return true;
    }
    if (r.outcome == EditRecovery::outcomeNone)
        return false;
    out.messages.push_back(EditRecovery::Message(r, wave.GetFilePath()));
    ++(r.outcome == EditRecovery::outcomeKeptAside ? out.nSetAside : out.nCompleted);
    return true;
}

// One journal of the state folder under its name.
void LookAt(const std::string& strJournal, const Mounts& mounts, bool bRemote,
            StateSweep::Journals& out)
{
    EditRecovery::Origin origin;
    {
        Descriptor journal{StateFile::Open(strJournal, O_RDONLY)};
        if (journal.fd < 0)
            return; // gone meanwhile, or not one of ours (a link, another user's file)
        if (flock(journal.fd, LOCK_EX | LOCK_NB) != 0)
            return; // its edit runs
        if (!EditRecovery::ReadOrigin(journal.fd, origin)) {
            // A journal takes its name only once its plan is on disk: this one was damaged since.
            std::string strKept = EditRecovery::SetAside(strJournal);
            out.messages.push_back(
                Format(Strings::kRecoverUnreadableJournal, strJournal.c_str(), strKept.c_str()));
            ++out.nSetAside;
            return;
        }
    } // the lock goes here: the recovery of the file takes it again
    std::string strFile = origin.strFile;
    if (strFile.empty() || strFile[0] != '/')
        return;
    Mounts::Reach reach = mounts.Of(strFile);
    if (reach == Mounts::reachRemote && !bRemote)
        return;
    FileIdentity now;
    bool bThere = reach != Mounts::reachMissing && FileIdentity::OfPath(strFile, now);
    if (!bThere && reach != Mounts::reachMissing && errno != ENOENT && errno != ENOTDIR)
        return; // cannot be told (no permission, an I/O error): left for the open of the file
    uint64_t nFolderDev = 0;
    const bool bFolder = reach != Mounts::reachMissing && FolderDevice(strFile, nFolderDev);
    out.files.push_back(strFile);
    // The file at its path, under whatever device and inode (a disk back under another device
    // number, a file system that numbers its files anew at a mount), if the journal fits it.
    if (bThere && FinishOn(strFile, out))
        return;
    if (!bThere && bFolder) {
        // Renamed within its folder: the open of the new name would finish the edit.
        if (std::string strNew = RenamedInFolder(strFile, origin.nIno); !strNew.empty()) {
            out.files.push_back(strNew);
            if (FinishOn(strNew, out))
                return;
        }
    }
    // Another file at the path, or none, on the file system the file was on: the journal's file is
    // gone, and the journal is set aside. Elsewhere (the folder not there, or on another device:
    // a disk away, another disk mounted there) the journal may hold the only copy of samples the
    // stopped move overwrote: it stays for the open of its file, wherever that disk comes back.
    if (bFolder && nFolderDev == origin.nDev && (!bThere || now.nDev == origin.nDev)) {
        std::string strKept = EditRecovery::SetAside(strJournal);
        out.messages.push_back(
            Format(bThere ? Strings::kRecoverFileReplaced : Strings::kRecoverFileGone,
                   strFile.c_str(), strKept.c_str()));
        ++out.nSetAside;
        return;
    }
    out.away.push_back(Format(Strings::kRecoverFolderAway, strFile.c_str()));
}
// Removes a summary cache unless an open summary holds it (a shared lock while it is in use).
void RemoveUnlessInUse(const std::string& strPath)
{
    int h = ::open(strPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (h < 0)
        return;
    if (flock(h, LOCK_EX | LOCK_NB) == 0)
        ::unlink(strPath.c_str());
    ::close(h);
}

// Whether the file that a summary cache was made of (device nDev, inode nIno) is known to be gone
// from its path strFile, or replaced there by another file. A path on a network mount is not
// looked at: such a cache waits for its age or the bound.
bool FileIsGone(const std::string& strFile, uint64_t nDev, uint64_t nIno, const Mounts& mounts)
{
    if (strFile[0] != '/')
        return false;
    Mounts::Reach reach = mounts.Of(strFile);
    if (reach == Mounts::reachMissing)
        return true;
    if (reach == Mounts::reachRemote)
        return false;
    FileIdentity now;
    if (!FileIdentity::OfPath(strFile, now))
        return errno == ENOENT || errno == ENOTDIR;
    return !now.SameFile({nDev, nIno});
}
} // namespace

namespace StateSweep {
Journals RecoverJournals(bool bRemote)
{
    Journals out;
    std::string strDir = StateDir::Path();
    if (strDir.empty())
        return out;
    std::vector<std::string> journals;
    for (const std::string& strName : Names(strDir)) {
        uint64_t nDev = 0, nIno = 0;
        const std::string strPath = strDir + "/" + strName;
        if (StateName::Parse(strName, "edit", ".journal", nDev, nIno))
            journals.push_back(strPath);
        else if (StateName::Parse(strName, "edit", ".journal.new", nDev, nIno))
            RemoveUnbegun(strPath);
    }
    if (journals.empty())
        return out;
    Mounts mounts;
    for (const std::string& strJournal : journals) {
        try {
            LookAt(strJournal, mounts, bRemote, out);
        } catch (const CFileException& e) {
            // The journal could not be set aside or removed: it stays, and is looked at again.
            out.messages.push_back(e.Describe());
            ++out.nFailed;
        }
    }
    return out;
}

void SweepFiles(std::time_t nNow, int64_t nMaxCacheBytes)
{
    std::string strDir = StateDir::Path();
    if (strDir.empty())
        return;
    UndoHistory::SweepMissing(nNow);
    for (const std::string& strName : Names(strDir)) {
        std::string strPath = strDir + "/" + strName;
        struct stat st;
        if (lstat(strPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid())
            continue;
        uint64_t nDev = 0, nIno = 0;
        bool bRemove = false;
        size_t nKept = strName.find(".journal.kept");
        size_t nTemp = strName.find(".qsum.");
        if (StateName::Parse(strName, "summary", ".qsum", nDev, nIno)
            || (nTemp != std::string::npos
                && StateName::Parse(strName.substr(0, nTemp + 5), "summary", ".qsum", nDev,
                                    nIno))) {
            // Summaries of the former format, kept in the state folder: they are made again in
            // the cache folder.
            bRemove = true;
        } else if (nKept != std::string::npos
                   && StateName::Parse(strName.substr(0, nKept + 8), "edit", ".journal", nDev,
                                       nIno)) {
            // Setting aside is a rename, which sets the change time (and keeps the modification
            // time of the edit's last checkpoint).
            bRemove = nNow - st.st_ctim.tv_sec > kMaxAgeSec;
        }
        if (bRemove)
            ::unlink(strPath.c_str());
    }
    SweepCaches(nNow, nMaxCacheBytes);
}

void SweepCaches(std::time_t nNow, int64_t nMaxCacheBytes)
{
    std::string strDir = StateDir::CachePath();
    if (strDir.empty())
        return;
    struct Cache
    {
        std::string strPath;
        std::time_t nUsed;
        int64_t nBytes;
    };
    std::vector<Cache> caches;
    std::optional<Mounts> mounts; // read once a cache names its file
    for (const std::string& strName : Names(strDir)) {
        std::string strPath = strDir + "/" + strName;
        struct stat st;
        if (lstat(strPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid())
            continue;
        uint64_t nDev = 0, nIno = 0;
        bool bRemove = false;
        size_t nTemp = strName.find(".qsum.");
        if (StateName::Parse(strName, "summary", ".qsum", nDev, nIno)) {
            if (std::string strFile = WaveSummary::CachedFilePath(strPath); !strFile.empty()) {
                if (!mounts)
                    mounts.emplace();
                bRemove = FileIsGone(strFile, nDev, nIno, *mounts);
            }
            // A load sets the modification time: it is the cache's last use.
            if (!bRemove)
                caches.push_back({strPath, st.st_mtim.tv_sec, int64_t(st.st_size)});
        } else if (nTemp != std::string::npos && EndsWith(strName, ".tmp")
                   && StateName::Parse(strName.substr(0, nTemp + 5), "summary", ".qsum", nDev,
                                       nIno)) {
            bRemove = nNow - st.st_mtim.tv_sec > kTemporaryAgeSec;
        }
        if (bRemove)
            RemoveUnlessInUse(strPath);
    }
    std::sort(caches.begin(), caches.end(),
              [](const Cache& a, const Cache& b) { return a.nUsed > b.nUsed; });
    // The most recently used one stays whatever its size: a tebibyte's summary alone passes the
    // bound.
    int64_t nKeptBytes = 0;
    bool bFull = false;
    for (size_t i = 0; i < caches.size(); ++i) {
        const Cache& c = caches[i];
        bFull = bFull || nNow - c.nUsed > kMaxAgeSec
                || (i > 0 && nKeptBytes + c.nBytes > nMaxCacheBytes);
        if (bFull)
            RemoveUnlessInUse(c.strPath);
        else
            nKeptBytes += c.nBytes;
    }
}
} // namespace StateSweep
