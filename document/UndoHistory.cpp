// SPDX-License-Identifier: MIT
#include "document/UndoHistory.h"

#include "document/RecordUndo.h"

#include "platform/CFileException.h"
#include "platform/FileIdentity.h"
#include "platform/StateDir.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <sys/stat.h>

namespace {
// Bytes of each window around the frames of the last step that key the history.
constexpr int64_t kWindow = 32;

// Head and tail bytes of the samples of a wave file (the data file of an entry).
bool DataEnds(const std::string& strPath, int64_t nBytes, std::vector<uint8_t>& head,
              std::vector<uint8_t>& tail)
{
    CFile f;
    if (!f.Open(strPath, CFile::modeRead | CFile::modeStateFile))
        return false;
    int64_t nLength = f.GetLength();
    int64_t nOff = nLength - nBytes;
    if (nOff < 0)
        return false;
    int64_t n = std::min(kWindow, nBytes);
    head.resize(static_cast<size_t>(n));
    tail.resize(static_cast<size_t>(n));
    return f.Read(head.data(), static_cast<int>(n), nOff) == n
           && f.Read(tail.data(), static_cast<int>(n), nLength - n) == n;
}
} // namespace

UndoHistory::Load UndoHistory::Open(CFile& file, int64_t nDataOffset, int nFrameBytes,
                                    bool bRemoveStray)
{
    Close();
    m_pFile = &file;
    m_nDataOffset = nDataOffset;
    m_nFrameBytes = std::max(nFrameBytes, 1);
    FileIdentity id;
    if (!FileIdentity::Of(file.GetHandle(), id))
        return loadEmpty;
    m_strDir = StateDir::Path();
    if (m_strDir.empty())
        return loadEmpty;
    m_strPath = m_strDir + "/" + StateName::For("undo", id.nDev, id.nIno, ".history");
    if (m_bLookOnly)
        return Resolve();
    // Only the file's holder makes its history: without one there is nothing to lock for.
    struct stat stHistory;
    if (lstat(m_strPath.c_str(), &stHistory) != 0 && errno == ENOENT) {
        if (bRemoveStray)
            RemoveStrayData();
        return loadEmpty;
    }
    std::optional<Held> held;
    try {
        held.emplace(*this);
    } catch (const CFileException&) {
        // No usable lock (a link or another user's file at its name): the history is neither
        // read nor changed, and a change of it raises the lock's error before the file changes.
        return loadEmpty;
    }
    Load result = Resolve();
    if (bRemoveStray)
        RemoveStrayData();
    return result;
}

UndoHistory::Load UndoHistory::Look(CFile& file, int64_t nDataOffset, int nFrameBytes)
{
    m_bLookOnly = true;
    Load result = Open(file, nDataOffset, nFrameBytes);
    m_bLookOnly = false;
    return result;
}

UndoHistory::Load UndoHistory::Resolve()
{
    if (!Read())
        return loadEmpty;
    if (m_bLookOnly) {
        if (!m_pending.bActive && !Matches(m_key))
            return loadDropped;
        return m_entries.empty() ? loadEmpty : loadValid;
    }
    if (m_pending.bActive) {
        if (m_pending.bAdd && m_pending.added.nOp == opRecord) {
            if (!ResolveRecording()) {
                DropAll();
                return loadDropped;
            }
        } else if (Matches(m_key)) {
            CancelSwap();
        } else if (PendingDone()) {
            EndSwap();
        } else {
            DropAll();
            return loadDropped;
        }
        return m_entries.empty() ? loadEmpty : loadValid;
    }
    if (!Matches(m_key)) {
        DropAll();
        return loadDropped;
    }
    return m_entries.empty() ? loadEmpty : loadValid;
}

bool UndoHistory::ResolveRecording()
{
    // A recording stopped by a kill or a power cut: the file grew by what it recorded past the
    // old end, and its data file holds (at least) every old frame it overwrote, from nAt on. The
    // key is no guide here: a power cut can keep overwritten frames between its windows and lose
    // the change time.
    const Entry& e = m_pending.added;
    const int64_t nGrowth = m_pFile->GetLength() - m_pending.nLengthAfter;
    if (nGrowth < 0)
        return false;
    int64_t nSaved = 0;
    if (!e.strData.empty())
        nSaved = RecordUndo::RecoverFrames(DataPath(e), m_nFrameBytes);
    // Past the old end means every old frame after nAt was overwritten, so all were saved first.
    if (nSaved < 0 || nSaved > e.nData || (nGrowth > 0 && nSaved != e.nData))
        return false;
    // A write torn within a frame leaves a part frame at the end, which is no sample.
    const int64_t nHere = nGrowth > 0 ? e.nData + nGrowth / m_nFrameBytes : nSaved;
    if (nHere == 0) {
        // Nothing overwritten: a file changed all the same was changed by someone else.
        if (!Matches(m_key))
            return false;
        CancelSwap();
        return true;
    }
    // Frames saved but not yet overwritten come back as they are: the undo restores every one.
    EndRecord(nHere, nSaved, e.before);
    return true;
}

