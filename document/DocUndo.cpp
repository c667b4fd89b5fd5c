#include "document/CKelvoraDoc.h"

#include "document/EditJournal.h"
#include "platform/Application.h"
#include "platform/CFileException.h"
#include "platform/Format.h"
#include "res/Strings.h"

#include <algorithm>
#include <unistd.h>

void CKelvoraDoc::LoadHistory(bool bAtOpen)
{
    if (!m_wave.IsOpen())
        return;
    if (m_undo.Open(m_wave, m_wave.m_nDataOffset, BytesPerFrame(), bAtOpen)
        == UndoHistory::loadDropped)
        Application::Get().MessageBox(
            Format(Strings::kUndoHistoryDropped, m_wave.GetFilePath().c_str()), "",
            MB::OK | MB::ICONASTERISK);
}

bool CKelvoraDoc::AgreeWithoutUndo()
{
    if (m_bRefuseWithoutUndo) {
        Application::Get().MessageBox(Strings::kUndoImpossibleTool, "");
        return false;
    }
    if (Application::Get().MessageBox(Strings::kUndoImpossible, "", MB::YESNO | MB::ICONQUESTION)
        != MB::IDYES)
        return false;
    m_undo.Clear();
    return true;
}

bool CKelvoraDoc::SaveUndo(const EditPlan& plan, uint32_t nOp, int64_t nLeft, int64_t nRight,
                           int64_t nHere, const UndoHistory::Marks& after)
{
    // The history was read again by FinishInterruptedEdit, before a paste's reservation changed
    // the file's change time.
    const int64_t nBytes = (nRight - nLeft) * BytesPerFrame();
    if (!m_undo.IsOpen()) {
        return true;
    }
    if (m_bNoUndo) {
        m_undo.Clear();
        return true;
    }
    if (nBytes > UndoHistory::Budget())
        return AgreeWithoutUndo();
    UndoHistory::Entry e;
    e.nOp = nOp;
    e.nAt = nLeft;
    e.nHere = nHere;
    e.nData = nRight - nLeft;
    e.nDataBytes = nBytes;
    e.before = {m_nLeft, m_nRight, m_nDisplayStart};
    e.after = after;
    std::string strPath;
    if (e.nData > 0) {
        strPath = m_undo.NewDataPath();
        e.strData = strPath.substr(strPath.rfind('/') + 1);
    }
    // The history names the data file before it is made: the budget's trimming by another
    // instance never takes it for a stray.
    m_undo.BeginAdd(e, plan.nLengthAfter, LengthCollapsed(plan), true);
    if (e.nData > 0) {
        try {
            if (!CopyRangeToFile(m_wave, strPath, nLeft, nRight, CFile::modeStateFile,
                                 Strings::kUndoSaveProgress, nullptr, &m_pUndoData)) {
                m_undo.CancelSwap();
                return false;
            }
        } catch (...) {
            m_undo.CancelSwap();
            throw;
        }
    }
    return true;
}

void CKelvoraDoc::KeepUndo()
{
    if (!m_undo.Adding())
        return;
    try {
        m_undo.SetDataOffset(m_wave.m_nDataOffset);
        m_undo.EndAdd();
    } catch (CFileException&) {
        // The edit is done; a history that could not be written would not fit the file.
        m_undo.Clear();
    }
}

bool CKelvoraDoc::BeginRecording(int64_t nFrom)
{
    m_recordUndo.End();
    if (!m_wave.IsOpen() || BytesPerFrame() <= 0)
        return false;
    // Another instance may have changed the history since the open, as before an edit.
    LoadHistory();
    const int B = BytesPerFrame();
    const int64_t nFromBytes = std::max<int64_t>(nFrom, 0) * B;
    const int64_t nOldEnd = std::max<int64_t>(m_nDataLength, 0);
    // At most the old frames from the start to the old end can be overwritten.
    const int64_t nBound = std::max<int64_t>(nOldEnd - nFromBytes, 0);
    if (m_bNoUndo) {
        m_undo.Clear();
        return true;
    }
    // Without a state folder there is nowhere to save the old frames: that is agreed to first.
    if (!m_undo.IsOpen() ? nBound > 0 : nBound > UndoHistory::Budget())
        return AgreeWithoutUndo();
    if (!m_undo.IsOpen())
        return true; // from the end: nothing old is overwritten
    UndoHistory::Entry e;
    e.nOp = UndoHistory::opRecord;
    e.nAt = nFromBytes / B;
    e.nData = nBound / B;
    e.before = {m_nLeft, m_nRight, m_nDisplayStart};
    e.after = e.before;
    std::string strPath;
    if (nBound > 0) {
        strPath = m_undo.NewDataPath();
        try {
            m_recordUndo.Begin(m_wave, strPath, nFromBytes, nOldEnd);
        } catch (...) {
            ::unlink(strPath.c_str());
            throw;
        }
        e.strData = strPath.substr(strPath.rfind('/') + 1);
    }
    try {
        m_undo.BeginAdd(e, m_wave.GetLength());
    } catch (...) {
        m_recordUndo.End();
        if (!strPath.empty())
            ::unlink(strPath.c_str());
        throw;
    }
    return true;
}

