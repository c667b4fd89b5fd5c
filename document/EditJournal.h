// SPDX-License-Identifier: MIT
#pragma once

#include "platform/CFile.h"
#include "wavefile/CWaveFile.h"
#include "wavefile/RateStream.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

// Converted frames an edit writes after its move (the paste's frames): source frames
// [nFirst, nFirst + nFrames) converted to nRate/nChannels/nBits in blocks of nBlockFrames source
// frames, block k written at file offset nAt + k * (converted bytes of one whole block). The
// source is named by path and identified by device, inode, size and modification time, so that a
// later redo reads the very bytes the edit read.
struct FillPlan
{
    std::string strSource;
    uint64_t nDev = 0, nIno = 0;
    int64_t nSize = 0, nMtimeNs = 0;
    int64_t nFirst = 0, nFrames = 0;
    int32_t nBlockFrames = 0;
    int32_t nRate = 0, nChannels = 0, nBits = 0;
    int64_t nAt = 0;
    // How a change of rate is made: the resampler's stream, or the converting read's rule (what
    // every journal written before the resampler means).
    Resample resample = Resample::Hold;

    // The target's sample format. The record keeps it as its bits per sample, with the format
    // tag above them for a tag other than 1 (IEEE float: 3 << 16 | bits), so that a record of
    // integer samples reads as it always did.
    SampleFormat TargetFormat() const
    {
        const int nTag = (nBits >> 16) != 0 ? nBits >> 16 : 1;
        return SampleFormat::FromWave(nTag, nBits & 0xFFFF);
    }
    void SetTargetFormat(SampleFormat format)
    {
        nBits = format.Bits() | (format.Tag() == 1 ? 0 : format.Tag() << 16);
    }
};

// One in-place edit of a wave file, in file offsets: the move of nMoveBytes from nMoveFrom to
// nMoveTo (overlapping ranges end as memmove leaves them), then the fill (when bFill), then the
// end: the file's length set to nLengthAfter and the patches of 'after' written (header fields,
// the chunks after the data). 'before' holds the bytes on disk at the header patches' places when
// the edit began, to tell the file from one someone else changed.
struct EditPlan
{
    enum Op : uint32_t
    {
        opDelete = 1,
        opPaste = 2,
    };
    uint32_t nOp = opDelete;
    int64_t nMoveFrom = 0, nMoveTo = 0, nMoveBytes = 0;
    int32_t nBlockBytes = 1048576;
    bool bFill = false;
    FillPlan fill;
    int64_t nLengthBefore = 0, nLengthAfter = 0;
    std::vector<FilePatch> before, after;

    // An edit that moves the samples' start changes the layout with extent operations. Before the
    // move: nInsertBytes (whole blocks) inserted at nInsertAt, then the nPreCopyBytes that stayed
    // in front of them copied from nPreCopyFrom to nPreCopyTo. After the end: the nPostCopyBytes
    // at nPostCopyFrom copied to nPostCopyTo, nCollapseBytes removed at nCollapseAt and the
    // patches of 'collapsed' written; when the file system refuses the collapse, 'after' is
    // written again. Then, without a collapse, nPunchBytes punched at nPunchAt. The file's
    // length tells whether an insert or a collapse took place, so each is done exactly once.
    int64_t nInsertAt = 0, nInsertBytes = 0;
    int64_t nPreCopyFrom = 0, nPreCopyTo = 0, nPreCopyBytes = 0;
    int64_t nCollapseAt = 0, nCollapseBytes = 0;
    int64_t nPostCopyFrom = 0, nPostCopyTo = 0, nPostCopyBytes = 0;
    int64_t nPunchAt = 0, nPunchBytes = 0;
    std::vector<FilePatch> collapsed;
    // Last, the bytes of the padding's body that were samples or chunk headers before the edit,
    // [nZeroAt, nZeroAt + nZeroBytes) in the layout before any collapse, are written with zeros,
    // less what the collapse removed or the punch gave back: no sample the edit removed or moved
    // stays in the file. The rest of the body was padding before, which every edit leaves so.
    // Without a collapse, the zeros outside the blocks to punch are part of the end.
    int64_t nZeroAt = 0, nZeroBytes = 0;
};

// Raised at a safe point of an edit after RequestStop. bChanged: the edit had begun (its journal
// finishes it at the next open); otherwise the file is as it was.
class EditStopped : public std::exception
{
public:
    EditStopped(int nSignal, bool bChanged) : m_nSignal(nSignal), m_bChanged(bChanged) {}
    const char* what() const noexcept override { return "edit stopped"; }
    int m_nSignal;
    bool m_bChanged;
};

