// SPDX-License-Identifier: MIT
#include "document/StateSweep.h"

#include "document/EditJournal.h"
#include "document/UndoHistory.h"
#include "document/WaveSummary.h"
#include "platform/CFileException.h"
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
// A journal whose plan does not read back may be one that its edit is writing just now.
constexpr std::time_t kUnreadableGraceSec = 60;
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
    nDev = st.st_dev;
    return true;
}

// The file of device nDev and inode nIno under another name in the folder that holds strFile (a
// rename there keeps both); empty when there is none.
std::string RenamedInFolder(const std::string& strFile, uint64_t nDev, uint64_t nIno)
{
    const std::string strFolder = FolderOf(strFile);
    DIR* d = opendir(strFolder.c_str());
    if (!d)
        return {};
    std::string strFound;
    while (dirent* e = readdir(d)) {
        struct stat st;
        if (e->d_ino == nIno && fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(st.st_mode) && st.st_dev == nDev && st.st_ino == nIno) {
            strFound = (strFolder == "/" ? "" : strFolder) + "/" + e->d_name;
            break;
        }
    }
    closedir(d);
    return strFound;
}

// One journal of the state folder, named for the file of device nDev and inode nIno.
void LookAt(const std::string& strJournal, uint64_t nDev, uint64_t nIno, const Mounts& mounts,
            bool bRemote, StateSweep::Journals& out)
{
    Descriptor journal{StateFile::Open(strJournal, O_RDONLY)};
    if (journal.fd < 0)
        return; // gone meanwhile, or not one of ours (a link, another user's file)
    if (flock(journal.fd, LOCK_EX | LOCK_NB) != 0)
        return; // its edit runs
    EditRecovery::Origin origin;
    if (!EditRecovery::ReadOrigin(journal.fd, origin)) {
        // The plan is flushed before the file changes: its edit never began.
        struct stat st;
        if (fstat(journal.fd, &st) == 0
            && std::time(nullptr) - st.st_mtim.tv_sec >= kUnreadableGraceSec
            && ::unlink(strJournal.c_str()) == 0)
            StateFile::SyncFolderOf(strJournal);
        return;
    }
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
    const FileIdentity was{origin.nDev, origin.nIno};
    uint64_t nFolderDev = 0;
    const bool bFolder = reach != Mounts::reachMissing && FolderDevice(strFile, nFolderDev);
    // A folder on another file system than the file's is a mount point whose disk is away.
    out.files.push_back(strFile);
    if (!bFolder || (!(bThere && now.SameFile(was)) && nFolderDev != origin.nDev)) {
        out.away.push_back(Format(Strings::kRecoverFolderAway, strFile.c_str()));
        return;
    }
    if (!bThere || !now.SameFile(was)) {
        // Renamed within its folder: the open of the new name would finish the edit.
        if (std::string strNew = RenamedInFolder(strFile, origin.nDev, origin.nIno);
            !strNew.empty() && FileIdentity::OfPath(strNew, now)) {
            strFile = strNew;
            out.files.push_back(strFile);
            bThere = true;
        }
    }
    // A plan that names another file than the journal's name does fits no file the open finds.
    const bool bNamed = origin.nDev == nDev && origin.nIno == nIno;
    if (!bThere || !now.SameFile(was) || !bNamed) {
        std::string strKept = EditRecovery::SetAside(strJournal);
        const char* pszText = !bNamed   ? Strings::kRecoverKeptAside
                              : !bThere ? Strings::kRecoverFileGone
                                        : Strings::kRecoverFileReplaced;
        out.messages.push_back(Format(pszText, strFile.c_str(), strKept.c_str()));
        ++out.nSetAside;
        return;
    }

    CWaveFile wave;
    if (!wave.OpenWave(strFile, CFile::modeReadWrite)) {
        int nError = wave.GetOpenError();
        if (nError == EWOULDBLOCK || nError == EAGAIN)
            return; // another window or program holds it: its open finished the edit
        out.messages.push_back(CFileException(CFileException::opOpen, strFile, nError).Describe()
                               + Strings::kEditUnfinishedNote);
        ++out.nFailed;
        return;
    }
    EditRecovery::Result r;
    try {
        r = EditRecovery::Recover(wave);
    } catch (const CFileException& e) {
        out.messages.push_back(e.Describe() + Strings::kEditUnfinishedNote);
        ++out.nFailed;
        return;
    } catch (const std::bad_alloc&) {
        out.messages.push_back(strFile + ": " + Strings::kOutOfMemory);
        ++out.nFailed;
        return;
    }
    if (r.outcome == EditRecovery::outcomeNone)
        return; // the path now names a file whose journal this was not
    out.messages.push_back(EditRecovery::Message(r, wave.GetFilePath()));
    ++(r.outcome == EditRecovery::outcomeKeptAside ? out.nSetAside : out.nCompleted);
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
    std::vector<std::pair<std::string, std::pair<uint64_t, uint64_t>>> journals;
    for (const std::string& strName : Names(strDir)) {
        uint64_t nDev = 0, nIno = 0;
        if (StateName::Parse(strName, "edit", ".journal", nDev, nIno))
            journals.push_back({strDir + "/" + strName, {nDev, nIno}});
    }
    if (journals.empty())
        return out;
    Mounts mounts;
    for (const auto& [strJournal, id] : journals) {
        try {
            LookAt(strJournal, id.first, id.second, mounts, bRemote, out);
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
        size_t nKept = strName.find(".journal.kept");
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
    std::sort(caches.begin(), caches.end(),
              [](const Cache& a, const Cache& b) { return a.nUsed > b.nUsed; });
    int64_t nKeptBytes = 0;
    bool bFull = false;
    for (const Cache& c : caches) {
        bFull = bFull || nNow - c.nUsed > kMaxAgeSec || nKeptBytes + c.nBytes > nMaxCacheBytes;
        if (bFull)
            ::unlink(c.strPath.c_str());
        else
            nKeptBytes += c.nBytes;
    }
}
} // namespace StateSweep
