// SPDX-License-Identifier: MIT
#include "document/CKelvoraDoc.h"

#include "document/DocViews.h"
#include "document/EditJournal.h"
#include "document/StoreRegistry.h"
#include "platform/Application.h"
#include "platform/CFileException.h"
#include "platform/Format.h"
#include "res/CommandTable.h"
#include "res/Strings.h"

namespace {
using namespace Cmd;

const CommandEntry<CKelvoraDoc> kDocCommands[] = {
    {ID_EDIT_UNDO, &CKelvoraDoc::OnEditUndo, &CKelvoraDoc::OnUpdateEditUndo},
    {ID_EDIT_REDO, &CKelvoraDoc::OnEditRedo, &CKelvoraDoc::OnUpdateEditRedo},
    {ID_EDIT_COPY, &CKelvoraDoc::OnEditCopy, &CKelvoraDoc::OnUpdateEditCopy},
    {ID_EDIT_PASTE, &CKelvoraDoc::OnEditPaste, &CKelvoraDoc::OnUpdateEditPaste},
    {ID_EDIT_DELETE, &CKelvoraDoc::OnEditDelete, &CKelvoraDoc::OnUpdateEditDelete},
    {ID_COPY_TO_FILE, &CKelvoraDoc::OnCopyToFile, &CKelvoraDoc::OnUpdateCopyToFile},
    {ID_OPERATE_PLAY, &CKelvoraDoc::OnOperatePlay, nullptr},
    {ID_OPERATE_STOP, &CKelvoraDoc::OnOperateStop, nullptr},
    {ID_OPERATE_RECORD, &CKelvoraDoc::OnOperateRecord, nullptr},
    {ID_OPERATE_PLAY_SELECTION, &CKelvoraDoc::OnOperatePlaySelection,
     &CKelvoraDoc::OnUpdatePlaySelection},
    {ID_OPERATE_LOOP_SELECTION, &CKelvoraDoc::OnOperateLoopSelection,
     &CKelvoraDoc::OnUpdatePlaySelection},
};
} // namespace

CKelvoraDoc::CKelvoraDoc() = default;

void CKelvoraDoc::SetZoom(int64_t nZoom)
{
    const int16_t nCoarsestStep = kZoomSteps.front();
    m_nCoarseZoom = nZoom < nCoarsestStep ? -nZoom : 0;
    m_nZoom = nZoom < nCoarsestStep ? nCoarsestStep : static_cast<int16_t>(nZoom);
}

void CKelvoraDoc::SetSliderZoom(int16_t z)
{
    m_nZoom = z;
    if (z != kZoomSteps.front())
        m_nCoarseZoom = 0;
}

CKelvoraDoc::~CKelvoraDoc()
{
    // Its worker reads through the store's descriptor.
    m_summary.Reset();
    if (m_wave.IsOpen())
        StoreRegistry::Remove(m_wave.GetHandle());
}

void CKelvoraDoc::OnOpenDocument(const std::string& strPath)
{
    SetPathName(strPath);
    m_strWavePath = strPath;
    m_bOpenPending = true;
}

bool CKelvoraDoc::OnCmdMsg(unsigned nID, CCmdUI* pCmdUI)
{
    return DispatchCommand(this, kDocCommands, nID, pCmdUI);
}

bool CKelvoraDoc::OpenWaveFile(const std::string& strPath)
{
    // A file that cannot be opened for writing (read-only, held by another window) leaves an
    // empty window without a word.
    if (!m_wave.OpenWave(strPath, CFile::modeReadWrite))
        return false;
    // An edit of this file that was stopped part way is finished (or found not begun) first.
    EditRecovery::Result recovered;
    try {
        recovered = EditRecovery::Recover(m_wave);
    } catch (CFileException& e) {
        e.m_strNote = Strings::kRecoverFailedNote;
        Application::Get().MessageBox(e.Describe(), "");
        m_wave.Close();
        return false;
    }
    if (recovered.outcome != EditRecovery::outcomeNone) {
        m_wave.ReadHeader();
        Application::Get().MessageBox(EditRecovery::Message(recovered, m_wave.GetFilePath()), "",
                                      MB::OK | MB::ICONASTERISK);
    }
    if (std::string strWhy = m_wave.CheckEditable(); !strWhy.empty()) {
        Application::Get().MessageBox(strWhy, "");
        m_wave.Close();
        return false;
    }
    StoreRegistry::Add(m_wave.GetHandle());
    m_nDataLength = static_cast<int64_t>(m_wave.m_header.dataSize);
    CopyFormat(m_wave);
    if (const int64_t nLeftover = m_wave.GetLeftoverLength(); nLeftover > 0) {
        // The header is made to say what the file holds, so that the user hears of it once.
        m_wave.WriteHeader(true);
        const int nFrameBytes = BytesPerFrame();
        Application::Get().MessageBox(
            Format(Strings::kWaveLeftover, static_cast<long long>(nLeftover / nFrameBytes)), "",
            MB::OK | MB::ICONASTERISK);
    }
    LoadHistory(true);
    return true;
}