// The intent journal of one in-place edit: a file in the per-user state folder, named by the
// edited file's device and inode, mode 0600. It holds the plan (twice) and two checkpoint slots
// used in turn. It is written under a name of its own (….journal.new), flushed, and only then
// renamed to its name and the folder flushed: a journal under its name always had its plan and
// first checkpoint on disk before the file changed, so one that does not read back is damaged,
// never an edit that did not begin, and is kept aside. A checkpoint is taken before the first
// byte of the file changes and then after every s_nCheckpointBlocks blocks of the move:
//   1. the file's flush is started (it runs while 2 and 3 do);
//   2. the checksum of the next block's source is taken (it tells the file at a recovery);
//   3. the source bytes the next window of blocks writes over before they are read (only a shift
//      shorter than the window has any) are copied into the older slot, with their checksum, and
//      the journal is flushed;
//   4. the file's flush is waited for, and the checksum of the last block moved taken;
//   5. the slot's head (two copies, each with its checksum) is written and the journal flushed.
// Nothing of the next window is written before 5 ends. Redoing the move from the newest
// checkpoint whose head reads back is therefore right after a kill (nothing lost from the page
// cache) and after a power cut (any mix of the writes since that checkpoint reached the disk, torn
// or not, in any units) alike: a head that did not reach the disk was being written after every
// byte it names was flushed, and the window after it had not begun. A head that reads back with
// saved bytes that do not (damage after the fact) is not passed over for the older slot, since
// the window after it may have begun: the journal is kept aside. Before the fill and before the
// end the file is flushed and a checkpoint names the phase; the fill and the end are redone
// whole. "Done" is only after the end is flushed; then the journal goes.
//
// Most the journal holds: the plan (header images, the chunks after the data: at most
// CWaveFile::kMaxTrailer) twice and two slots of at most s_nCheckpointBlocks blocks less the shift
// each. A shift of a window or more saves nothing, and its windows grow up to
// 8 x s_nCheckpointBlocks.
//
class EditJournal
{
public:
    // A checkpoint slot as the journal file holds it (EditJournalRecord.h).
    struct Slot
    {
        uint64_t nSeq = 0;
        uint32_t nPhase = 0;
        int64_t nChunk = 0;
        int64_t nSavePos = 0;
        int64_t nSaveLen = 0;
        uint32_t nLastSum = 0;  // checksum of the last block moved before the checkpoint
        uint32_t nSavedSum = 0; // of the saved bytes (format 2 on)
        uint32_t nNextSum = 0;  // of the next block's source as the checkpoint found it (2 on)
    };

    // Called after each whole block of the move with the number of whole blocks done.
    using MoveProgress = std::function<void(int nBlocks)>;
    // Called after each whole block of the fill with its number and the converted bytes so far.
    using FillProgress = std::function<void(int nBlock, int64_t nBytes)>;

    // The file open read-write (and locked) that the edit changes; raw transfers of the file layer
    // only, so a store's own header writes never run in between.
    explicit EditJournal(CFile& file);
    ~EditJournal();
    EditJournal(const EditJournal&) = delete;
    EditJournal& operator=(const EditJournal&) = delete;

    // Writes the journal and makes it durable (file and folder). Nothing of the file has changed
    // when it returns. Raises the file layer's error (EEXIST when a journal is already there).
    // pFlushBeside (the edit's undo data) is flushed beside the journal, and closed.
    void Begin(const EditPlan& plan, CFile* pFlushBeside = nullptr);
    // The insert before the move (when the plan has one): false, with the file as it was and
    // the journal gone, when the file system refuses it.
    bool Insert();
    // The move from the last checkpoint on; buffers are had before Begin (ReserveBuffers).
    void Move(const MoveProgress& progress);
    // The fill from its start, converting from src (the source, open).
    void Fill(CWaveFile& src, const FillProgress& progress);
    // Flushes what the move and the fill wrote, writes the end, flushes it, gives the padding's
    // blocks back and removes the journal. bFolderSyncFollows: the caller flushes the state
    // folder next (the undo history's rewrite after the edit), which makes the removal durable
    // with it; otherwise the removal flushes the folder itself. A removal lost to a power cut
    // would bring the journal back, and its redo would change the file's change time, to which
    // that history is keyed.
    void Finish(bool bFolderSyncFollows = false);
    // Bytes the collapse removed, those punched (after Finish).
    int64_t Collapsed() const { return m_nCollapsed; }
    int64_t Punched() const { return m_nPunched; }
    // Bytes the edit copied inside the file: the moving side and the residues of the extent
    // operations (not the fill, nor the padding's zeros).
    int64_t Copied() const { return m_nCopied; }

    // The buffers the edit needs, had now so that no allocation can fail once the file changes:
    // false when a converted block would pass kMaxConvertedBlock; raises std::bad_alloc when memory
    // cannot be had. pSrc is the fill's source (its header read).
    bool ReserveBuffers(const EditPlan& plan, CWaveFile* pSrc);

    const EditPlan& Plan() const { return m_plan; }
    // Begun and not yet finished or given up: the next open finishes the edit.
    bool Pending() const { return m_journal.IsOpen(); }

    // The journal's path for the file open on fd; empty when the state folder cannot be made.
    static std::string PathFor(int fd);
    // Where the next edit of a file stops: set from a signal handler (only the flag is touched).
    static void RequestStop(int nSignal) { s_nStopSignal.store(nSignal); }
    static int StopSignal() { return s_nStopSignal.load(); }

    // Blocks between checkpoints of a move shorter than that.
    static inline int s_nCheckpointBlocks = 32;

