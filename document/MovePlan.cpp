// SPDX-License-Identifier: MIT
#include "document/MovePlan.h"

#include "document/EditJournal.h"
#include "wavefile/CWaveFile.h"

#include <algorithm>
#include <vector>

namespace {
int64_t RoundUp(int64_t n, int64_t nBlock)
{
    return (n + nBlock - 1) / nBlock * nBlock;
}

int64_t RoundDown(int64_t n, int64_t nBlock)
{
    return n / nBlock * nBlock;
}

int64_t Punchable(int64_t nPaddingStart, int64_t nPadding, int64_t nBlock)
{
    int64_t nFrom = RoundUp(nPaddingStart + 8, nBlock);
    int64_t nTo = RoundDown(nPaddingStart + nPadding, nBlock);
    return std::max<int64_t>(0, nTo - nFrom);
}

// Where the padding's body begins to hold bytes that were not padding before an edit that moves
// the samples' start from nOldOffset: the old data chunk header, and behind it what were samples.
int64_t FreshPaddingFrom(int64_t nPaddingStart, int64_t nOldOffset)
{
    return std::max(nPaddingStart + 8, nOldOffset - 8);
}

// Copies n bytes from file offset nFrom to nTo in blocks, in the order that never overwrites a
// source byte not yet read.
void MoveBytes(CWaveFile& wave, int64_t nFrom, int64_t nTo, int64_t n, int nBlockBytes)
{
    if (n <= 0 || nFrom == nTo)
        return;
    std::vector<uint8_t> block(static_cast<size_t>(std::min<int64_t>(nBlockBytes, n)));
    const int64_t nBlock = static_cast<int64_t>(block.size());
    for (int64_t nDone = 0; nDone < n; nDone += nBlock) {
        int64_t nThis = std::min(nBlock, n - nDone);
        // Up: from the end backwards; down: from the start forwards.
        int64_t nAt = nTo > nFrom ? n - nDone - nThis : nDone;
        int nGot = wave.Read(block.data(), static_cast<int>(nThis), nFrom + nAt);
        wave.Write(block.data(), nGot, nTo + nAt);
    }
}
} // namespace

MovePlan PlanEdit(const EditLayout& lay, const EditRequest& req, const EditOptions& opt)
{
    MovePlan plan;
    const int64_t nGrowth = req.nNewBytes - (req.nRight - req.nLeft);
    if (nGrowth == 0)
        return plan;
    const int64_t nHead = req.nLeft;
    const int64_t nTail = lay.nDataBytes - req.nRight;
    const int64_t nPadding = lay.nDataOffset - 8 - lay.nPaddingStart;
    const int64_t nBlock = std::max<int64_t>(lay.nBlockSize, 2);

    auto tail = [&] {
        plan = {};
        plan.side = EditSide::Tail;
        plan.nShift = nGrowth;
        plan.nMoveBytes = nTail;
        plan.nPadding = nPadding;
        return plan;
    };
    if (opt.bForceTail || nTail <= nHead)
        return tail();

    plan.side = EditSide::Head;
    plan.nShift = -nGrowth;
    plan.nMoveBytes = nHead;
    int64_t nRoom = nPadding;
    if (!CWaveFile::IsValidPadding(nPadding - nGrowth)) {
        // The padding cannot take the growth, or a shrink leaves too little for a chunk header
        // (a file without padding, a shift of 2 to 6 bytes): whole blocks are inserted first.
        // An odd shift never fits: chunks begin at even offsets, so the tail moves.
        int64_t nAt = RoundUp(lay.nPaddingStart, nBlock);
        int64_t nInsert = RoundUp(std::max<int64_t>(nGrowth - nPadding, 0), nBlock);
        if (nPadding + nInsert - nGrowth > 0 && nPadding + nInsert - nGrowth < 8)
            nInsert += nBlock;
        int64_t nResidue = std::max<int64_t>(0, nAt - lay.nDataOffset);
        if (!opt.bInsert || nAt >= lay.nFileLength
            || !CWaveFile::IsValidPadding(nPadding + nInsert - nGrowth)
            || nHead + nResidue >= nTail)
            return tail();
        plan.nInsertBytes = nInsert;
        plan.nResidueBytes = nResidue;
        plan.nMoveBytes += nResidue;
        nRoom += nInsert;
    }
    plan.nPadding = nRoom - nGrowth;
    if (!CWaveFile::IsValidPadding(plan.nPadding))
        return tail(); // an odd shift, or one too short for a chunk header
    int64_t nLength = lay.nFileLength + plan.nInsertBytes;
    int64_t nOffset = lay.nPaddingStart + plan.nPadding + 8;
    plan.nCollapseBytes =
        opt.bCollapse ? CWaveFile::CollapsibleBytes(lay.nPaddingStart, nOffset, nLength, nBlock)
                      : 0;
    if (plan.nCollapseBytes > 0) {
        int64_t nNewOffset = nOffset - plan.nCollapseBytes;
        plan.nResidueBytes = RoundUp(nNewOffset, nBlock) - nNewOffset;
        plan.nMoveBytes += plan.nResidueBytes;
    }
    plan.nPunchBytes = Punchable(lay.nPaddingStart, plan.nPadding, nBlock);
    return plan;
}

