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
    int B = BytesPerFrame();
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

    MessageBar& bar = Application::Get().Bar();
    int S = nRight * B;
    int T = m_nDataLength - S;
    int nDst = nLeft * B;
    int nNewLength = nDst + T;
    const EditRequest request{nDst, S, 0};
    EditOptions options = s_editOptions;
    EditPlan plan;
    auto planDelete = [&] {
        plan = EditPlan{};
        plan.nOp = EditPlan::opDelete;
        plan.nBlockBytes = s_nBlockBytes;
        MovePlan side = PlanEdit(LayoutOf(m_wave), request, options);
        if (m_wave.GetLength() + side.nInsertBytes > CWaveFile::kMaxFileLength) {
            EditOptions noInsert = options;
            noInsert.bInsert = false;
            side = PlanEdit(LayoutOf(m_wave), request, noInsert);
        }
        if (side.side == EditSide::Head) {
            // The head moves up over the selection; the samples then begin later.
            PlanHeadEdit(m_wave, request, side, plan);
        } else {
            // The tail moves forward over the selection; a block never overtakes the bytes it
            // reads.
            plan.nMoveFrom = m_wave.m_nDataOffset + int64_t(S);
            plan.nMoveTo = m_wave.m_nDataOffset + int64_t(nDst);
            plan.nMoveBytes = T;
            PlanEnd(plan, nNewLength);
        }
    };
    planDelete();
    const int nDisplayAfter = m_nDisplayStart > nLeft ? nLeft - 1 : m_nDisplayStart;
    const char* pszProgress = pRole ? pRole->pszProgress : Strings::kDeleteProgress;
    bool bUndoSaved = false;
    for (;;) {
        EditJournal journal(m_wave);
        if (!PrepareJournal(journal, plan, nullptr))
            return 1;
        if (!pRole && !bUndoSaved) {
            if (!SaveUndo(plan, UndoHistory::opDelete, nLeft, nRight, 0, {-1, -1, nDisplayAfter}))
                return 1;
            bUndoSaved = true;
            bar.SetMessage(Strings::kDeleteStart);
        } else if (!pRole) {
            m_undo.ExpectLength(plan.nLengthAfter, plan.nCollapseBytes > 0
                                                       ? plan.nLengthAfter - plan.nCollapseBytes
                                                       : -1);
        }
        bar.SetProgressPos(0);
        bar.SetProgressRange(static_cast<int>(plan.nMoveBytes / s_nBlockBytes));
        bar.SetMessage(Format(pszProgress, 0));
        if (pRole)
            pRole->beforeBegin(plan);
        if (RunJournaled(journal, plan, [&] {
                journal.Move([&](int k) {
                    bar.SetMessage(Format(pszProgress, k));
                    bar.SetProgressPos(k);
                });
            })) {
            m_nMovedBytes = journal.Copied();
            break;
        }
        // The file system refused the blocks a short shift needs: the tail moves.
        options.bInsert = false;
        planDelete();
    }

    m_wave.ReadHeader();
    m_nDataLength = nNewLength;
    m_summary.Replace(nLeft, nRight, nLeft, m_nDataLength, m_wave.m_nDataOffset);
    if (m_nDisplayStart > nLeft)
        m_nDisplayStart = nLeft - 1;
    if (!pRole)
        KeepUndo();
    bar.SetProgressPos(0);
    bar.SetMessage(pRole ? pRole->pszDone : Strings::kDeleteDone);
    return 1;
}

void CKelvoraDoc::PlanEnd(EditPlan& plan, int64_t nNewDataBytes)
{
    plan.nLengthBefore = m_wave.GetLength();
    m_wave.PlanHeader(nNewDataBytes, plan.after, plan.nLengthAfter);
    plan.before.clear();
    for (const FilePatch& p : plan.after) {
        if (p.nPos >= m_wave.m_nDataOffset)
            break;
        FilePatch now{p.nPos, std::vector<uint8_t>(p.bytes.size())};
        now.bytes.resize(static_cast<size_t>(
            m_wave.Read(now.bytes.data(), static_cast<int>(now.bytes.size()), p.nPos)));
        plan.before.push_back(std::move(now));
    }
}

bool CKelvoraDoc::PrepareJournal(EditJournal& journal, const EditPlan& plan, CWaveFile* pSrc)
{
    if (EditJournal::PathFor(m_wave.GetHandle()).empty()) {
        Application::Get().MessageBox(Strings::kJournalUnavailable, "");
        return false;
    }
    if (!journal.ReserveBuffers(plan, pSrc)) {
        Application::Get().MessageBox(Strings::kPasteConvertTooLarge, "");
        return false;
    }
    return true;
}

bool CKelvoraDoc::RunJournaled(EditJournal& journal, const EditPlan& plan,
                               const std::function<void()>& body)
{
    if (int nSignal = EditJournal::StopSignal())
        throw EditStopped(nSignal, false);
    journal.Begin(plan);
    try {
        if (!journal.Insert())
            return false;
        body();
        journal.Finish();
    } catch (CFileException& e) {
        if (journal.Pending())
            e.m_strNote = Strings::kEditUnfinishedNote;
        throw;
    }
    return true;
}

bool CKelvoraDoc::FinishInterruptedEdit()
{
    EditRecovery::Result r = EditRecovery::Recover(m_wave);
    // Another instance may have edited, undone or dropped the history since; after a recovery
    // the history tells whether the edit it finished was an undo or redo.
    LoadHistory();
    if (r.outcome == EditRecovery::outcomeNone)
        return true;
    ReloadFormat();
    Application::Get().MessageBox(EditRecovery::Message(r, m_wave.GetFilePath()), "",
                                  MB::OK | MB::ICONASTERISK);
    if (r.outcome == EditRecovery::outcomeUnchanged)
        return true;
    // The file changed: the caller's markers belong to it as it was, and its summary is made
    // again.
    if (m_summary.HasFile()) {
        m_summary.Reset();
        StartSummary();
    }
    return false;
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
