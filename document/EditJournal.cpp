// SPDX-License-Identifier: MIT
#include "document/EditJournal.h"

#include "document/EditJournalRecord.h"
#include "document/MovePlan.h"

#include "platform/CFileException.h"
#include "platform/Crc32c.h"
#include "platform/FileIdentity.h"
#include "platform/Pcm.h"
#include "platform/StateDir.h"
#include "platform/StateFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/file.h>
#include <unistd.h>

EditJournal::EditJournal(CFile& file)
    : m_file(file), m_nWindow(s_nCheckpointBlocks), m_nVersion(JournalRecord::kVersion)
{
}

EditJournal::~EditJournal() = default;

std::string EditJournal::PathFor(int fd)
{
    FileIdentity id;
    if (!FileIdentity::Of(fd, id))
        return {};
    std::string strDir = StateDir::Path();
    if (strDir.empty())
        return {};
    return strDir + "/" + StateName::For("edit", id.nDev, id.nIno, ".journal");
}

int64_t EditJournal::Chunks() const
{
    if (m_plan.nMoveBytes <= 0 || m_plan.nMoveFrom == m_plan.nMoveTo)
        return 0;
    int64_t b = m_plan.nBlockBytes;
    return m_plan.nMoveBytes / b + (m_plan.nMoveBytes % b ? 1 : 0);
}

// A down move runs front to back in whole blocks with the rest last; an up move (a growing
// paste) runs back to front, the rest at the end of the range first. Either way a block never
// overwrites source bytes that a later block still has to read, except its own when the shift is
// shorter than a block.
void EditJournal::ChunkRange(int64_t i, int64_t& nLo, int64_t& nHi) const
{
    int64_t b = m_plan.nBlockBytes, T = m_plan.nMoveBytes;
    int64_t N = T / b, R = T % b;
    if (m_plan.nMoveTo < m_plan.nMoveFrom) {
        nLo = i * b;
        nHi = std::min(nLo + b, T);
        return;
    }
    if (R > 0) {
        if (i == 0) {
            nLo = N * b;
            nHi = T;
            return;
        }
        --i;
    }
    int64_t j = N - 1 - i;
    nLo = j * b;
    nHi = nLo + b;
}

void EditJournal::SpanOf(int64_t nFirst, int64_t nEnd, int64_t& nLo, int64_t& nHi) const
{
    int64_t aLo, aHi, zLo, zHi;
    ChunkRange(nFirst, aLo, aHi);
    ChunkRange(nEnd - 1, zLo, zHi);
    nLo = std::min(aLo, zLo);
    nHi = std::max(aHi, zHi);
}

int64_t EditJournal::SlotSize() const
{
    // The saved bytes of a window are the part of its destination that is still source: at most
    // the window less the shift.
    int64_t nShift = std::abs(m_plan.nMoveTo - m_plan.nMoveFrom);
    return JournalRecord::SlotHead(m_nVersion)
           + std::max<int64_t>(0, int64_t(m_nWindow) * m_plan.nBlockBytes - nShift);
}

int64_t EditJournal::SlotOffset(uint64_t nSeq) const
{
    return m_nPlanBytes + int64_t(nSeq % 2) * SlotSize();
}

bool EditJournal::ReserveBuffers(const EditPlan& plan, CWaveFile* pSrc)
{
    {
        m_block.resize(static_cast<size_t>(plan.nBlockBytes));
        if (plan.bFill && pSrc) {
            const FillPlan& f = plan.fill;
            int nSrcB = BytesPerFrame(pSrc->m_header.nChannels, pSrc->m_header.wBitsPerSample);
            int nBlock = static_cast<int>(
                std::min<int64_t>(f.nBlockFrames, std::max<int64_t>(f.nFrames, 1)));
            int64_t nOut = int64_t(pSrc->m_header.nSamplesPerSec) > 0
                               ? int64_t(nBlock) * f.nRate / pSrc->m_header.nSamplesPerSec
                                     * f.TargetFormat().FrameBytes(f.nChannels)
                               : 0;
            if (nOut > kMaxConvertedBlock || int64_t(nBlock) * nSrcB > kMaxConvertedBlock)
                return false;
            m_convert.resize(static_cast<size_t>(nOut) + 64);
            if (!pSrc->ReserveBuffer(std::max(nBlock * nSrcB, 1)))
                throw std::bad_alloc();
        }
    }
    return true;
}