EditLayout LayoutOf(const CWaveFile& wave)
{
    return {wave.m_nDataOffset, wave.GetDataLength(), wave.GetPaddingStart(), wave.GetLength(),
            wave.GetBlockSize()};
}

void WriteZeros(CFile& file, int64_t nFrom, int64_t nTo)
{
    // Zeroed static storage that is only ever read: its pages stay the kernel's one zero page.
    static uint8_t s_zeros[1 << 20];
    for (int64_t nAt = nFrom; nAt < nTo;) {
        int n = static_cast<int>(std::min<int64_t>(nTo - nAt, int64_t(sizeof s_zeros)));
        file.Write(s_zeros, n, nAt);
        nAt += n;
    }
}

EditMoved MoveForEdit(CWaveFile& wave, const EditRequest& req, int nBlockBytes,
                      const EditOptions& opt)
{
    EditMoved moved;
    EditLayout lay = LayoutOf(wave);
    MovePlan plan = PlanEdit(lay, req, opt);
    if (plan.side == EditSide::Head && plan.nInsertBytes > 0
        && !wave.InsertPadding(plan.nInsertBytes)) {
        moved.bInsertRefused = true;
        EditOptions noInsert = opt;
        noInsert.bInsert = false;
        plan = PlanEdit(lay, req, noInsert);
    }
    moved.plan = plan;
    const int64_t nOffset = wave.m_nDataOffset;
    if (plan.side == EditSide::Head) {
        MoveBytes(wave, nOffset, nOffset + plan.nShift, req.nLeft, nBlockBytes);
        wave.SetPadding(plan.nPadding);
        if (plan.nCollapseBytes > 0)
            moved.nCollapsed = wave.CollapsePadding();
        if (moved.nCollapsed == 0 && plan.nPunchBytes > 0)
            moved.nPunched = wave.PunchPadding();
        // Inserted blocks are zeros; in front of them stay the samples the insert copied up, and
        // behind them, after a shrink, the end of the data chunk header the insert wrote.
        const int64_t nBlock = std::max<int64_t>(lay.nBlockSize, 2);
        const int64_t nPunchAt = RoundUp(lay.nPaddingStart + 8, nBlock);
        auto zero = [&](int64_t nFrom, int64_t nTo) {
            nTo = std::min<int64_t>(nTo, wave.m_nDataOffset - 8);
            if (moved.nPunched == 0) {
                WriteZeros(wave, nFrom, nTo);
                return;
            }
            WriteZeros(wave, nFrom, std::min(nTo, nPunchAt));
            WriteZeros(wave, std::max(nFrom, nPunchAt + moved.nPunched), nTo);
        };
        const int64_t nFrom = FreshPaddingFrom(lay.nPaddingStart, lay.nDataOffset);
        if (plan.nInsertBytes > 0) {
            zero(nFrom, RoundUp(lay.nPaddingStart, nBlock));
            zero(std::max(nFrom, lay.nDataOffset + plan.nInsertBytes - 8), wave.m_nDataOffset);
        } else {
            zero(nFrom, wave.m_nDataOffset);
        }
    } else if (plan.side == EditSide::Tail) {
        int64_t nEnd = lay.nDataBytes + plan.nShift;
        if (plan.nShift > 0)
            wave.SetLength(nOffset + nEnd); // room first: chunks after the data go behind it
        MoveBytes(wave, nOffset + req.nRight, nOffset + req.nRight + plan.nShift,
                  lay.nDataBytes - req.nRight, nBlockBytes);
        if (plan.nShift < 0)
            wave.SetLength(nOffset + nEnd);
        wave.WriteHeader(true);
    }
    return moved;
}