bool CKelvoraDoc::OpenWaveFileToRead(const std::string& strPath)
{
    if (!m_wave.OpenWave(strPath, CFile::modeRead))
        return false;
    std::string strWhy = EditRecovery::Describe(m_wave.GetHandle()).empty()
                             ? m_wave.CheckEditable()
                             : Format(Strings::kReadUnfinishedEdit, m_wave.GetFilePath().c_str());
    if (!strWhy.empty()) {
        Application::Get().MessageBox(strWhy, "");
        m_wave.Close();
        return false;
    }
    m_nDataLength = static_cast<int32_t>(m_wave.m_header.dataSize);
    CopyFormat(m_wave);
    return true;
}

void CKelvoraDoc::CopyFormat(CWaveFile& wave)
{
    m_nSamplesPerSec = wave.m_header.nSamplesPerSec;
    m_nChannels = static_cast<int16_t>(wave.m_header.nChannels);
    m_nBitsPerSample = static_cast<int16_t>(wave.m_header.wBitsPerSample);
    m_nFormatTag = static_cast<uint16_t>(wave.GetSampleFormat().Tag());
    if (InfoPanelLink* pPanel = InfoPanel())
        pPanel->SetYScalePos(m_nChannels == 1 ? 100 : 50);
}

int CKelvoraDoc::ReadSamples(void* pBuf, int64_t nOffset, int nCount)
{
    return m_wave.ReadData(pBuf, nOffset, nCount);
}

void CKelvoraDoc::OpenPendingWave()
{
    OpenWaveFile(m_strWavePath);
    if (WaveViewLink* pView = WaveView())
        pView->OnInitialUpdate();
}

void CKelvoraDoc::ReloadFormat()
{
    m_wave.ReadHeader();
    m_nBitsPerSample = static_cast<int16_t>(m_wave.m_header.wBitsPerSample);
    m_nFormatTag = static_cast<uint16_t>(m_wave.GetSampleFormat().Tag());
    m_nSamplesPerSec = m_wave.m_header.nSamplesPerSec;
    m_nChannels = static_cast<int16_t>(m_wave.m_header.nChannels);
    m_nDataLength = static_cast<int64_t>(m_wave.m_header.dataSize);
}

InfoPanelLink* CKelvoraDoc::InfoPanel() const
{
    return dynamic_cast<InfoPanelLink*>(ViewAt(0));
}

ScaleLink* CKelvoraDoc::Scale() const
{
    return dynamic_cast<ScaleLink*>(ViewAt(1));
}

WaveViewLink* CKelvoraDoc::WaveView() const
{
    return dynamic_cast<WaveViewLink*>(ViewAt(2));
}

void CKelvoraDoc::RefreshInfo()
{
    if (InfoPanelLink* pPanel = InfoPanel())
        pPanel->UpdateReadouts();
}

void CKelvoraDoc::RefreshViews()
{
    if (ScaleLink* pScale = Scale())
        pScale->Redraw();
    WaveViewLink* pView = WaveView();
    if (!pView)
        return;
    InfoPanelLink* pPanel = InfoPanel();
    bool bFollow = pPanel && pPanel->IsRealtimeScrollOn() && pPanel->IsWindowSyncOn();
    bool bIdle = !pPanel || pPanel->EngineMode() == EngineMode::Idle;
    if (bIdle)
        pView->Redraw();
    else if (bFollow)
        pView->RedrawMoved();
    pView->DrawPlayCursor(m_nPlayPos);
}

void CKelvoraDoc::RefreshAfterEdit(bool bMarkers)
{
    if (ScaleLink* pScale = Scale())
        pScale->Redraw();
    WaveViewLink* pView = WaveView();
    if (!pView)
        return;
    pView->DrawPlayCursor(m_nPlayPos);
    pView->RefillColumnCache();
    pView->Redraw();
    if (bMarkers)
        pView->ClearMarkerStrip();
    pView->UpdateScrollRange();
}