void UndoHistory::Close()
{
    m_pFile = nullptr;
    m_strPath.clear();
    m_entries.clear();
    m_nCursor = 0;
    m_pending = Pending();
    m_key = Key();
    m_nNextSeq = 1;
    m_strFile.clear();
    m_nMissingSince = 0;
}

UndoHistory::Key UndoHistory::KeyNow(int64_t nAt, int64_t nFrames) const
{
    Key k;
    FileIdentity id;
    if (!FileIdentity::Of(m_pFile->GetHandle(), id))
        return k;
    k.nDev = id.nDev;
    k.nIno = id.nIno;
    k.nSize = id.nSize;
    k.nCtimeNs = id.nCtimeNs;
    int64_t nFrom = m_nDataOffset + nAt * m_nFrameBytes;
    int64_t nTo = nFrom + nFrames * m_nFrameBytes;
    const int64_t spans[4][2] = {{nFrom - kWindow, nFrom},
                                 {nFrom, std::min(nTo, nFrom + kWindow)},
                                 {std::max(nFrom, nTo - kWindow), nTo},
                                 {nTo, nTo + kWindow}};
    for (const auto& s : spans) {
        int64_t a = std::max(s[0], m_nDataOffset), b = std::min(s[1], k.nSize);
        if (b <= a)
            continue;
        std::vector<uint8_t> buf(static_cast<size_t>(b - a));
        int n = m_pFile->Read(buf.data(), static_cast<int>(b - a), a);
        buf.resize(static_cast<size_t>(std::max(n, 0)));
        k.around.insert(k.around.end(), buf.begin(), buf.end());
    }
    return k;
}

bool UndoHistory::Matches(const Key& k) const
{
    Key now = KeyNow(m_nKeyAt, m_nKeyFrames);
    return now.nDev == k.nDev && now.nIno == k.nIno && now.nSize == k.nSize
           && now.nCtimeNs == k.nCtimeNs && now.around == k.around;
}

bool UndoHistory::PendingDone() const
{
    const int64_t nLength = m_pFile->GetLength();
    if (nLength != m_pending.nLengthAfter && nLength != m_pending.nLengthCollapsed)
        return false;
    // An edit's written frames are not kept; its journal made it whole or not begun, and the
    // history's key no longer fits.
    if (m_pending.bAdd)
        return true;
    if (m_pending.nIndex >= m_entries.size())
        return false;
    const Entry& e = m_entries[m_pending.nIndex];
    if (e.nData == 0)
        return true;
    int64_t nBytes = e.nData * m_nFrameBytes;
    std::vector<uint8_t> head, tail;
    if (!DataEnds(DataPath(e), nBytes, head, tail))
        return false;
    int64_t n = static_cast<int64_t>(head.size());
    int64_t nFrom = m_nDataOffset + e.nAt * m_nFrameBytes;
    std::vector<uint8_t> h(head.size()), t(tail.size());
    return m_pFile->Read(h.data(), static_cast<int>(n), nFrom) == n
           && m_pFile->Read(t.data(), static_cast<int>(n), nFrom + nBytes - n) == n && h == head
           && t == tail;
}

void UndoHistory::Rekey()
{
    m_key = KeyNow(m_nKeyAt, m_nKeyFrames);
}

void UndoHistory::BeginAdd(const Entry& entry, int64_t nLengthAfter, int64_t nLengthCollapsed,
                           bool bJournalFollows)
{
    Held held(*this);
    Reread();
    m_pending = Pending();
    m_pending.bActive = true;
    m_pending.bAdd = true;
    m_pending.added = entry;
    m_pending.added.nAge = NewAge();
    m_pending.nLengthAfter = nLengthAfter;
    m_pending.nLengthCollapsed = nLengthCollapsed;
    m_nKeyAt = entry.nAt;
    m_nKeyFrames = entry.nData;
    Rekey();
    Write(bJournalFollows ? FolderSync::ByJournal : FolderSync::After);
}

void UndoHistory::ExpectLength(int64_t nLengthAfter, int64_t nLengthCollapsed)
{
    if (!m_pending.bActive)
        return;
    Held held(*this);
    // Before the file changes: a swap whose entry is gone must not begin.
    if (!RereadPending())
        throw CFileException(CFileException::opRead, m_strPath, ENOENT);
    m_pending.nLengthAfter = nLengthAfter;
    m_pending.nLengthCollapsed = nLengthCollapsed;
    Rekey();
    Write(FolderSync::ByJournal);
}

void UndoHistory::EndAdd()
{
    Held held(*this);
    RereadPending();
    Entry entry = m_pending.added;
    if (entry.nAge == 0)
        entry.nAge = NewAge();
    m_pending = Pending();
    std::vector<std::string> gone;
    while (m_entries.size() > m_nCursor) {
        gone.push_back(m_entries.back().strData);
        m_entries.pop_back();
    }
    m_entries.push_back(entry);
    m_nCursor = m_entries.size();
    const std::vector<std::string> trimmed = Trim(Budget());
    gone.insert(gone.end(), trimmed.begin(), trimmed.end());
    m_nKeyAt = entry.nAt;
    m_nKeyFrames = entry.nHere;
    Rekey();
    // Data files go only once no history on disk names them.
    Write(gone.empty() ? FolderSync::Beside : FolderSync::After);
    for (const std::string& s : gone)
        RemoveData(s);
}