void CKelvoraDoc::EndRecordingUndo(int64_t nFirst, int64_t nEnd)
{
    const bool bSaving = m_recordUndo.IsActive();
    const int64_t nSaved = m_recordUndo.End();
    if (!m_undo.Adding() || m_undo.PendingOp() != UndoHistory::opRecord)
        return;
    const int B = BytesPerFrame();
    const int64_t nData = bSaving ? nSaved / B : 0;
    // Frames saved but not overwritten (a write that failed part way) come back as they are.
    const int64_t nHere = std::max<int64_t>(std::max<int64_t>(nEnd - nFirst, 0), nData);
    try {
        // Every old frame the recording overwrote must be in its data; anything else is a
        // recording that cannot be undone.
        if (nData < std::min(nHere, m_undo.PendingFrames()))
            m_undo.Clear();
        else
            m_undo.EndRecord(nHere, nData, {m_nLeft, m_nRight, m_nDisplayStart});
    } catch (CFileException&) {
        // The recording is done; a history that could not be written would not fit the file.
        m_undo.Clear();
    }
}

bool CKelvoraDoc::Undo()
{
    return Swap(false);
}

bool CKelvoraDoc::Redo()
{
    return Swap(true);
}

bool CKelvoraDoc::Swap(bool bRedo)
{
    StopEngineBeforeEdit();
    if (BytesPerFrame() <= 0 || m_nDataLength < 0)
        return false;
    if (!FinishInterruptedEdit())
        return false;
    if (bRedo ? !m_undo.CanRedo() : !m_undo.CanUndo()) {
        Application::Get().MessageBox(bRedo ? Strings::kRedoNothing : Strings::kUndoNothing, "");
        return false;
    }
    if (!DetachClipboard())
        return false;
    const size_t i = bRedo ? m_undo.Cursor() : m_undo.Cursor() - 1;
    const UndoHistory::Entry e = m_undo.Entries()[i];
    const int64_t nAt = e.nAt;
    const int64_t nHere = e.nHere;
    if (nAt + nHere > m_nDataLength / BytesPerFrame())
        return false;

    // The frames the swap replaces become the entry's data for the way back.
    SwapRole role;
    role.pszProgress = bRedo ? Strings::kRedoProgress : Strings::kUndoProgress;
    role.pszDone = bRedo ? Strings::kRedoDone : Strings::kUndoDone;
    std::string strNew;
    if (nHere > 0)
        strNew = m_undo.NewDataPath();
    // Named as pending before anything is read or made, the entry and its data stay while the
    // swap runs, whatever another instance's trimming takes.
    if (!m_undo.BeginSwap(i, strNew, nHere * BytesPerFrame())) {
        Application::Get().MessageBox(bRedo ? Strings::kRedoNothing : Strings::kUndoNothing, "");
        return false;
    }
    bool bBegun = false;
    role.beforeBegin = [&](const EditPlan& plan) {
        m_undo.ExpectLength(plan.nLengthAfter, LengthCollapsed(plan));
        bBegun = true;
    };
    try {
        if (nHere > 0
            && !CopyRangeToFile(m_wave, strNew, nAt, nAt + nHere, CFile::modeStateFile, nullptr,
                                nullptr, &m_pUndoData)) {
            m_undo.CancelSwap();
            return false;
        }
        if (e.nData == 0) {
            DeleteRange(nAt, nAt + nHere, &role);
        } else {
            CWaveFile src;
            std::string strData = m_undo.DataPath(e);
            if (!src.OpenWave(strData, CFile::modeRead | CFile::modeStateFile)) {
                int err = src.GetOpenError();
                throw CFileException(CFileException::opOpen, strData, err ? err : EIO);
            }
            src.ReadHeader();
            PasteFrames(src, strData, 0, e.nData - 1, nAt, nAt + nHere, &role);
        }
    } catch (...) {
        // Not begun: nothing changed. Begun: the next read of the history decides.
        m_pUndoData.reset();
        if (!bBegun)
            m_undo.CancelSwap();
        throw;
    }
    m_pUndoData.reset();
    if (!bBegun) {
        m_undo.CancelSwap();
        return false;
    }
    m_undo.SetDataOffset(m_wave.m_nDataOffset);
    m_undo.EndSwap();
    ReloadFormat();
    const UndoHistory::Marks& m = bRedo ? e.after : e.before;
    m_nLeft = m.nLeft;
    m_nRight = m.nRight;
    m_nDisplayStart = m.nDisplayStart;
    m_nActiveMarker = 255;
    RefreshAfterEdit(true);
    return true;
}

void CKelvoraDoc::OnEditUndo()
{
    Undo();
}

void CKelvoraDoc::OnEditRedo()
{
    Redo();
}

void CKelvoraDoc::OnUpdateEditUndo(CCmdUI* pCmdUI)
{
    pCmdUI->Enable(m_nDataLength >= 0 && m_undo.CanUndo());
}

void CKelvoraDoc::OnUpdateEditRedo(CCmdUI* pCmdUI)
{
    pCmdUI->Enable(m_nDataLength >= 0 && m_undo.CanRedo());
}