void CKelvoraDoc::StopForClose()
{
    InfoPanelLink* pPanel = InfoPanel();
    if (pPanel && pPanel->EngineMode() == EngineMode::Playing)
        pPanel->StopEngineAndWait();
}

void CKelvoraDoc::StartSummary()
{
    if (!m_wave.IsOpen() || m_nDataLength < 0)
        return;
    int hFile = m_wave.GetHandle();
    m_summary.Start(hFile, m_wave.m_nDataOffset, m_nDataLength, m_nChannels, GetSampleFormat(),
                    WaveSummary::CachePathFor(hFile), m_wave.GetFilePath());
}

bool CKelvoraDoc::SetRange(int64_t nLeft, int64_t nRight)
{
    int B = BytesPerFrame();
    if (m_nDataLength < 0 || B <= 0 || nLeft < 0 || nRight <= nLeft || nRight > m_nDataLength / B)
        return false;
    m_nLeft = nLeft;
    m_nRight = nRight;
    if (m_nActiveMarker == ActiveMarker::None)
        m_nActiveMarker = ActiveMarker::Left;
    RefreshViews();
    RefreshInfo();
    return true;
}

void CKelvoraDoc::OnFramesRecorded(int64_t nFirst, int64_t nEnd)
{
    // The recorder keeps the header valid after every buffer; its last ones may not have reached
    // the panel's length yet.
    if (m_wave.IsOpen())
        ReloadFormat();
    if (nEnd > nFirst)
        m_summary.Replace(nFirst, nEnd, nEnd, m_nDataLength);
    EndRecordingUndo(nFirst, nEnd);
}

void CKelvoraDoc::OnOperatePlay()
{
    if (InfoPanelLink* pPanel = InfoPanel())
        pPanel->OnPlay();
}

void CKelvoraDoc::OnOperatePlaySelection()
{
    if (InfoPanelLink* pPanel = InfoPanel())
        pPanel->OnPlaySelection(false);
}

void CKelvoraDoc::OnOperateLoopSelection()
{
    if (InfoPanelLink* pPanel = InfoPanel())
        pPanel->OnPlaySelection(true);
}

void CKelvoraDoc::OnUpdatePlaySelection(CCmdUI* pCmdUI)
{
    pCmdUI->Enable(m_wave.IsOpen() && m_nLeft >= 0 && m_nRight - m_nLeft > 0);
}

void CKelvoraDoc::OnOperateStop()
{
    if (InfoPanelLink* pPanel = InfoPanel())
        pPanel->OnStop();
}

void CKelvoraDoc::OnOperateRecord()
{
    if (InfoPanelLink* pPanel = InfoPanel())
        pPanel->OnRec();
}

void CKelvoraDoc::OnUpdateEditCopy(CCmdUI* pCmdUI)
{
    pCmdUI->Enable(s_bClipboardUsable && m_nRight - m_nLeft > 0);
}

void CKelvoraDoc::OnUpdateEditDelete(CCmdUI* pCmdUI)
{
    pCmdUI->Enable(m_nRight - m_nLeft > 0);
}

void CKelvoraDoc::OnUpdateCopyToFile(CCmdUI* pCmdUI)
{
    pCmdUI->Enable(m_nRight - m_nLeft > 0);
}

void CKelvoraDoc::OnUpdateEditPaste(CCmdUI* pCmdUI)
{
    if (!s_bClipboardUsable) {
        pCmdUI->Enable(false);
        return;
    }
    char szText[kClipboardTextSize];
    std::string strPath;
    int hFile = 0;
    int64_t nFirst = 0, nLast = 0;
    pCmdUI->Enable(ReadClipboardFile(szText)
                   && ParseClipboardText(szText, strPath, hFile, nFirst, nLast)
                   && m_nRight - m_nLeft >= 0);
}

void CKelvoraDoc::StopEngineBeforeEdit()
{
    // The summary's reads must not meet bytes on the move; the edit's end (or the next Resume)
    // restarts it.
    m_summary.Stop();
    // Also when the engine reads idle: a recording that was just stopped may still be writing
    // its last buffer. The wait returns at once when no device is open.
    if (!InfoPanel())
        return;
    InfoPanel()->StopEngineAndWait();
    // A recording may have grown the file past the length the panel last reported.
    if (m_wave.IsOpen())
        ReloadFormat();
}
