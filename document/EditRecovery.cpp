// SPDX-License-Identifier: MIT
#include "document/EditJournal.h"

#include "document/EditJournalRecord.h"

#include "platform/CFileException.h"
#include "platform/FileIdentity.h"
#include "platform/Format.h"
#include "platform/StateDir.h"
#include "platform/StateFile.h"
#include "res/Strings.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using JournalRecord::Loaded;
using JournalRecord::LoadPlan;

namespace {
const char* OpName(uint32_t nOp)
{
    return nOp == EditPlan::opPaste ? "paste" : "delete";
}

// The journals in the state folder under their own names (not those set aside, nor those being
// written), but strExcept.
std::vector<std::string> JournalsBut(const std::string& strExcept)
{
    std::vector<std::string> paths;
    const std::string strDir = StateDir::Path();
    DIR* d = strDir.empty() ? nullptr : opendir(strDir.c_str());
    if (!d)
        return paths;
    while (dirent* e = readdir(d)) {
        uint64_t nDev = 0, nIno = 0;
        const std::string strPath = strDir + "/" + e->d_name;
        if (StateName::Parse(e->d_name, "edit", ".journal", nDev, nIno) && strPath != strExcept)
            paths.push_back(strPath);
    }
    closedir(d);
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The journal's plan fits the file: a length the edit can have left, and every header byte as
// it was before the edit or as the edit leaves it.
bool FitsFile(const Loaded& l, CFile& file)
{
    const EditPlan& p = l.plan;
    const int64_t nSize = file.GetLength();
    const int64_t nLengths[] = {p.nLengthBefore, p.nLengthAfter, p.nLengthBefore + p.nInsertBytes,
                                p.nLengthAfter - p.nCollapseBytes};
    if (nSize < *std::min_element(std::begin(nLengths), std::end(nLengths))
        || nSize > *std::max_element(std::begin(nLengths), std::end(nLengths)))
        return false;
    auto at = [](const std::vector<FilePatch>& v, int64_t nPos) -> const std::vector<uint8_t>* {
        for (const FilePatch& q : v) {
            if (q.nPos == nPos)
                return &q.bytes;
        }
        return nullptr;
    };
    for (size_t i = 0; i < p.before.size(); ++i) {
        const FilePatch& b = p.before[i];
        std::vector<uint8_t> now(b.bytes.size());
        int n = file.Read(now.data(), static_cast<int>(now.size()), b.nPos);
        now.resize(static_cast<size_t>(n));
        if (now.size() != b.bytes.size())
            return false;
        // Byte by byte: a header write torn by the stop leaves some of each.
        const std::vector<uint8_t>* pAfter = at(p.after, b.nPos);
        const std::vector<uint8_t>* pCollapsed = at(p.collapsed, b.nPos);
        auto is = [&](const std::vector<uint8_t>* v, size_t k) {
            return v && k < v->size() && now[k] == (*v)[k];
        };
        for (size_t k = 0; k < now.size(); ++k) {
            if (now[k] != b.bytes[k] && !is(pAfter, k) && !is(pCollapsed, k))
                return false;
        }
    }
    return true;
}

// The paste's source as the journal names it: the same file, or, on a disk that came back under
// another device number (and perhaps numbered its files anew), one at its path with its size and
// modification time.
bool SourceFits(const FillPlan& f, int fd)
{
    FileIdentity id;
    if (!FileIdentity::Of(fd, id) || id.nSize != f.nSize || id.nMtimeNs != f.nMtimeNs)
        return false;
    return id.nDev != f.nDev || id.nIno == f.nIno;
}

std::string KeepAsidePath(const std::string& strPath)
{
    std::string strKept = strPath + ".kept";
    for (int i = 2; access(strKept.c_str(), F_OK) == 0; ++i)
        strKept = strPath + ".kept" + std::to_string(i);
    if (::rename(strPath.c_str(), strKept.c_str()) != 0)
        throw CFileException(CFileException::opOpen, strPath, errno);
    StateFile::SyncFolderOf(strKept);
    return strKept;
}

std::string KeepAside(CFile& journal, const std::string& strPath)
{
    journal.Close();
    return KeepAsidePath(strPath);
}

// A journal that a stop left before it was renamed to its name: its edit never began. False when
// there is none (or its edit is beginning now).
bool RemoveUnbegun(const std::string& strPath)
{
    int h = ::open(strPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (h < 0)
        return false;
    const bool bFree = flock(h, LOCK_EX | LOCK_NB) == 0;
    const bool bRemoved = bFree && ::unlink(strPath.c_str()) == 0;
    ::close(h);
    if (bRemoved)
        StateFile::SyncFolderOf(strPath);
    return bRemoved;
}
} // namespace

// The steps of the recovery that reach into the journal.
struct RecoverySteps
{
    enum class Verdict
    {
        Unreadable, // no copy of the plan, no checkpoint, or the newest one's saved bytes, reads
                    // back
        Foreign,    // it reads, and does not fit the file
        Fits,
    };
    static bool OpenJournal(EditJournal& j, const std::string& strPath, int nFlags);
    static Verdict Judge(EditJournal& j, Loaded& l);
    static bool LockToApply(EditJournal& j, Loaded& l);
    static bool FindElsewhere(EditJournal& j, Loaded& l, const std::string& strNamed, bool bLock);
    static void Apply(EditJournal& j, const Loaded& l, CFile& file, EditRecovery::Result& r);
};

using Verdict = RecoverySteps::Verdict;

// Opens the journal at strPath into j; false when there is none there.
bool RecoverySteps::OpenJournal(EditJournal& j, const std::string& strPath, int nFlags)
{
    int h = ::open(strPath.c_str(), nFlags | O_NOFOLLOW | O_CLOEXEC);
    if (h < 0) {
        if (errno == ENOENT)
            return false;
        throw CFileException(CFileException::opOpen, strPath, errno);
    }
    j.m_journal.AdoptDescriptor(h, strPath);
    j.m_strPath = strPath;
    return true;
}

// Reads the plan and the newest checkpoint of the journal open in j into j, and judges them
// against the file j edits. Changes nothing.
RecoverySteps::Verdict RecoverySteps::Judge(EditJournal& j, Loaded& l)
{
    l = LoadPlan(j.m_journal);
    if (!l.bPlan)
        return Verdict::Unreadable;
    if (!FitsFile(l, j.m_file))
        return Verdict::Foreign;
    j.m_plan = l.plan;
    j.m_nPlanBytes = l.nPlanBytes;
    j.m_nWindow = l.nWindow;
    j.m_nVersion = l.nVersion;
    if (!j.ReserveBuffers(l.plan, nullptr))
        throw std::bad_alloc();
    EditJournal::Slot a, b;
    const bool bA = j.ReadSlot(0, a), bB = j.ReadSlot(1, b);
    if (!bA && !bB)
        return Verdict::Unreadable;
    j.m_slot = bA && (!bB || a.nSeq > b.nSeq) ? a : b;
    // The newest head is not passed over for the older one when its saved bytes are damaged:
    // the window after it may have begun.
    if (!j.SavedBytesWhole(j.m_slot))
        return Verdict::Unreadable;
    // The last block the checkpoint knows to be on disk must still be there, and the next one it
    // is to read (with the saved bytes in their place): a file that someone rewrote since, even
    // with the same header and length, is not this edit's file any more.
    const EditJournal::Slot& s = j.m_slot;
    if (j.LastBlockSum(s.nChunk) != s.nLastSum)
        return Verdict::Foreign;
    if (l.nVersion != 1 && s.nPhase == EditJournal::phaseMove && s.nChunk < j.Chunks()
        && j.NextBlockSum(s.nChunk, &s) != s.nNextSum)
        return Verdict::Foreign;
    return Verdict::Fits;
}

// Takes the lock of the journal open in j, the one an edit that runs holds. A look over the
// journals holds it only for a moment; an edit that runs holds it for long, but its journal fits
// no file that this process could open: so the wait is only for one that fits. False when the
// journal is not one to go on with (it does not fit, or was removed while waiting).
bool RecoverySteps::LockToApply(EditJournal& j, Loaded& l)
{
    const int h = j.m_journal.GetHandle();
    if (flock(h, LOCK_EX | LOCK_NB) != 0) {
        if (Judge(j, l) != Verdict::Fits)
            return false;
        while (flock(h, LOCK_EX) != 0 && errno == EINTR) {
        }
        struct stat st;
        if (fstat(h, &st) != 0 || st.st_nlink == 0)
            return false;
    }
    return true;
}

// The journal among the others whose plan names this file's path or inode and fits it, open and
// locked in j with its plan and checkpoint read; false when there is none.
bool RecoverySteps::FindElsewhere(EditJournal& j, Loaded& l, const std::string& strNamed,
                                  bool bLock)
{
    FileIdentity id;
    if (!FileIdentity::Of(j.m_file.GetHandle(), id))
        return false;
    for (const std::string& strPath : JournalsBut(strNamed)) {
        j.m_journal.Close();
        Loaded first;
        try {
            if (!OpenJournal(j, strPath, bLock ? O_RDWR : O_RDONLY))
                continue;
            first = LoadPlan(j.m_journal);
        } catch (const CFileException&) {
            // One that cannot be read now names no file that can be told: it is left for the look
            // over the journals, and does not stop the open of this file.
            continue;
        }
        if (!first.bPlan || (first.strFile != j.m_file.GetFilePath() && first.nIno != id.nIno))
            continue;
        if ((!bLock || LockToApply(j, l)) && Judge(j, l) == Verdict::Fits)
            return true;
    }
    j.m_journal.Close();
    return false;
}

void RecoverySteps::Apply(EditJournal& j, const Loaded& l, CFile&, EditRecovery::Result& r)
{
    if (j.m_slot.nPhase == EditJournal::phaseInsert && !j.InsertStep()) {
        // The file system refuses the blocks (the edit stopped before it took another way, or the
        // file is on another file system now): nothing was inserted, so the file is as it was.
        j.RemoveJournal();
        r.outcome = EditRecovery::outcomeUnchanged;
        return;
    }
    if (j.m_slot.nPhase == EditJournal::phaseMove) {
        j.RestoreSaved();
        j.Move(nullptr);
    }
    if (j.m_slot.nPhase != EditJournal::phaseEnd && j.m_slot.nPhase != EditJournal::phaseExtents
        && l.plan.bFill) {
        const FillPlan& f = l.plan.fill;
        int fd = ::open(f.strSource.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0 || !SourceFits(f, fd)) {
            if (fd >= 0)
                ::close(fd);
            r.outcome = EditRecovery::outcomeKeptAside;
            r.strKeptAs = KeepAside(j.m_journal, j.m_strPath);
            return;
        }
        struct Closer
        {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{fd};
        CWaveFile src;
        src.AttachHandle(fd);
        src.ReadHeader();
        if (!j.ReserveBuffers(l.plan, &src))
            throw std::bad_alloc();
        j.Fill(src, nullptr);
    }
    j.Finish();
    r.outcome = EditRecovery::outcomeCompleted;
}
EditRecovery::Result EditRecovery::Recover(CFile& file)
{
    Result r;
    const std::string strNamed = EditJournal::PathFor(file.GetHandle());
    if (strNamed.empty())
        return r;
    if (RemoveUnbegun(strNamed + ".new"))
        r.outcome = outcomeUnchanged;
    EditJournal j(file);
    Loaded l;
    if (RecoverySteps::OpenJournal(j, strNamed, O_RDWR)) {
        // Only a look over the journals holds it, for a moment: this file is ours.
        while (flock(j.m_journal.GetHandle(), LOCK_EX) != 0 && errno == EINTR) {
        }
        const Verdict v = RecoverySteps::Judge(j, l);
        r.nOp = l.plan.nOp;
        if (v != Verdict::Fits) {
            r.outcome = outcomeKeptAside;
            r.bUnreadable = v == Verdict::Unreadable;
            r.strKeptAs = KeepAside(j.m_journal, j.m_strPath);
            return r;
        }
    } else if (!RecoverySteps::FindElsewhere(j, l, strNamed, true)) {
        return r;
    }
    r.nOp = l.plan.nOp;
    RecoverySteps::Apply(j, l, file, r);
    return r;
}

std::string EditRecovery::Describe(int fd)
{
    CFile file;
    file.AttachDescriptor(fd);
    EditJournal j(file);
    const std::string strNamed = EditJournal::PathFor(fd);
    if (strNamed.empty())
        return {};
    Loaded l;
    if (RecoverySteps::OpenJournal(j, strNamed, O_RDONLY)) {
        const Verdict v = RecoverySteps::Judge(j, l);
        if (v == Verdict::Unreadable)
            return "an edit whose journal does not read back (it will be kept aside)";
        if (v == Verdict::Foreign)
            return std::string(OpName(l.plan.nOp))
                   + ", whose journal does not fit the file (it will be kept aside)";
    } else if (!RecoverySteps::FindElsewhere(j, l, strNamed, false)) {
        return access((strNamed + ".new").c_str(), F_OK) == 0
                   ? "an edit that stopped before the file changed"
                   : "";
    }
    const std::string strOp = OpName(l.plan.nOp);
    const EditJournal::Slot& s = j.m_slot;
    char sz[160];
    if (s.nPhase == EditJournal::phaseMove)
        std::snprintf(sz, sizeof sz, "%s, %lld of %lld blocks moved", strOp.c_str(),
                      static_cast<long long>(s.nChunk), static_cast<long long>(j.Chunks()));
    else if (s.nPhase == EditJournal::phaseInsert)
        std::snprintf(sz, sizeof sz, "%s, blocks to insert before the move", strOp.c_str());
    else if (s.nPhase == EditJournal::phaseExtents)
        std::snprintf(sz, sizeof sz, "%s, written, padding blocks not given back", strOp.c_str());
    else if (s.nPhase == EditJournal::phaseFill)
        std::snprintf(sz, sizeof sz, "%s, moved, pasted frames not all written", strOp.c_str());
    else
        std::snprintf(sz, sizeof sz, "%s, all moved, header not written", strOp.c_str());
    return sz;
}

std::string EditRecovery::KeepAsideForMissing(const std::string& strFile)
{
    std::string strDir = StateDir::Path();
    std::string strKept;
    DIR* d = strDir.empty() ? nullptr : opendir(strDir.c_str());
    if (!d)
        return {};
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        std::string strName = e->d_name;
        if (strName.rfind("edit-", 0) == 0 && strName.size() > 8
            && strName.compare(strName.size() - 8, 8, ".journal") == 0)
            names.push_back(strName);
    }
    closedir(d);
    for (const std::string& strName : names) {
        std::string strPath = strDir + "/" + strName;
        CFile journal;
        int h = ::open(strPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (h < 0)
            continue;
        journal.AdoptDescriptor(h, strPath);
        // An edit that runs holds its journal, and goes on through its descriptor.
        if (flock(h, LOCK_EX | LOCK_NB) != 0)
            continue;
        Loaded l = LoadPlan(journal);
        if (l.bPlan && l.strFile == strFile && access(strFile.c_str(), F_OK) != 0)
            strKept = KeepAside(journal, strPath);
    }
    return strKept;
}

bool EditRecovery::ReadOrigin(int hJournal, Origin& origin)
{
    CFile journal;
    journal.AttachDescriptor(hJournal);
    Loaded l = LoadPlan(journal);
    if (!l.bPlan)
        return false;
    origin.strFile = l.strFile;
    origin.nDev = l.nDev;
    origin.nIno = l.nIno;
    return true;
}

std::string EditRecovery::SetAside(const std::string& strJournal)
{
    return KeepAsidePath(strJournal);
}

std::string EditRecovery::Message(const Result& r, const std::string& strPath)
{
    const char* pszOp =
        r.nOp == EditPlan::opPaste ? Strings::kRecoverOpPaste : Strings::kRecoverOpDelete;
    switch (r.outcome) {
    case outcomeNone:
        return {};
    case outcomeUnchanged:
        return Format(Strings::kRecoverUnchanged, strPath.c_str());
    case outcomeCompleted:
        return Format(Strings::kRecoverCompleted, strPath.c_str(), pszOp);
    case outcomeKeptAside:
        return Format(r.bUnreadable ? Strings::kRecoverUnreadable : Strings::kRecoverKeptAside,
                      strPath.c_str(), r.strKeptAs.c_str());
    }
    return {};
}
