// SPDX-License-Identifier: MIT
#include "document/EditJournal.h"

#include "document/MovePlan.h"

#include "platform/CFileException.h"
#include "platform/FileIdentity.h"
#include "platform/Format.h"
#include "platform/Pcm.h"
#include "platform/StateDir.h"
#include "platform/StateFile.h"
#include "res/Strings.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr char kMagic[8] = {'Q', 'O', 'R', 'I', 'N', 'J', '0', '1'};
constexpr uint32_t kSlotMagic = 0x504B4351; // "QCKP"
constexpr int kPlanHead = 16;               // magic, plan length, checksum
constexpr int kSlotHead = 64;
constexpr int64_t kPage = 4096;

// A checksum that finds torn and half-written records, not a guard against tampering.
uint32_t Crc32(const uint8_t* p, size_t n, uint32_t nSeed = 0)
{
    constexpr uint64_t k1 = 0x9E3779B185EBCA87ull, k2 = 0xC2B2AE3D27D4EB4Full;
    uint64_t h = nSeed ^ k2;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h ^= w * k1;
        h = (h << 31 | h >> 33) * k2;
    }
    for (; i < n; ++i)
        h = (h ^ p[i]) * k1;
    h ^= h >> 29;
    h *= k2;
    h ^= h >> 32;
    return static_cast<uint32_t>(h);
}

// Little-endian serialisation of the plan.
class Out
{
public:
    void U32(uint32_t v) { Raw(&v, 4); }
    void U64(uint64_t v) { Raw(&v, 8); }
    void I64(int64_t v) { Raw(&v, 8); }
    void Bytes(const std::vector<uint8_t>& b)
    {
        U64(b.size());
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    void Text(const std::string& s) { Bytes(std::vector<uint8_t>(s.begin(), s.end())); }
    std::vector<uint8_t> bytes;

private:
    void Raw(const void* p, size_t n)
    {
        uint8_t b[8];
        uint64_t v = 0;
        std::memcpy(&v, p, n);
        for (size_t i = 0; i < n; ++i)
            b[i] = static_cast<uint8_t>(v >> (8 * i));
        bytes.insert(bytes.end(), b, b + n);
    }
};

class In
{
public:
    In(const uint8_t* p, size_t n) : m_p(p), m_n(n) {}
    uint32_t U32() { return static_cast<uint32_t>(Raw(4)); }
    uint64_t U64() { return Raw(8); }
    int64_t I64() { return static_cast<int64_t>(Raw(8)); }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    std::vector<uint8_t> Bytes()
    {
        uint64_t n = U64();
        if (n > m_n - m_at) {
            m_bBad = true;
            return {};
        }
        std::vector<uint8_t> b(m_p + m_at, m_p + m_at + n);
        m_at += n;
        return b;
    }
    std::string Text()
    {
        std::vector<uint8_t> b = Bytes();
        return std::string(b.begin(), b.end());
    }
    bool Bad() const { return m_bBad; }
    bool AtEnd() const { return m_at == m_n; }

private:
    uint64_t Raw(size_t n)
    {
        if (m_n - m_at < n) {
            m_bBad = true;
            return 0;
        }
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i)
            v |= uint64_t(m_p[m_at + i]) << (8 * i);
        m_at += n;
        return v;
    }
    const uint8_t* m_p;
    size_t m_n;
    size_t m_at = 0;
    bool m_bBad = false;
};

void PutPatches(Out& o, const std::vector<FilePatch>& v)
{
    o.U64(v.size());
    for (const FilePatch& p : v) {
        o.I64(p.nPos);
        o.Bytes(p.bytes);
    }
}

std::vector<FilePatch> GetPatches(In& in)
{
    uint64_t n = in.U64();
    std::vector<FilePatch> v;
    for (uint64_t i = 0; i < n && !in.Bad() && i < 64; ++i) {
        FilePatch p;
        p.nPos = in.I64();
        p.bytes = in.Bytes();
        v.push_back(std::move(p));
    }
    return v;
}