void EditJournal::Begin(const EditPlan& plan, CFile* pFlushBeside)
{
    m_plan = plan;
    // A shift of a whole window or more needs no saved bytes: its windows grow with it (up to
    // eight times), for fewer flushes.
    int64_t nShiftBlocks = std::abs(plan.nMoveTo - plan.nMoveFrom) / plan.nBlockBytes;
    m_nWindow = nShiftBlocks >= s_nCheckpointBlocks
                    ? static_cast<int>(std::min<int64_t>(nShiftBlocks, 8 * s_nCheckpointBlocks))
                    : s_nCheckpointBlocks;
    const std::string strPath = PathFor(m_file.GetHandle());
    if (strPath.empty())
        throw CFileException(CFileException::opOpen, StateDir::TemporaryWavePath(), ENOENT);
    // Written under a name of its own and renamed once it is on disk: a journal under its name
    // always had its plan flushed before the file changed. One that a stop in here left belongs
    // to an edit that never began.
    m_strPath = strPath + ".new";
    m_bNamed = false;
    ::unlink(m_strPath.c_str());
    int fd = ::open(m_strPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw CFileException(CFileException::opOpen, m_strPath, errno);
    m_journal.AdoptDescriptor(fd, m_strPath);
    // Held while the edit runs, so that a look over the state folder's journals leaves this one
    // alone even when its file is gone from its path.
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    try {
        if (m_block.empty())
            ReserveBuffers(plan, nullptr);
        if (pFlushBeside && !pFlushBeside->IsOpen())
            pFlushBeside = nullptr; // flushed by an earlier begin of the same edit
        if (pFlushBeside)
            pFlushBeside->BeginSync();
        WritePlan();
        if (pFlushBeside) {
            pFlushBeside->EndSync();
            pFlushBeside->Close();
        }
        // Never over a journal that is there: it may be the only copy of another edit's samples.
        if (::renameat2(AT_FDCWD, m_strPath.c_str(), AT_FDCWD, strPath.c_str(), RENAME_NOREPLACE)
            != 0) {
            if (errno != EINVAL && errno != ENOSYS)
                throw CFileException(CFileException::opOpen, strPath, errno);
            if (::link(m_strPath.c_str(), strPath.c_str()) != 0)
                throw CFileException(CFileException::opOpen, strPath, errno);
            ::unlink(m_strPath.c_str());
        }
        m_strPath = strPath;
        m_bNamed = true;
        StateFile::SyncFolderOf(m_strPath);
    } catch (...) {
        // Nothing of the file has changed: a journal left now would finish an edit that was
        // reported as failed.
        m_journal.Close();
        ::unlink(m_strPath.c_str());
        throw;
    }
}

void EditJournal::WritePlan()
{
    JournalRecord::PlanRecord record;
    FileIdentity id;
    FileIdentity::Of(m_file.GetHandle(), id);
    record.nDev = id.nDev;
    record.nIno = id.nIno;
    record.strFile = m_file.GetFilePath();
    record.nWindow = m_nWindow;
    record.plan = m_plan;
    std::vector<uint8_t> block = JournalRecord::EncodePlan(record);
    m_journal.Write(block.data(), static_cast<int>(block.size()), 0);
    m_nPlanBytes = JournalRecord::SlotsStart(int64_t(block.size()));
    m_slot = Slot{};
    Checkpoint(m_plan.nInsertBytes > 0 ? phaseInsert : phaseMove, 0, false);
}

void EditJournal::Checkpoint(uint32_t nPhase, int64_t nChunk, bool bSyncFile)
{
    // The file's flush runs while the saved bytes are copied; both are done before the head.
    if (bSyncFile)
        m_file.BeginSync();
    struct WaitFlush
    {
        CFile* pFile;
        ~WaitFlush()
        {
            if (pFile) {
                try {
                    pFile->EndSync();
                } catch (const CFileException&) {
                }
            }
        }
    } wait{bSyncFile ? &m_file : nullptr};
    Slot s;
    s.nSeq = m_slot.nSeq + 1;
    s.nPhase = nPhase;
    s.nChunk = nChunk;
    int64_t C = Chunks();
    if (nPhase == phaseMove && nChunk < C) {
        // The source bytes the next window of blocks writes over before reading them.
        int64_t wLo, wHi, rLo, rHi;
        SpanOf(nChunk, std::min(C, nChunk + m_nWindow), wLo, wHi);
        SpanOf(nChunk, C, rLo, rHi);
        int64_t nFrom = std::max(m_plan.nMoveTo + wLo, m_plan.nMoveFrom + rLo);
        int64_t nTo = std::min(m_plan.nMoveTo + wHi, m_plan.nMoveFrom + rHi);
        if (nTo > nFrom) {
            s.nSavePos = nFrom;
            s.nSaveLen = nTo - nFrom;
        }
    }
    // What the redo will read first, for a recovery to tell this file from another.
    if (m_nVersion != 1 && nPhase == phaseMove && nChunk < C)
        s.nNextSum = NextBlockSum(nChunk, nullptr);
    // The saved bytes go first and are made durable, then the slot's head, with a checksum of
    // its own: a head that reads back whole names saved bytes that were on disk. While this slot
    // is rewritten, the other one holds the newer checkpoint, so the old head here is never chosen.
    const int64_t nSlot = SlotOffset(s.nSeq);
    const int nHead = JournalRecord::SlotHead(m_nVersion);
    uint32_t nSum = 0;
    for (int64_t nDone = 0; nDone < s.nSaveLen;) {
        int n = static_cast<int>(std::min<int64_t>(s.nSaveLen - nDone, int64_t(m_block.size())));
        if (m_file.Read(m_block.data(), n, s.nSavePos + nDone) != n)
            throw CFileException(CFileException::opRead, m_file.GetFilePath(), EIO);
        nSum = Crc32c::Extend(nSum, m_block.data(), size_t(n));
        m_journal.Write(m_block.data(), n, nSlot + nHead + nDone);
        m_journal.StartWriteBack(nSlot + nHead + nDone, n);
        nDone += n;
    }
    s.nSavedSum = nSum;
    // Before the rename that gives the journal its name, one flush covers the saved bytes and the
    // head: a journal that never got its name counts for nothing.
    if (s.nSaveLen > 0 && m_bNamed)
        m_journal.Sync();
    if (wait.pFile) {
        wait.pFile = nullptr;
        m_file.EndSync();
    }
    s.nLastSum = LastBlockSum(s.nChunk);
    const std::vector<uint8_t> head = JournalRecord::EncodeSlot(m_nVersion, s);
    m_journal.Write(head.data(), static_cast<int>(head.size()), nSlot);
    m_journal.Sync();
    m_slot = s;
}

bool EditJournal::ReadSlot(int nSlot, Slot& s)
{
    std::vector<uint8_t> head(static_cast<size_t>(JournalRecord::SlotHead(m_nVersion)));
    int64_t nAt = m_nPlanBytes + nSlot * SlotSize();
    if (m_journal.Read(head.data(), static_cast<int>(head.size()), nAt) < int(head.size()))
        return false;
    return JournalRecord::DecodeSlot(m_nVersion, head, s) && s.nSaveLen >= 0
           && s.nSaveLen <= SlotSize() - int64_t(head.size()) && s.nSeq % 2 == uint64_t(nSlot)
           && s.nChunk >= 0 && s.nChunk <= Chunks() && s.nPhase >= phaseMove
           && s.nPhase <= phaseExtents;
}

bool EditJournal::SavedBytesWhole(const Slot& s)
{
    if (m_nVersion == 1 || s.nSaveLen == 0)
        return true;
    const int64_t nAt = SlotOffset(s.nSeq) + JournalRecord::SlotHead(m_nVersion);
    uint32_t nSum = 0;
    for (int64_t nDone = 0; nDone < s.nSaveLen;) {
        int n = static_cast<int>(std::min<int64_t>(s.nSaveLen - nDone, int64_t(m_block.size())));
        if (m_journal.Read(m_block.data(), n, nAt + nDone) != n)
            return false;
        nSum = Crc32c::Extend(nSum, m_block.data(), size_t(n));
        nDone += n;
    }
    return nSum == s.nSavedSum;
}

uint32_t EditJournal::NextBlockSum(int64_t nChunk, const Slot* pSaved)
{
    int64_t nLo, nHi;
    ChunkRange(nChunk, nLo, nHi);
    const int64_t nFrom = m_plan.nMoveFrom + nLo;
    const int n = static_cast<int>(nHi - nLo);
    const int nGot = m_file.Read(m_block.data(), n, nFrom);
    if (pSaved) {
        const int64_t a = std::max(nFrom, pSaved->nSavePos);
        const int64_t b = std::min(nFrom + nGot, pSaved->nSavePos + pSaved->nSaveLen);
        if (b > a) {
            const int64_t nAt = SlotOffset(pSaved->nSeq) + JournalRecord::SlotHead(m_nVersion)
                                + (a - pSaved->nSavePos);
            if (m_journal.Read(m_block.data() + (a - nFrom), static_cast<int>(b - a), nAt) != b - a)
                return ~pSaved->nNextSum;
        }
    }
    return JournalRecord::BlockSum(m_nVersion, m_block.data(), static_cast<size_t>(nGot));
}

uint32_t EditJournal::LastBlockSum(int64_t nChunk)
{
    if (nChunk <= 0 || nChunk > Chunks())
        return 0;
    int64_t nLo, nHi;
    ChunkRange(nChunk - 1, nLo, nHi);
    int n = static_cast<int>(nHi - nLo);
    int nGot = m_file.Read(m_block.data(), n, m_plan.nMoveTo + nLo);
    return JournalRecord::BlockSum(m_nVersion, m_block.data(), static_cast<size_t>(nGot));
}

void EditJournal::RestoreSaved()
{
    m_file.CopyRange(m_journal, SlotOffset(m_slot.nSeq) + JournalRecord::SlotHead(m_nVersion),
                     m_slot.nSaveLen, m_slot.nSavePos);
}

void EditJournal::Move(const MoveProgress& progress)
{
    int64_t C = Chunks();
    int64_t nStart = m_slot.nChunk;
    bool bUp = m_plan.nMoveTo > m_plan.nMoveFrom;
    bool bRestFirst = bUp && m_plan.nMoveBytes % m_plan.nBlockBytes != 0;
    int nWhole = static_cast<int>(nStart - (bRestFirst && nStart > 0 ? 1 : 0));
    for (int64_t i = nStart; i < C; ++i) {
        if (i != nStart && i % m_nWindow == 0) {
            Checkpoint(phaseMove, i, true);
            if (int nSignal = StopSignal())
                throw EditStopped(nSignal, true);
        }
        int64_t nLo, nHi;
        ChunkRange(i, nLo, nHi);
        if (bUp && i + 1 < C) {
            int64_t aLo, aHi;
            ChunkRange(i + 1, aLo, aHi);
            m_file.AdviseWillNeed(m_plan.nMoveFrom + aLo, aHi - aLo);
        }
        int n = static_cast<int>(nHi - nLo);
        if (m_file.Read(m_block.data(), n, m_plan.nMoveFrom + nLo) != n)
            throw CFileException(CFileException::opRead, m_file.GetFilePath(), EIO);
        m_file.Write(m_block.data(), n, m_plan.nMoveTo + nLo);
        // Written back beside the next blocks' copy: the checkpoint's flush waits for the last
        // ones only.
        m_file.StartWriteBack(m_plan.nMoveTo + nLo, n);
        m_nCopied += n;
        if (n == m_plan.nBlockBytes && progress)
            progress(++nWhole);
    }
}

bool EditJournal::MoveIsDurable() const
{
    return m_slot.nPhase == phaseMove && m_slot.nChunk == Chunks();
}

void EditJournal::Fill(CWaveFile& src, const FillProgress& progress)
{
    // With nothing moved since the last checkpoint (no move at all), that checkpoint already
    // leads to the fill.
    if (!MoveIsDurable())
        Checkpoint(phaseFill, Chunks(), true);
    const FillPlan& f = m_plan.fill;
    if (f.nFrames <= 0 || f.nBlockFrames <= 0)
        return;
    const int64_t N = f.nFrames / f.nBlockFrames;
    const int R = static_cast<int>(f.nFrames % f.nBlockFrames);
    const int64_t K = src.SetConversion(f.nBlockFrames, f.nRate, f.nChannels, f.TargetFormat());
    if (m_convert.empty())
        throw std::bad_alloc();
    // A change of rate by the resampler runs as one stream over the blocks, in source order; each
    // block stores as many frames as the converting read would, at the same place.
    std::unique_ptr<RateStream> pStream;
    const int nOutB = f.TargetFormat().FrameBytes(f.nChannels);
    if (f.resample == Resample::Soxr && int64_t(src.m_header.nSamplesPerSec) != f.nRate
        && nOutB > 0) {
        pStream = std::make_unique<RateStream>(src, f.nFirst, f.nFrames, f.nRate, f.nChannels,
                                               f.TargetFormat());
        if (!pStream->IsValid())
            throw std::bad_alloc();
    }
    int64_t nBytes = 0;
    for (int64_t k = 0; k <= N; ++k) {
        int nFrames = k < N ? f.nBlockFrames : R;
        if (nFrames == 0)
            break;
        int g = pStream
                    ? pStream->Read(m_convert.data(), k * (K / nOutB),
                                    static_cast<int>(src.GetConvertedBytes(nFrames) / nOutB))
                    : src.ReadConverted(m_convert.data(), f.nFirst + k * f.nBlockFrames, nFrames);
        if (g > 0)
            m_file.Write(m_convert.data(), g, f.nAt + k * K);
        nBytes += std::max(g, 0);
        if (k < N) {
            if (progress)
                progress(static_cast<int>(k + 1), nBytes);
            if (int nSignal = StopSignal())
                throw EditStopped(nSignal, true);
        }
    }
}

bool EditJournal::Insert()
{
    if (m_slot.nPhase != phaseInsert)
        return true;
    bool bRefused = false;
    try {
        bRefused = !InsertStep();
    } catch (const CFileException&) {
        // A full disk refuses the blocks before anything changed: no edit is left to finish.
        if (m_slot.nPhase == phaseInsert && m_file.GetLength() == m_plan.nLengthBefore)
            RemoveJournal();
        throw;
    }
    if (bRefused)
        RemoveJournal();
    return !bRefused;
}

bool EditJournal::InsertStep()
{
    if (m_file.GetLength() == m_plan.nLengthBefore) {
        if (!m_file.InsertRange(m_plan.nInsertAt, m_plan.nInsertBytes))
            return false;
        // The new blocks are on disk before any write relies on them being there.
        m_file.Sync();
    }
    // Its source lies in front of the new blocks and its destination among them: the copy can be
    // redone until the move begins.
    CopyBytes(m_plan.nPreCopyFrom, m_plan.nPreCopyTo, m_plan.nPreCopyBytes);
    Checkpoint(phaseMove, 0, true);
    return true;
}

void EditJournal::CopyBytes(int64_t nFrom, int64_t nTo, int64_t n)
{
    // The ranges never overlap.
    for (int64_t nDone = 0; nDone < n;) {
        int k = static_cast<int>(std::min<int64_t>(n - nDone, int64_t(m_block.size())));
        if (m_file.Read(m_block.data(), k, nFrom + nDone) != k)
            throw CFileException(CFileException::opRead, m_file.GetFilePath(), EIO);
        m_file.Write(m_block.data(), k, nTo + nDone);
        m_file.StartWriteBack(nTo + nDone, k);
        m_nCopied += k;
        nDone += k;
    }
}

void EditJournal::WritePatches(const std::vector<FilePatch>& patches)
{
    for (const FilePatch& p : patches)
        m_file.Write(p.bytes.data(), static_cast<int>(p.bytes.size()), p.nPos);
}

void EditJournal::Finish(bool bFolderSyncFollows)
{
    // The end is redone whole from a checkpoint that leads to it with nothing else to redo: the
    // last one of the fill (redone whole with it), or one with the whole move on disk and no fill.
    // The punch can be redone too; only a collapse, which shortens the file, needs a checkpoint
    // after the end that says the end is written.
    const bool bEndFollows = m_slot.nPhase == phaseFill || (!m_plan.bFill && MoveIsDurable());
    if (m_slot.nPhase != phaseEnd && m_slot.nPhase != phaseExtents && !bEndFollows)
        Checkpoint(phaseEnd, Chunks(), true);
    if (m_slot.nPhase != phaseExtents) {
        if (m_file.GetLength() != m_plan.nLengthAfter)
            m_file.CFile::SetLength(m_plan.nLengthAfter);
        WritePatches(m_plan.after);
        // Without a collapse the zeros outside the blocks to punch are due whatever the punch
        // does; they lie in the pages of the header writes, and go to disk with them.
        if (m_plan.nCollapseBytes == 0)
            ZeroPadding(Outside);
        if (m_plan.nCollapseBytes > 0)
            Checkpoint(phaseExtents, 0, true);
    }
    if (m_plan.nCollapseBytes > 0 || m_plan.nPunchBytes > 0)
        Extents();
    m_file.Sync();
    RemoveJournal(!bFolderSyncFollows);
}

// The file is whole as the edit leaves it, with the padding as the move left it; whole blocks of
// the padding now go back to the file system, and the rest of what were samples becomes zeros.
void EditJournal::Extents()
{
    const int64_t nCollapsedLength = m_plan.nLengthAfter - m_plan.nCollapseBytes;
    bool bCollapsed = m_plan.nCollapseBytes > 0 && m_file.GetLength() == nCollapsedLength;
    if (m_plan.nCollapseBytes > 0 && !bCollapsed) {
        // The samples in front of the first whole block go down to where the samples will begin;
        // the copy may cover the data chunk header, which 'after' puts back should the collapse
        // be refused.
        CopyBytes(m_plan.nPostCopyFrom, m_plan.nPostCopyTo, m_plan.nPostCopyBytes);
        m_file.Sync();
        bCollapsed = m_file.CollapseRange(m_plan.nCollapseAt, m_plan.nCollapseBytes);
        if (bCollapsed)
            m_file.Sync();
    }
    if (bCollapsed) {
        WritePatches(m_plan.collapsed);
        m_nCollapsed = m_plan.nCollapseBytes;
        // The collapse took its bytes from behind the body: the body's end came down by as many.
        WriteZeros(m_file, m_plan.nZeroAt,
                   m_plan.nZeroAt + m_plan.nZeroBytes - m_plan.nCollapseBytes);
        return;
    }
    if (m_plan.nCollapseBytes > 0) {
        WritePatches(m_plan.after);
        // The samples the refused collapse had copied down into the body.
        WriteZeros(m_file, m_plan.nPostCopyTo,
                   std::min(m_plan.nPostCopyTo + m_plan.nPostCopyBytes, m_plan.nPostCopyFrom - 8));
        ZeroPadding(Outside);
    }
    if (m_plan.nPunchBytes > 0 && m_file.PunchHole(m_plan.nPunchAt, m_plan.nPunchBytes))
        m_nPunched = m_plan.nPunchBytes;
    else
        ZeroPadding(Inside);
}

// Writing zeros into the body again is harmless, so a recovery simply does it again.
void EditJournal::ZeroPadding(PunchPart part)
{
    const int64_t nFrom = m_plan.nZeroAt, nTo = m_plan.nZeroAt + m_plan.nZeroBytes;
    const int64_t nPunchEnd = m_plan.nPunchAt + m_plan.nPunchBytes;
    if (m_plan.nPunchBytes <= 0) {
        if (part == Outside)
            WriteZeros(m_file, nFrom, nTo);
    } else if (part == Outside) {
        WriteZeros(m_file, nFrom, std::min(nTo, m_plan.nPunchAt));
        WriteZeros(m_file, std::max(nFrom, nPunchEnd), nTo);
    } else {
        WriteZeros(m_file, std::max(nFrom, m_plan.nPunchAt), std::min(nTo, nPunchEnd));
    }
}

void EditJournal::RemoveJournal(bool bSyncFolder)
{
    m_journal.Close();
    if (::unlink(m_strPath.c_str()) != 0 && errno != ENOENT)
        throw CFileException(CFileException::opClose, m_strPath, errno);
    if (bSyncFolder)
        StateFile::SyncFolderOf(m_strPath);
}