int64_t PlanHeadEdit(CWaveFile& wave, const EditRequest& req, const MovePlan& mp, EditPlan& jp)
{
    const EditLayout lay = LayoutOf(wave);
    const int64_t nBlock = std::max<int64_t>(lay.nBlockSize, 2);
    const int64_t nGrowth = req.nNewBytes - (req.nRight - req.nLeft);
    const int64_t nNewData = lay.nDataBytes + nGrowth;
    jp.nLengthBefore = wave.GetLength();
    int64_t nOffset = lay.nDataOffset;
    if (mp.nInsertBytes > 0) {
        jp.nInsertAt = RoundUp(lay.nPaddingStart, nBlock);
        jp.nInsertBytes = mp.nInsertBytes;
        jp.nPreCopyFrom = nOffset;
        jp.nPreCopyTo = nOffset + mp.nInsertBytes;
        jp.nPreCopyBytes = std::max<int64_t>(0, jp.nInsertAt - nOffset);
        nOffset += mp.nInsertBytes;
    }
    const int64_t nNewOffset = nOffset + mp.nShift;
    if (req.nLeft > 0) {
        jp.nMoveFrom = nOffset;
        jp.nMoveTo = nNewOffset;
        jp.nMoveBytes = req.nLeft;
    }
    wave.PlanLayout(mp.nPadding, nNewData, jp.after, jp.nLengthAfter);
    if (mp.nCollapseBytes > 0) {
        int64_t nCollapsedOffset = nNewOffset - mp.nCollapseBytes;
        jp.nCollapseAt = RoundUp(nCollapsedOffset, nBlock);
        jp.nCollapseBytes = mp.nCollapseBytes;
        jp.nPostCopyFrom = nNewOffset;
        jp.nPostCopyTo = nCollapsedOffset;
        jp.nPostCopyBytes = jp.nCollapseAt - nCollapsedOffset;
        int64_t nLength = 0;
        wave.PlanLayout(mp.nPadding - mp.nCollapseBytes, nNewData, jp.collapsed, nLength);
    }
    if (mp.nPunchBytes > 0) {
        jp.nPunchAt = RoundUp(lay.nPaddingStart + 8, nBlock);
        jp.nPunchBytes = mp.nPunchBytes;
    }
    if (mp.nPadding > 0) {
        int64_t nZeroEnd = nNewOffset - 8;
        if (jp.nInsertBytes > 0)
            nZeroEnd = std::min(nZeroEnd, jp.nInsertAt); // the inserted blocks are zeros
        jp.nZeroAt = FreshPaddingFrom(lay.nPaddingStart, lay.nDataOffset);
        jp.nZeroBytes = std::max<int64_t>(0, nZeroEnd - jp.nZeroAt);
    }

    // What a step other than the header writes may leave at a place: from the insert on, the
    // move's destination, the new bytes, the residue below the collapse and all after it.
    int64_t nChangedFrom = std::min(lay.nDataOffset, nNewOffset);
    if (jp.nInsertBytes > 0)
        nChangedFrom = std::min(nChangedFrom, jp.nInsertAt);
    if (jp.nCollapseBytes > 0)
        nChangedFrom = std::min(nChangedFrom, jp.nPostCopyTo);
    jp.before.clear();
    for (const FilePatch& p : jp.after) {
        if (p.nPos + static_cast<int64_t>(p.bytes.size()) > nChangedFrom)
            continue;
        FilePatch now{p.nPos, std::vector<uint8_t>(p.bytes.size())};
        now.bytes.resize(static_cast<size_t>(
            wave.Read(now.bytes.data(), static_cast<int>(now.bytes.size()), p.nPos)));
        jp.before.push_back(std::move(now));
    }
    return nNewOffset;
}