// The parts of a journal file, as read back.
struct Loaded
{
    bool bPlan = false;
    uint64_t nDev = 0, nIno = 0;
    std::string strFile;
    int32_t nWindow = 0;
    EditPlan plan;
    int64_t nPlanBytes = 0;
};

Loaded LoadPlan(CFile& journal)
{
    Loaded l;
    uint8_t head[kPlanHead];
    if (journal.Read(head, kPlanHead, 0) < kPlanHead || std::memcmp(head, kMagic, 8) != 0)
        return l;
    In h(head + 8, 8);
    uint32_t nLen = h.U32(), nCrc = h.U32();
    if (nLen > 64 * 1024 * 1024)
        return l;
    std::vector<uint8_t> body(nLen);
    if (journal.Read(body.data(), static_cast<int>(nLen), kPlanHead) < static_cast<int>(nLen)
        || Crc32(body.data(), nLen) != nCrc)
        return l;
    In in(body.data(), body.size());
    l.nDev = in.U64();
    l.nIno = in.U64();
    l.strFile = in.Text();
    l.nWindow = in.I32();
    EditPlan& p = l.plan;
    p.nOp = in.U32();
    p.nMoveFrom = in.I64();
    p.nMoveTo = in.I64();
    p.nMoveBytes = in.I64();
    p.nBlockBytes = in.I32();
    p.bFill = in.U32() != 0;
    FillPlan& f = p.fill;
    f.strSource = in.Text();
    f.nDev = in.U64();
    f.nIno = in.U64();
    f.nSize = in.I64();
    f.nMtimeNs = in.I64();
    f.nFirst = in.I32();
    f.nFrames = in.I32();
    f.nBlockFrames = in.I32();
    f.nRate = in.I32();
    f.nChannels = in.I32();
    f.nBits = in.I32();
    f.nAt = in.I64();
    p.nLengthBefore = in.I64();
    p.nLengthAfter = in.I64();
    p.before = GetPatches(in);
    p.after = GetPatches(in);
    // The extent steps follow; a plan without them ends here.
    if (!in.AtEnd()) {
        for (int64_t* v : {&p.nInsertAt, &p.nInsertBytes, &p.nPreCopyFrom, &p.nPreCopyTo,
                           &p.nPreCopyBytes, &p.nCollapseAt, &p.nCollapseBytes, &p.nPostCopyFrom,
                           &p.nPostCopyTo, &p.nPostCopyBytes, &p.nPunchAt, &p.nPunchBytes})
            *v = in.I64();
        p.collapsed = GetPatches(in);
        // The padding's zeroing follows; a plan without it ends here.
        if (!in.AtEnd()) {
            p.nZeroAt = in.I64();
            p.nZeroBytes = in.I64();
        }
    }
    l.bPlan = !in.Bad() && p.nBlockBytes > 0 && l.nWindow > 0 && p.nMoveBytes >= 0;
    l.nPlanBytes = (kPlanHead + int64_t(nLen) + kPage - 1) / kPage * kPage;
    return l;
}

const char* OpName(uint32_t nOp)
{
    return nOp == EditPlan::opPaste ? "paste" : "delete";
}
} // namespace

EditJournal::EditJournal(CFile& file) : m_file(file), m_nWindow(s_nCheckpointBlocks) {}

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
    return kSlotHead + std::max<int64_t>(0, int64_t(m_nWindow) * m_plan.nBlockBytes - nShift);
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
            int nBlock = std::min(f.nBlockFrames, std::max(f.nFrames, 1));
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

