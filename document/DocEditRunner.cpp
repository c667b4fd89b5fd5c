// SPDX-License-Identifier: MIT
#include "document/CKelvoraDoc.h"

#include "document/EditJournal.h"
#include "platform/Application.h"
#include "platform/CFileException.h"
#include "res/Strings.h"

#include <vector>

bool CKelvoraDoc::RunEdit(const JournaledEdit& edit, const SwapRole* pRole)
{
    EditOptions options = s_editOptions;
    EditPlan plan;
    if (!edit.plan(options, plan))
        return false;
    MessageBar& bar = Application::Get().Bar();
    bool bUndoSaved = false;
    // Closed when the edit ends, run or not (a swap's was saved before the call).
    struct DropUndoData
    {
        std::unique_ptr<CWaveFile>& p;
        ~DropUndoData() { p.reset(); }
    } drop{m_pUndoData};
    // After the undo data was saved, an edit that does not run takes its entry back.
    auto notRun = [&] {
        if (bUndoSaved && m_undo.Adding())
            m_undo.CancelSwap();
        return false;
    };
    for (;;) {
        // Every buffer is had before a byte moves.
        EditJournal journal(m_wave);
        if (!PrepareJournal(journal, plan, edit.pSource))
            return notRun();
        // A full disk must fail here, before a single byte has moved. Inserted blocks take their
        // room themselves.
        if (plan.nInsertBytes == 0 && plan.nLengthAfter > plan.nLengthBefore)
            m_wave.Allocate(plan.nLengthAfter);
        // The reservation changes the file's change time: the history is keyed after it.
        if (!pRole && !bUndoSaved) {
            if (!SaveUndo(plan, edit.nUndoOp, edit.nLeft, edit.nRight, edit.nHere, edit.after))
                return false;
            bUndoSaved = true;
            if (edit.pszSaved)
                bar.SetMessage(edit.pszSaved);
        } else if (!pRole) {
            m_undo.ExpectLength(plan.nLengthAfter, LengthCollapsed(plan));
        }
        if (edit.ready)
            edit.ready(plan);
        if (pRole)
            pRole->beforeBegin(plan);
        if (RunJournaled(
                journal, plan, [&] { edit.body(journal, plan); }, m_undo.HasPending(),
                m_pUndoData.get())) {
            m_nMovedBytes = journal.Copied();
            return true;
        }
        // The file system refused the blocks: the plan without them.
        options.bInsert = false;
        plan = EditPlan{};
        if (!edit.plan(options, plan))
            return notRun();
    }
}

int64_t CKelvoraDoc::LengthCollapsed(const EditPlan& plan)
{
    return plan.nCollapseBytes > 0 ? plan.nLengthAfter - plan.nCollapseBytes : -1;
}

int64_t CKelvoraDoc::PeakLength(const EditPlan& plan)
{
    return std::max(plan.nLengthAfter, plan.nLengthBefore + plan.nInsertBytes);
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
                               const std::function<void()>& body, bool bHistoryFollows,
                               CFile* pFlushBeside)
{
    if (int nSignal = EditJournal::StopSignal())
        throw EditStopped(nSignal, false);
    journal.Begin(plan, pFlushBeside);
    try {
        if (!journal.Insert())
            return false;
        body();
        journal.Finish(bHistoryFollows);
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