    // Bound of one converted block of a paste: a source or target header that claims an absurd
    // rate must not make the fill ask for gigabytes.
    static constexpr int64_t kMaxConvertedBlock = 16 * 1024 * 1024;

private:
    friend class EditRecovery;
    friend struct RecoverySteps; // EditRecovery.cpp
    enum Phase : uint32_t
    {
        phaseMove = 1,
        phaseFill = 2,
        phaseEnd = 3,
        phaseInsert = 4,  // before the insert
        phaseExtents = 5, // the end is written; the collapse or punch is next
    };

    int64_t Chunks() const;
    void ChunkRange(int64_t i, int64_t& nLo, int64_t& nHi) const;
    void SpanOf(int64_t nFirst, int64_t nEnd, int64_t& nLo, int64_t& nHi) const;
    void WritePlan();
    void Checkpoint(uint32_t nPhase, int64_t nChunk, bool bSyncFile);
    // The last checkpoint has the whole move on disk (or there is none) and nothing after it.
    bool MoveIsDurable() const;
    void RestoreSaved();
    bool InsertStep();
    void CopyBytes(int64_t nFrom, int64_t nTo, int64_t n);
    void WritePatches(const std::vector<FilePatch>& patches);
    void Extents();
    // The zeros over the padding's new body, outside the blocks the plan punches or inside them
    // (where the punch was refused), in the layout without the collapse.
    enum PunchPart
    {
        Outside,
        Inside,
    };
    void ZeroPadding(PunchPart part);
    uint32_t LastBlockSum(int64_t nChunk);
    // The checksum of the source of block nChunk, as the move will read it; with saved bytes
    // (from the slot of the checkpoint s) in place of the file's where they belong.
    uint32_t NextBlockSum(int64_t nChunk, const Slot* pSaved);
    int64_t SlotOffset(uint64_t nSeq) const;
    int64_t SlotSize() const;
    bool ReadSlot(int nSlot, Slot& slot);
    // The slot's saved bytes read back whole (format 1 has no checksum of them).
    bool SavedBytesWhole(const Slot& slot);
    void RemoveJournal(bool bSyncFolder = true);

    CFile& m_file;
    CFile m_journal;
    int m_hJournal = -1;
    std::string m_strPath;
    EditPlan m_plan;
    int m_nWindow;            // blocks between checkpoints
    uint32_t m_nVersion;      // the journal file's format
    int64_t m_nPlanBytes = 0; // where the slots begin
    bool m_bNamed = true;     // under its name (a recovery's journal always is)
    Slot m_slot;
    std::vector<uint8_t> m_block, m_convert;
    int64_t m_nCollapsed = 0, m_nPunched = 0;
    int64_t m_nCopied = 0;

    static inline std::atomic<int> s_nStopSignal{0};
};

// Finishing an interrupted edit of a file at its next open (EditRecovery.cpp). A file's journal
// is the one named for its device and inode, or else one whose plan names its path or its inode
// (a disk that comes back under another device number, at another mount point, or on a file
// system that numbers its files anew at a mount). Only one that fits the file is applied: the
// length, the header bytes (as before the edit or as it leaves them), the last block the newest
// checkpoint moved and the next one it is to read; the journal named for the file that does not
// fit is kept aside, any other is left for the file it fits.
class EditRecovery
{
public:
    enum Outcome
    {
        outcomeNone,      // no journal: nothing was interrupted
        outcomeUnchanged, // the edit stopped before the file changed; the file is as before it
        outcomeCompleted, // the edit is finished now; the file is as the edit leaves it
        outcomeKeptAside, // the journal does not fit the file (or its source), or does not read
                          // back: not applied, kept
    };
    struct Result
    {
        Outcome outcome = outcomeNone;
        uint32_t nOp = 0;
        std::string strKeptAs;    // the journal's new path, for outcomeKeptAside
        bool bUnreadable = false; // kept aside because it does not read back
    };

    // Finishes (or finds nothing to finish of) an edit of the file open read-write in 'file'.
    // Raises the file layer's error when the file or the journal cannot be read or written; the
    // journal then stays for the next try.
    static Result Recover(CFile& file);
    // A description of the unfinished edit of the file open on fd ("delete, 3 of 40 blocks
    // moved"), empty when there is none; changes nothing.
    static std::string Describe(int fd);
    // A journal of an edit of strFile (an absolute path) when that file is gone: set aside and
    // never applied, unless its edit runs. Returns where it went; empty when there is none.
    static std::string KeepAsideForMissing(const std::string& strFile);
    // Where the edit of a journal began: the file's absolute path, device and inode.
    struct Origin
    {
        std::string strFile;
        uint64_t nDev = 0, nIno = 0;
    };
    // Reads it from the journal open on hJournal; false when no copy of the plan reads back.
    static bool ReadOrigin(int hJournal, Origin& origin);
    // Renames the journal at strJournal to ….kept (….kept2, … when taken), never to be applied,
    // and returns the new path; raises the file error when it cannot.
    static std::string SetAside(const std::string& strJournal);
    // The Japanese line that tells the user what Recover did for strPath; empty for outcomeNone.
    static std::string Message(const Result& result, const std::string& strPath);
};