void EditJournal::Begin(const EditPlan& plan)
{
    m_plan = plan;
    // A shift of a whole window or more needs no saved bytes: its windows grow with it (up to
    // eight times), for fewer flushes.
    int64_t nShiftBlocks = std::abs(plan.nMoveTo - plan.nMoveFrom) / plan.nBlockBytes;
    m_nWindow = nShiftBlocks >= s_nCheckpointBlocks
                    ? static_cast<int>(std::min<int64_t>(nShiftBlocks, 8 * s_nCheckpointBlocks))
                    : s_nCheckpointBlocks;
    m_strPath = PathFor(m_file.GetHandle());
    if (m_strPath.empty())
        throw CFileException(CFileException::opOpen, StateDir::TemporaryWavePath(), ENOENT);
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
        WritePlan();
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
    const EditPlan& plan = m_plan;

    FileIdentity id;
    FileIdentity::Of(m_file.GetHandle(), id);
    Out o;
    o.U64(id.nDev);
    o.U64(id.nIno);
    o.Text(m_file.GetFilePath());
    o.U32(static_cast<uint32_t>(m_nWindow));
    o.U32(plan.nOp);
    o.I64(plan.nMoveFrom);
    o.I64(plan.nMoveTo);
    o.I64(plan.nMoveBytes);
    o.U32(static_cast<uint32_t>(plan.nBlockBytes));
    o.U32(plan.bFill ? 1 : 0);
    const FillPlan& f = plan.fill;
    o.Text(f.strSource);
    o.U64(f.nDev);
    o.U64(f.nIno);
    o.I64(f.nSize);
    o.I64(f.nMtimeNs);
    for (int32_t v : {f.nFirst, f.nFrames, f.nBlockFrames, f.nRate, f.nChannels, f.nBits})
        o.U32(static_cast<uint32_t>(v));
    o.I64(f.nAt);
    o.I64(plan.nLengthBefore);
    o.I64(plan.nLengthAfter);
    PutPatches(o, plan.before);
    PutPatches(o, plan.after);
    if (plan.nInsertBytes > 0 || plan.nCollapseBytes > 0 || plan.nPunchBytes > 0
        || plan.nZeroBytes > 0) {
        for (int64_t v :
             {plan.nInsertAt, plan.nInsertBytes, plan.nPreCopyFrom, plan.nPreCopyTo,
              plan.nPreCopyBytes, plan.nCollapseAt, plan.nCollapseBytes, plan.nPostCopyFrom,
              plan.nPostCopyTo, plan.nPostCopyBytes, plan.nPunchAt, plan.nPunchBytes})
            o.I64(v);
        PutPatches(o, plan.collapsed);
        o.I64(plan.nZeroAt);
        o.I64(plan.nZeroBytes);
    }

    std::vector<uint8_t> block(kPlanHead);
    std::memcpy(block.data(), kMagic, 8);
    Out h;
    h.U32(static_cast<uint32_t>(o.bytes.size()));
    h.U32(Crc32(o.bytes.data(), o.bytes.size()));
    std::memcpy(block.data() + 8, h.bytes.data(), 8);
    block.insert(block.end(), o.bytes.begin(), o.bytes.end());
    m_journal.Write(block.data(), static_cast<int>(block.size()), 0);
    m_nPlanBytes = (int64_t(block.size()) + kPage - 1) / kPage * kPage;
    m_slot = Slot{};
    Checkpoint(plan.nInsertBytes > 0 ? phaseInsert : phaseMove, 0, false);
    StateFile::SyncFolderOf(m_strPath);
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
    // The saved bytes go first and are made durable, then the slot's head, with a checksum of
    // its own: a head that reads back whole names saved bytes that are whole. While this slot is
    // rewritten, the other one holds the newer checkpoint, so the old head here is never chosen.
    const int64_t nSlot = SlotOffset(s.nSeq);
    for (int64_t nDone = 0; nDone < s.nSaveLen;) {
        int n = static_cast<int>(std::min<int64_t>(s.nSaveLen - nDone, int64_t(m_block.size())));
        if (m_file.Read(m_block.data(), n, s.nSavePos + nDone) != n)
            throw CFileException(CFileException::opRead, m_file.GetFilePath(), EIO);
        m_journal.Write(m_block.data(), n, nSlot + kSlotHead + nDone);
        nDone += n;
    }
    if (s.nSaveLen > 0)
        m_journal.Sync();
    if (wait.pFile) {
        wait.pFile = nullptr;
        m_file.EndSync();
    }
    s.nLastSum = LastBlockSum(s.nChunk);
    Out o;
    o.U32(kSlotMagic);
    o.U32(s.nPhase);
    o.U64(s.nSeq);
    o.I64(s.nChunk);
    o.I64(s.nSavePos);
    o.I64(s.nSaveLen);
    o.U32(s.nLastSum);
    uint8_t head[kSlotHead] = {};
    std::memcpy(head, o.bytes.data(), o.bytes.size());
    Out c;
    c.U32(Crc32(head, o.bytes.size()));
    std::memcpy(head + o.bytes.size(), c.bytes.data(), 4);
    m_journal.Write(head, kSlotHead, nSlot);
    m_journal.Sync();
    m_slot = s;
}

