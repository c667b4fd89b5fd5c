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
#include <unistd.h>

using JournalRecord::Loaded;
using JournalRecord::LoadPlan;

namespace {
const char* OpName(uint32_t nOp)
{
    return nOp == EditPlan::opPaste ? "paste" : "delete";
}

// Opens the journal of the file open on fd; false when there is none.
bool OpenJournal(int fd, std::string& strPath, CFile& journal, int nFlags)
{
    strPath = EditJournal::PathFor(fd);
    if (strPath.empty())
        return false;
    int h = ::open(strPath.c_str(), nFlags | O_NOFOLLOW | O_CLOEXEC);
    if (h < 0) {
        if (errno == ENOENT)
            return false;
        throw CFileException(CFileException::opOpen, strPath, errno);
    }
    journal.AdoptDescriptor(h, strPath);
    return true;
}

// The journal's plan fits the file open on fd: same device and inode, a length the edit can
// have left, and every header byte as it was before the edit or as the edit leaves it.
bool FitsFile(const Loaded& l, CFile& file)
{
    FileIdentity id;
    if (!FileIdentity::Of(file.GetHandle(), id) || id.nDev != l.nDev || id.nIno != l.nIno)
        return false;
    const EditPlan& p = l.plan;
    const int64_t nLengths[] = {p.nLengthBefore, p.nLengthAfter, p.nLengthBefore + p.nInsertBytes,
                                p.nLengthAfter - p.nCollapseBytes};
    if (id.nSize < *std::min_element(std::begin(nLengths), std::end(nLengths))
        || id.nSize > *std::max_element(std::begin(nLengths), std::end(nLengths)))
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
} // namespace

EditRecovery::Result EditRecovery::Recover(CFile& file)
{
    Result r;
    EditJournal j(file);
    if (!OpenJournal(file.GetHandle(), j.m_strPath, j.m_journal, O_RDWR))
        return r;
    Loaded l = LoadPlan(j.m_journal);
    if (!l.bPlan) {
        // The plan is written and flushed before the file changes: a plan that does not read
        // back whole means the edit never began.
        j.RemoveJournal();
        r.outcome = outcomeUnchanged;
        return r;
    }
    r.nOp = l.plan.nOp;
    if (!FitsFile(l, file)) {
        r.outcome = outcomeKeptAside;
        r.strKeptAs = KeepAside(j.m_journal, j.m_strPath);
        return r;
    }
    j.m_plan = l.plan;
    j.m_nPlanBytes = l.nPlanBytes;
    j.m_nWindow = l.nWindow;
    if (!j.ReserveBuffers(l.plan, nullptr))
        throw std::bad_alloc();
    EditJournal::Slot a, b;
    bool bA = j.ReadSlot(0, a), bB = j.ReadSlot(1, b);
    if (!bA && !bB) {
        j.RemoveJournal();
        r.outcome = outcomeUnchanged;
        return r;
    }
    j.m_slot = bA && (!bB || a.nSeq > b.nSeq) ? a : b;
    // The last block the checkpoint knows to be on disk must still be there: a file that someone
    // rewrote since, even with the same header and length, is not this edit's file any more.
    if (j.LastBlockSum(j.m_slot.nChunk) != j.m_slot.nLastSum) {
        r.outcome = outcomeKeptAside;
        r.strKeptAs = KeepAside(j.m_journal, j.m_strPath);
        return r;
    }

    if (j.m_slot.nPhase == EditJournal::phaseInsert && !j.InsertStep())
        throw CFileException(CFileException::opWrite, file.GetFilePath(), EOPNOTSUPP);
    if (j.m_slot.nPhase == EditJournal::phaseMove) {
        j.RestoreSaved();
        j.Move(nullptr);
    }
    if (j.m_slot.nPhase != EditJournal::phaseEnd && j.m_slot.nPhase != EditJournal::phaseExtents
        && l.plan.bFill) {
        const FillPlan& f = l.plan.fill;
        int fd = ::open(f.strSource.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        FileIdentity id;
        if (fd < 0 || !FileIdentity::Of(fd, id) || id.nDev != f.nDev || id.nIno != f.nIno
            || id.nSize != f.nSize || id.nMtimeNs != f.nMtimeNs) {
            if (fd >= 0)
                ::close(fd);
            r.outcome = outcomeKeptAside;
            r.strKeptAs = KeepAside(j.m_journal, j.m_strPath);
            return r;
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
    r.outcome = outcomeCompleted;
    return r;
}

std::string EditRecovery::Describe(int fd)
{
    CFile file;
    file.AttachDescriptor(fd);
    EditJournal j(file);
    if (!OpenJournal(fd, j.m_strPath, j.m_journal, O_RDONLY))
        return {};
    Loaded l = LoadPlan(j.m_journal);
    if (!l.bPlan)
        return "an edit that stopped before the file changed";
    std::string strOp = OpName(l.plan.nOp);
    if (!FitsFile(l, file))
        return strOp + ", whose journal does not fit the file (it will be kept aside)";
    j.m_plan = l.plan;
    j.m_nPlanBytes = l.nPlanBytes;
    j.m_nWindow = l.nWindow;
    if (!j.ReserveBuffers(l.plan, nullptr))
        return strOp;
    EditJournal::Slot a, b;
    bool bA = j.ReadSlot(0, a), bB = j.ReadSlot(1, b);
    if (!bA && !bB)
        return "an edit that stopped before the file changed";
    const EditJournal::Slot& s = bA && (!bB || a.nSeq > b.nSeq) ? a : b;
    if (j.LastBlockSum(s.nChunk) != s.nLastSum)
        return strOp + ", whose journal does not fit the file (it will be kept aside)";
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
        return Format(Strings::kRecoverKeptAside, strPath.c_str(), r.strKeptAs.c_str());
    }
    return {};
}