void UndoHistory::EndRecord(int64_t nHere, int64_t nData, const Marks& after)
{
    if (!Adding())
        return;
    if (nHere <= 0) {
        CancelSwap();
        return;
    }
    Entry& e = m_pending.added;
    e.nHere = nHere;
    e.nData = nData;
    e.nDataBytes = nData * m_nFrameBytes;
    e.after = after;
    if (nData == 0) {
        RemoveData(e.strData);
        e.strData.clear();
    }
    EndAdd();
}

void UndoHistory::Clear()
{
    if (!IsOpen())
        return;
    // Called where the file has already changed (a recording, an edit whose history could not
    // be written): the history goes even when the lock cannot be had.
    std::optional<Held> held;
    try {
        held.emplace(*this);
        RereadPending();
    } catch (const CFileException&) {
    }
    DropAll();
}

void UndoHistory::DropAll()
{
    for (const Entry& e : m_entries)
        RemoveData(e.strData);
    if (m_pending.bActive)
        RemoveData(m_pending.bAdd ? m_pending.added.strData : m_pending.strNewData);
    m_entries.clear();
    m_nCursor = 0;
    m_pending = Pending();
    ::unlink(m_strPath.c_str());
}

bool UndoHistory::BeginSwap(size_t i, const std::string& strNewData, int64_t nNewDataBytes,
                            int64_t nLengthAfter, int64_t nLengthCollapsed)
{
    Held held(*this);
    if (i >= m_entries.size())
        return false;
    const int64_t nAge = m_entries[i].nAge;
    const bool bRedo = i >= m_nCursor;
    Reread();
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
                           [&](const Entry& e) { return e.nAge == nAge; });
    if (it == m_entries.end())
        return false;
    i = static_cast<size_t>(it - m_entries.begin());
    if (bRedo ? i != m_nCursor : i + 1 != m_nCursor)
        return false;
    m_pending = Pending();
    m_pending.bActive = true;
    m_pending.nLengthCollapsed = nLengthCollapsed;
    m_pending.nIndex = i;
    m_pending.nAge = nAge;
    m_pending.strNewData = strNewData.substr(strNewData.rfind('/') + 1);
    m_pending.nNewDataBytes = nNewDataBytes;
    m_pending.nLengthAfter = nLengthAfter;
    // Keyed to the file as it is now (a paste's reservation changed its change time).
    m_nKeyAt = m_entries[i].nAt;
    m_nKeyFrames = m_entries[i].nHere;
    Rekey();
    // Made durable by the journal's begin, after ExpectLength names the length; a swap that does
    // not begin is taken back by CancelSwap.
    Write(FolderSync::ByJournal);
    return true;
}

void UndoHistory::EndSwap()
{
    Held held(*this);
    if (m_pending.bAdd) {
        EndAdd();
        return;
    }
    if (!RereadPending()) {
        // Nothing but a hand in the state folder takes a pending entry: the history is lost.
        DropAll();
        return;
    }
    Entry& e = m_entries[m_pending.nIndex];
    std::string strOld = e.strData;
    e.strData = e.nHere > 0 ? m_pending.strNewData : std::string();
    e.nDataBytes = m_pending.nNewDataBytes;
    std::swap(e.nHere, e.nData);
    e.bUndone = !e.bUndone;
    m_nCursor = e.bUndone ? m_pending.nIndex : m_pending.nIndex + 1;
    m_nKeyAt = e.nAt;
    m_nKeyFrames = e.nHere;
    m_pending = Pending();
    Rekey();
    Write(strOld.empty() ? FolderSync::Beside : FolderSync::After);
    RemoveData(strOld);
}

void UndoHistory::CancelSwap()
{
    Held held(*this);
    RereadPending();
    std::string strNew = m_pending.bAdd ? m_pending.added.strData : m_pending.strNewData;
    m_pending = Pending();
    Write();
    RemoveData(strNew);
}

void UndoHistory::Reread()
{
    // A name given out since the last read must not be given again.
    const uint64_t nSeq = m_nNextSeq;
    if (!Read()) {
        m_entries.clear();
        m_nCursor = 0;
        m_pending = Pending();
    }
    m_nNextSeq = std::max(m_nNextSeq, nSeq);
}

bool UndoHistory::RereadPending()
{
    // Only this holder begins and ends its steps, so its pending step is the one that counts (a
    // recording's end fills in its entry before adding it); another instance's trimming may have
    // moved the pending entry's index, never taken it.
    const Pending mine = m_pending;
    Reread();
    m_pending = mine;
    if (!mine.bActive || mine.bAdd)
        return true;
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
                           [&](const Entry& e) { return e.nAge == mine.nAge; });
    if (it == m_entries.end())
        return false;
    m_pending.nIndex = static_cast<size_t>(it - m_entries.begin());
    return true;
}
