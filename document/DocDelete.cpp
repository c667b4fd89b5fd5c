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

void CKelvoraDoc::DeleteRange(int64_t nLeft, int64_t nRight, const SwapRole* pRole)
{
    StopEngineBeforeEdit();
    const int B = BytesPerFrame();
    if (B <= 0 || m_nDataLength < 0)
        return;
    // Markers only ever lie inside the file; keep a stray pair from writing before the data or
    // cutting into frames that are not selected.
    nLeft = std::max<int64_t>(nLeft, 0);
    nRight = std::min(nRight, m_nDataLength / B);
    if (nRight <= nLeft)
        return;
    // An undo or redo has done this, and its history names the swap as pending.
    if (!pRole && !FinishInterruptedEdit())
        return;
    if (!DetachClipboard())
        return;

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
        return;

    m_wave.ReadHeader();
    m_nDataLength -= (nRight - nLeft) * B;
    m_summary.Replace(nLeft, nRight, nLeft, m_nDataLength, m_wave.m_nDataOffset);
    if (m_nDisplayStart > nLeft)
        m_nDisplayStart = nLeft - 1;
    if (!pRole)
        KeepUndo();
    bar.SetProgressPos(0);
    bar.SetMessage(pRole ? pRole->pszDone : Strings::kDeleteDone);
}

void CKelvoraDoc::PlanDeleteEdit(const EditRequest& request, EditOptions options, EditPlan& plan)
{
    plan.nOp = EditPlan::opDelete;
    // Whole frames a block (1 MiB for 1, 2 and 4 bytes a frame; 1,048,575 for 3, 1,048,572 for 6).
    plan.nBlockBytes = s_nBlockBytes / BytesPerFrame() * BytesPerFrame();
    MovePlan side = PlanEdit(LayoutOf(m_wave), request, options);
    if (m_wave.GetLength() + side.nInsertBytes > m_wave.MaxLength()) {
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
