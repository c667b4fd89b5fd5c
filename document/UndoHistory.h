#pragma once

#include "platform/CFile.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// The undo history of one wave file, kept in the per-user state folder next to the edits'
// journals: one history file named by the file's device and inode, and for each entry one wave
// file of the frames that swapping the entry puts back (the frames the edit removed or
// overwrote, or after an undo the frames the undo removed). Undoing and redoing an entry are the
// same swap: frames [nAt, nAt + nHere) of the file are replaced by the entry's data, after those
// frames were saved as the entry's new data.
//
// The history belongs to the file as the last recorded step left it: device, inode, size, change
// time and the bytes around that step's frames. A file that does not match has been changed by
// someone else and its history is dropped. While a swap runs, the history names it as pending,
// with what the file looks like after it, so that a swap finished by the journal's recovery (or
// finished just before a crash) is taken as done, and one that never began as not done.
//
// One budget holds for the histories of every file in the state folder: after an entry is added,
// the oldest entries of all of them (by the time they were added), and data files no history
// names, go until the data fits. Every change of a history happens under the folder's undo lock
// on the history as the file holds it then, so that what another instance or qorin-edit dropped
// is never written back; a swap's entry is named as pending before its data is read, and
// trimming never takes a pending entry.
//
// Implementation: opening, adding and swapping in UndoHistory.cpp, the history file's text in
// UndoHistoryText.cpp, the folder (lock, data file names, budget, trimming) in
// UndoHistoryFolder.cpp.
class UndoHistory
{
public:
    enum Op : uint32_t
    {
        opDelete = 1,
        opPaste = 2,
        // An overwrite recording: nData old frames it overwrote from nAt, nHere frames recorded.
        opRecord = 3,
    };
    struct Marks
    {
        int64_t nLeft = -1, nRight = -1, nDisplayStart = 0;
    };
    struct Entry
    {
        uint32_t nOp = opDelete;
        int64_t nAt = 0;   // first frame of the edit
        int64_t nHere = 0; // frames at nAt now standing for the entry
        int64_t nData = 0; // frames in the data file
        bool bUndone = false;
        Marks before, after; // markers and display start before and after the edit
        std::string strData; // data file name in the state folder; empty when nData is 0
        int64_t nDataBytes = 0;
        int64_t nAge = 0; // when added (ns since the epoch; small ordinals in older histories)
    };
    enum Load
    {
        loadEmpty,   // no history
        loadValid,   // the history fits the file
        loadDropped, // the file was changed elsewhere: the history is gone
    };

    // The history of the file open in 'file' (frames of nFrameBytes from nDataOffset). Raises
    // nothing; a history that cannot be read counts as none. bRemoveStray (at the file's open,
    // while no edit of it runs): data files the history does not name go.
    Load Open(CFile& file, int64_t nDataOffset, int nFrameBytes, bool bRemoveStray = false);
    // The same without changing anything (qorin-edit info, which reads past another's lock): a
    // history the file does not match is loadDropped, a pending step is left as it is.
    Load Look(CFile& file, int64_t nDataOffset, int nFrameBytes);
    void Close();
    bool IsOpen() const { return !m_strPath.empty(); }

    bool CanUndo() const { return m_nCursor > 0; }
    bool CanRedo() const { return m_nCursor < m_entries.size(); }
    const std::vector<Entry>& Entries() const { return m_entries; }
    size_t Cursor() const { return m_nCursor; } // entries before it are done, the rest undone

    // A new data file's path for the next entry (not yet made).
    std::string NewDataPath();
    // Before an edit that leaves the file nLengthAfter bytes long: its entry (data file made,
    // durable; nHere and 'after' as the edit will leave them) is written as pending, keyed to
    // the file as it is now.
    // nLengthCollapsed: the length when the edit ends by collapsing blocks of its padding (-1 when
    // it does not try), which a file system may refuse; either length is the edit done.
    // bJournalFollows: a journaled edit follows, whose begin flushes the state folder (this
    // history's name with the journal's) before the file changes; a recording flushes it here.
    void BeginAdd(const Entry& entry, int64_t nLengthAfter, int64_t nLengthCollapsed = -1,
                  bool bJournalFollows = false);
    // After the edit: the entry is added, the undone entries go, then the oldest ones while the
    // data passes the budget; rekeyed to the file as it is.
    void EndAdd();
    bool Adding() const { return m_pending.bActive && m_pending.bAdd; }
    // An edit or a swap is named as pending: its end rewrites the history, the folder flushed.
    bool HasPending() const { return m_pending.bActive; }
    // The op and nData of the entry being added.
    uint32_t PendingOp() const { return m_pending.added.nOp; }
    int64_t PendingFrames() const { return m_pending.added.nData; }
    // A recording is begun with BeginAdd of an opRecord entry whose nData is the old frames from
    // nAt to the old end and nHere 0, with the file's length before it as nLengthAfter; its data
    // file is filled while it runs (RecordUndo). At its end: nHere frames were recorded, over
    // nData old frames saved. Nothing recorded: the entry goes.
    void EndRecord(int64_t nHere, int64_t nData, const Marks& after);
    // An edit that moved the samples' start: the frames now begin at nDataOffset.
    void SetDataOffset(int64_t nDataOffset) { m_nDataOffset = nDataOffset; }
    // The pending edit was planned again before it began (the file system refused a step): the
    // file length it will leave, keyed to the file as it is now.
    void ExpectLength(int64_t nLengthAfter, int64_t nLengthCollapsed = -1);
    // Forgets everything (the file changed without an entry: an edit without undo data).
    void Clear();

