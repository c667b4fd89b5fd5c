// SPDX-License-Identifier: MIT
#include "document/CKelvoraDoc.h"

#include "document/EditJournal.h"
#include "platform/Application.h"
#include "platform/CFileException.h"
#include "platform/Format.h"
#include "res/Strings.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

void CKelvoraDoc::OnEditDelete()
{
    DeleteRange(m_nLeft, m_nRight);
    m_nRight = -1;
    m_nLeft = -1;
    m_nActiveMarker = ActiveMarker::None;
    RefreshAfterEdit(true);
}

int CKelvoraDoc::DeleteRange(int nLeft, int nRight, const SwapRole* pRole)
{
    StopEngineBeforeEdit();
    const int B = BytesPerFrame();
    if (B <= 0 || m_nDataLength < 0)
        return 1;
    // Markers only ever lie inside the file; keep a stray pair from writing before the data or
    // cutting into frames that are not selected.
    nLeft = std::max(nLeft, 0);
    nRight = std::min(nRight, m_nDataLength / B);
    if (nRight <= nLeft)
        return 1;
    // An undo or redo has done this, and its history names the swap as pending.
    if (!pRole && !FinishInterruptedEdit())
        return 1;
    if (!DetachClipboard())
        return 1;

    const EditRequest request{int64_t(nLeft) * B, int64_t(nRight) * B, 0};
    MessageBar& bar = Application::Get().Bar();
    const char* pszProgress = pRole ? pRole->pszProgress : Strings::kDeleteProgress;
    JournaledEdit edit;
    edit.plan = [&](const EditOptions& options, EditPlan& plan) {
        PlanDeleteEdit(request, options, plan);
        return true;
    };
    edit.ready = [&](const EditPlan& plan) {
        bar.SetProgressPos(0);
        bar.SetProgressRange(static_cast<int>(plan.nMoveBytes / plan.nBlockBytes));
        bar.SetMessage(Format(pszProgress, 0));
    };
    edit.body = [&](EditJournal& journal, const EditPlan&) {
        journal.Move([&](int k) {
            bar.SetMessage(Format(pszProgress, k));
            bar.SetProgressPos(k);
        });
    };
    edit.nUndoOp = UndoHistory::opDelete;
    edit.nLeft = nLeft;
    edit.nRight = nRight;
    edit.after = {-1, -1, m_nDisplayStart > nLeft ? nLeft - 1 : m_nDisplayStart};
    edit.pszSaved = Strings::kDeleteStart;
    if (!RunEdit(edit, pRole))
        return 1;

    m_wave.ReadHeader();
    m_nDataLength -= (nRight - nLeft) * B;
    m_summary.Replace(nLeft, nRight, nLeft, m_nDataLength, m_wave.m_nDataOffset);
    if (m_nDisplayStart > nLeft)
        m_nDisplayStart = nLeft - 1;
    if (!pRole)
        KeepUndo();
    bar.SetProgressPos(0);
    bar.SetMessage(pRole ? pRole->pszDone : Strings::kDeleteDone);
    return 1;
}

void CKelvoraDoc::PlanDeleteEdit(const EditRequest& request, EditOptions options, EditPlan& plan)
{
    plan.nOp = EditPlan::opDelete;
    // Whole frames a block (1 MiB for 1, 2 and 4 bytes a frame; 1,048,575 for 3, 1,048,572 for 6).
    plan.nBlockBytes = s_nBlockBytes / BytesPerFrame() * BytesPerFrame();
    MovePlan side = PlanEdit(LayoutOf(m_wave), request, options);
    if (m_wave.GetLength() + side.nInsertBytes > CWaveFile::kMaxFileLength) {
        options.bInsert = false;
        side = PlanEdit(LayoutOf(m_wave), request, options);
    }
    if (side.side == EditSide::Head) {
        // The head moves up over the selection; the samples then begin later.
        PlanHeadEdit(m_wave, request, side, plan);
        return;
    }
    // The tail moves forward over the selection; a block never overtakes the bytes it reads.
    plan.nMoveFrom = m_wave.m_nDataOffset + request.nRight;
    plan.nMoveTo = m_wave.m_nDataOffset + request.nLeft;
    plan.nMoveBytes = m_nDataLength - request.nRight;
    PlanEnd(plan, m_nDataLength - (request.nRight - request.nLeft));
}

void CKelvoraDoc::CopyBlocks(CWaveFile& src, int nSrc, CWaveFile& dst, int nDst, int nBytes,
                             const char* pszProgress)
{
    MessageBar& bar = Application::Get().Bar();
    const int nBlock = s_nBlockBytes;
    int N = nBytes / nBlock;
    int R = nBytes % nBlock;
    // The samples start mid cache line (at 58). The block sits at the same place in a line as
    // its destination in the file, so the kernel's copy into the page cache runs line by line
    // (a warm 512 MiB copy to file is some 7% faster than from a line-aligned buffer).
    constexpr uintptr_t kLine = 64;
    std::vector<char> buffer(static_cast<size_t>(nBlock) + kLine);
    const int64_t nTo = int64_t(dst.m_nDataOffset) + nDst;
    char* pBlock =
        buffer.data() + (uintptr_t(nTo) - reinterpret_cast<uintptr_t>(buffer.data())) % kLine;
    bar.SetProgressPos(0);
    bar.SetProgressRange(N);
    bar.SetMessage(Format(pszProgress, 0));
    // Raw writes: the target's header is written once, after the last block is on disk.
    for (int k = 1; k <= N; ++k) {
        int nDone = src.ReadData(pBlock, nSrc + (k - 1) * nBlock, nBlock);
        dst.Write(pBlock, nDone, nTo + int64_t(k - 1) * nBlock);
        bar.SetMessage(Format(pszProgress, k));
        bar.SetProgressPos(k);
        if (int nSignal = EditJournal::StopSignal())
            throw EditStopped(nSignal, false);
    }
    int nDone = src.ReadData(pBlock, nSrc + N * nBlock, R);
    dst.Write(pBlock, nDone, nTo + int64_t(N) * nBlock);
}