bool EditJournal::ReadSlot(int nSlot, Slot& s)
{
    uint8_t head[kSlotHead];
    int64_t nAt = m_nPlanBytes + nSlot * SlotSize();
    if (m_journal.Read(head, kSlotHead, nAt) < kSlotHead)
        return false;
    In in(head, kSlotHead);
    if (in.U32() != kSlotMagic)
        return false;
    s.nPhase = in.U32();
    s.nSeq = in.U64();
    s.nChunk = in.I64();
    s.nSavePos = in.I64();
    s.nSaveLen = in.I64();
    s.nLastSum = in.U32();
    uint32_t nCrc = in.U32();
    return Crc32(head, 44) == nCrc && s.nSaveLen >= 0 && s.nSaveLen <= SlotSize() - kSlotHead
           && s.nSeq % 2 == uint64_t(nSlot) && s.nChunk >= 0 && s.nChunk <= Chunks()
           && s.nPhase >= phaseMove && s.nPhase <= phaseExtents;
}

uint32_t EditJournal::LastBlockSum(int64_t nChunk)
{
    if (nChunk <= 0 || nChunk > Chunks())
        return 0;
    int64_t nLo, nHi;
    ChunkRange(nChunk - 1, nLo, nHi);
    int n = static_cast<int>(nHi - nLo);
    int nGot = m_file.Read(m_block.data(), n, m_plan.nMoveTo + nLo);
    return Crc32(m_block.data(), static_cast<size_t>(nGot), static_cast<uint32_t>(nGot));
}

void EditJournal::RestoreSaved()
{
    m_file.CopyRange(m_journal, SlotOffset(m_slot.nSeq) + kSlotHead, m_slot.nSaveLen,
                     m_slot.nSavePos);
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
    int N = f.nFrames / f.nBlockFrames, R = f.nFrames % f.nBlockFrames;
    int K = src.SetConversion(f.nBlockFrames, f.nRate, f.nChannels, f.TargetFormat());
    if (m_convert.empty())
        throw std::bad_alloc();
    int64_t nBytes = 0;
    for (int k = 0; k <= N; ++k) {
        int nFrames = k < N ? f.nBlockFrames : R;
        if (nFrames == 0)
            break;
        int g = src.ReadConverted(m_convert.data(), f.nFirst + k * f.nBlockFrames, nFrames);
        if (g > 0)
            m_file.Write(m_convert.data(), g, f.nAt + int64_t(k) * K);
        nBytes += std::max(g, 0);
        if (k < N) {
            if (progress)
                progress(k + 1, nBytes);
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
        m_nCopied += k;
        nDone += k;
    }
}

void EditJournal::WritePatches(const std::vector<FilePatch>& patches)
{
    for (const FilePatch& p : patches)
        m_file.Write(p.bytes.data(), static_cast<int>(p.bytes.size()), p.nPos);
}

void EditJournal::Finish()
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
    RemoveJournal();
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

void EditJournal::RemoveJournal()
{
    m_journal.Close();
    if (::unlink(m_strPath.c_str()) != 0 && errno != ENOENT)
        throw CFileException(CFileException::opClose, m_strPath, errno);
    StateFile::SyncFolderOf(m_strPath);
}

namespace {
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