    // Before a swap of the entry at index i, and before its new data file is made: the history
    // is read again, and the swap is named as pending (the file length after it -1 until
    // ExpectLength tells it), which keeps the entry and its data from the budget's trimming.
    // False when the entry is no longer the next to undo or redo (another instance trimmed it);
    // the history then holds what is left.
    bool BeginSwap(size_t i, const std::string& strNewData, int64_t nNewDataBytes,
                   int64_t nLengthAfter = -1, int64_t nLengthCollapsed = -1);
    // After the swap finished (or when the pending swap is found done).
    void EndSwap();
    // The swap or edit did not begin: its new data file goes.
    void CancelSwap();

    // Path of the data file of an entry.
    std::string DataPath(const Entry& e) const;

    // The budget in bytes for all data of a history: s_nBudget when set (> 0), else
    // $QORIN_UNDO_BUDGET, else the smaller of 4 GiB and a quarter of the state folder's free space.
    static int64_t Budget();
    static inline int64_t s_nBudget = 0;
    // The smaller of 4 GiB and a quarter of the state folder's free space.
    static int64_t DefaultBudget();
    // The bytes the budget counts now: the data of every history in the state folder, pending
    // steps' data and data files no history names.
    static int64_t FolderUse();

    // A line per entry for qorin-edit info; empty when there is no history.
    std::vector<std::string> Describe() const;

    // The histories of files that are gone, looked over at the editor's start (nNow, seconds
    // since the epoch): a history whose file is found neither at its path nor under another name
    // in its folder, while the file system it was on is mounted (the path's nearest folder that
    // is there is on that device), goes with its data once kMissingSec have passed since a look
    // first missed it. One whose file system is not mounted there, whose path is on a network or
    // under an unmounted automount point, or that names no path (from an older version), stays
    // for the budget to take. A history whose file is found again forgets that it was missed.
    static void SweepMissing(std::time_t nNow);
    static constexpr std::time_t kMissingSec = 7 * 24 * 3600;

private:
    struct Key
    {
        uint64_t nDev = 0, nIno = 0;
        int64_t nSize = 0, nCtimeNs = 0;
        std::vector<uint8_t> around;
    };
    struct Pending
    {
        bool bActive = false;
        bool bAdd = false; // an edit adding 'added'; else a swap of entry nIndex
        Entry added;
        size_t nIndex = 0;
        std::string strNewData;
        int64_t nNewDataBytes = 0;
        int64_t nLengthAfter = 0;
        int64_t nLengthCollapsed = -1;
        int64_t nAge = 0; // of the entry a swap swaps
    };

    // The folder's undo lock for the object's outermost change; nested changes share it.
    class Held
    {
    public:
        explicit Held(UndoHistory& h);
        ~Held();
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;

    private:
        UndoHistory& m_h;
    };
    struct Folder;

    Load Resolve();
    void Reread();
    bool RereadPending();
    int64_t NewAge() const;
    std::vector<std::string> Trim(int64_t nBudget);
    static void Scan(const std::string& strDir, const UndoHistory* pOwn, Folder& folder);
    bool ResolveRecording();
    bool m_bLookOnly = false;
    void RemoveStrayData();
    Key KeyNow(int64_t nAt, int64_t nFrames) const;
    bool Matches(const Key& k) const;
    bool PendingDone() const;
    void Rekey();
    // Written beside its name, flushed and renamed over it, and the folder flushed: after the
    // rename (After); not here, since the journal's begin does it before the file changes
    // (ByJournal); or beside the new file's flush, before the rename (Beside: after an edit, whose
    // journal's removal that makes durable; the rename need not be, as the history it replaces
    // names the edit as pending, done once the file has its length).
    enum class FolderSync
    {
        After,
        ByJournal,
        Beside,
    };
    void Write(FolderSync folder = FolderSync::After);
    bool Read();
    void RemoveData(const std::string& strName);
    void DropAll();

    CFile* m_pFile = nullptr;
    // The file's path as its holder last wrote the history, and when a look at the state folder
    // first found the file gone from it (seconds; 0 while it has not).
    std::string m_strFile;
    std::time_t m_nMissingSince = 0;
    int64_t m_nDataOffset = 0;
    int m_nFrameBytes = 1;
    std::string m_strPath, m_strDir;
    Key m_key;
    int64_t m_nKeyAt = 0, m_nKeyFrames = 0;
    uint64_t m_nNextSeq = 1;
    std::vector<Entry> m_entries;
    size_t m_nCursor = 0;
    Pending m_pending;
    int m_nLockFd = -1, m_nLockDepth = 0;
};
