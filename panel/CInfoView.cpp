// SPDX-License-Identifier: MIT
#include "panel/CInfoView.h"

#include "audio/CWaveAudio.h"
#include "document/CKelvoraDoc.h"
#include "panel/FrameLink.h"
#include "panel/InfoPanelHost.h"
#include "platform/Application.h"
#include "platform/CFileException.h"
#include "platform/Format.h"
#include "res/PanelTemplates.h"
#include "res/Strings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace PanelTemplates;

namespace {
// Stands in for the widgets before they are attached and after they are gone.
class NullHost : public InfoPanelHost
{
public:
    void SetControlText(int, const std::string&) override {}
    void SetSliderRange(int, int, int) override {}
    void SetSliderPos(int, int) override {}
    int GetSliderPos(int) const override { return 0; }
    void SetCheck(int, bool) override {}
    bool IsChecked(int) const override { return false; }
    void StartTimer(int) override {}
    void StopTimer() override {}
    int AskStartPosition() override { return IDC_STARTPOS_CANCEL; }
};

NullHost g_nullHost;
} // namespace

CInfoView::CInfoView(WaveDeviceFactory factory)
    : m_pAudio(std::make_unique<CWaveAudio>(std::move(factory))), m_pHost(&g_nullHost)
{
}

CInfoView::~CInfoView()
{
    // A device still open would call back into an engine that is going away.
    m_pAudio->StopAndWait();
}

void CInfoView::SetHost(InfoPanelHost* pHost)
{
    m_pHost = pHost ? pHost : &g_nullHost;
}

CKelvoraDoc* CInfoView::GetDocument() const
{
    return static_cast<CKelvoraDoc*>(m_pDocument);
}

void CInfoView::DoDataExchange()
{
    m_pHost->SetCheck(IDC_SYNC, true);
    m_pHost->SetCheck(IDC_REALTIME, false);
}

void CInfoView::OnInitialUpdate()
{
    CKelvoraDoc* pDoc = GetDocument();
    DoDataExchange();
    OnUpdate(); // the framework's first update: nothing while no file is open
    m_pHost->SetSliderRange(IDC_VOLSLIDER, 0, 150);
    m_pHost->SetSliderPos(IDC_VOLSLIDER, 100);
    m_pHost->SetSliderRange(IDC_XSLIDER, 0, static_cast<int>(kZoomSteps.size()) - 1);
    m_pHost->SetSliderPos(IDC_XSLIDER, 31);
    m_pHost->SetSliderRange(IDC_YSLIDER, 1, 500);
    if (!pDoc)
        return;
    m_pHost->SetSliderPos(IDC_YSLIDER, pDoc->m_nChannels == 1 ? 100 : 50);
    if (pDoc->m_bOpenPending) {
        pDoc->OpenPendingWave();
        pDoc->m_bOpenPending = false;
    }
    pDoc->RefreshViews();
}

int CInfoView::BytesPerFrame() const
{
    const CKelvoraDoc* pDoc = GetDocument();
    return pDoc->GetSampleFormat().FrameBytes(pDoc->m_nChannels);
}

int64_t CInfoView::FrameCount() const
{
    int f = BytesPerFrame();
    return f > 0 ? GetDocument()->m_nDataLength / f : 0;
}

void CInfoView::FormatTime(char* pszText, int64_t nBytes) const
{
    std::memset(pszText, 0, kTimeTextSize);
    const CKelvoraDoc* pDoc = GetDocument();
    int64_t b = pDoc->GetSampleFormat().Bytes();
    int64_t k = pDoc->m_nChannels;
    int64_t r = pDoc->m_nSamplesPerSec;
    int64_t s = 0;
    int m = 0;
    // A format the store never accepts must not divide by zero. The milliseconds are exact
    // integers: a floating-point quotient would read 1 ms low at most positions.
    if (b > 0 && k > 0 && r > 0) {
        s = ((nBytes / b) / r) / k;
        // In 128 bits: bytes times 1000 passes 64 bits past 8 EiB.
        m = static_cast<int>(static_cast<__int128>(nBytes) * 1000 / (b * k * r) - s * 1000);
    }
    // The hours take as many digits as they need.
    std::snprintf(pszText, kTimeTextSize, "%2lld時間 %2d分 %2d秒 %03d",
                  static_cast<long long>(s / 3600), static_cast<int>((s % 3600) / 60),
                  static_cast<int>(s % 60), m);
}

std::string CInfoView::FormatSize(int64_t nDataLength)
{
    std::string strMB = Format("%3f", double(nDataLength) / 1048576.0);
    std::string strShort = strMB.substr(0, 5);
    if (strShort.size() == 5 && strShort[4] == '.')
        strShort = strMB.substr(0, 6);
    // From 100000 MB on the five characters would drop whole megabytes: the integer part stays
    // whole.
    strShort = strMB.substr(0, std::max(strShort.size(), strMB.find('.')));
    return Format("%lldKB(%3sMB)", static_cast<long long>(nDataLength / 1024), strShort.c_str());
}

std::string CInfoView::FormatZoom(int64_t nZoom)
{
    return nZoom >= 1 ? Format("%lld", static_cast<long long>(nZoom))
                      : Format("1/%lld", static_cast<long long>(-nZoom));
}

std::string CInfoView::FormatScale(double dYScale)
{
    return Format("%3f", dYScale).substr(0, 4);
}

void CInfoView::ShowTimeIfChanged(int nID, int64_t nBytes, std::string& strLast)
{
    char szText[kTimeTextSize];
    FormatTime(szText, nBytes);
    if (strLast == szText)
        return;
    m_pHost->SetControlText(nID, szText);
    strLast = szText;
}

void CInfoView::ShowMarkerIfChanged(int nID, int64_t nMarker, int nFrameBytes,
                                    std::optional<int64_t>& nLast)
{
    if (nLast == nMarker)
        return;
    char szText[kTimeTextSize];
    FormatTime(szText, (nMarker == -1 ? 0 : nMarker) * nFrameBytes); // unset shows as 0
    m_pHost->SetControlText(nID, szText);
    nLast = nMarker;
}

void CInfoView::UpdateReadouts()
{
    CKelvoraDoc* pDoc = GetDocument();
    if (!pDoc || pDoc->m_nDataLength == -1)
        return;
    char szText[kTimeTextSize];

    if (pDoc->m_nDataLength != m_nLastDataLength) {
        m_pHost->SetControlText(IDC_SIZE, FormatSize(pDoc->m_nDataLength));
        FormatTime(szText, pDoc->m_nDataLength);
        m_pHost->SetControlText(IDC_LENGTH, szText);
        m_nLastDataLength = pDoc->m_nDataLength;
    }

    const int f = BytesPerFrame();
    ShowTimeIfChanged(IDC_LEFTSIDE, pDoc->m_nDisplayStart * f, m_strLastDisplayStart);
    ShowTimeIfChanged(IDC_PLAYPOS, pDoc->m_nPlayPos * f, m_strLastPlayPos);

    ShowMarkerIfChanged(IDC_LEFTTIME, pDoc->m_nLeft, f, m_nLastLeft);
    ShowMarkerIfChanged(IDC_RIGHTTIME, pDoc->m_nRight, f, m_nLastRight);

    if (m_nLastSamplesPerSec != pDoc->m_nSamplesPerSec) {
        m_pHost->SetControlText(IDC_RATE, Format("%u", pDoc->m_nSamplesPerSec));
        m_nLastSamplesPerSec = pDoc->m_nSamplesPerSec;
    }
    if (const SampleFormat format = pDoc->GetSampleFormat(); m_lastFormat != format) {
        m_pHost->SetControlText(
            IDC_BITS, Format(format.IsFloat() ? Strings::kBitsFloat : "%d", format.Bits()));
        m_lastFormat = format;
    }
    if (m_nLastChannels != pDoc->m_nChannels) {
        m_pHost->SetControlText(IDC_CHANNELS, pDoc->m_nChannels == 1 ? Strings::kChannelsMono
                                                                     : Strings::kChannelsStereo);
        m_nLastChannels = pDoc->m_nChannels;
    }

    int v = m_pHost->GetSliderPos(IDC_VOLSLIDER);
    if (v != m_nLastVolume) {
        m_nLastVolume = v;
        m_pAudio->m_nVolume = v;
        m_pHost->SetControlText(IDC_VOLUME, Format("%d", v));
    }

    // Both values are remembered before the document redraws: the redraw refreshes the panel
    // again, and that nested refresh must find nothing changed.
    int nPos = m_pHost->GetSliderPos(IDC_XSLIDER);
    if (nPos < 0)
        nPos = 0;
    if (nPos >= static_cast<int>(kZoomSteps.size()))
        nPos = static_cast<int>(kZoomSteps.size()) - 1;
    pDoc->SetSliderZoom(kZoomSteps[nPos]);
    const int64_t nShown = pDoc->ViewZoom();
    if (m_dLastZoom != static_cast<double>(nShown)) {
        m_pHost->SetControlText(IDC_ZOOM, FormatZoom(nShown));
        m_dLastZoom = static_cast<double>(nShown);
        pDoc->RefreshAfterEdit(false);
    }

    double y = m_pHost->GetSliderPos(IDC_YSLIDER) * 0.01;
    pDoc->m_dYScale = y;
    if (m_dLastYScale != y) {
        m_pHost->SetControlText(IDC_YSCALE, FormatScale(y));
        m_dLastYScale = y;
        pDoc->RefreshAfterEdit(false);
    }
}

bool CInfoView::IsWindowSyncOn() const
{
    return m_pHost->IsChecked(IDC_SYNC);
}

bool CInfoView::IsRealtimeScrollOn() const
{
    return m_pHost->IsChecked(IDC_REALTIME);
}

void CInfoView::SetYScalePos(int nPos)
{
    m_pHost->SetSliderPos(IDC_YSLIDER, nPos);
}

const LevelMeter* CInfoView::Meter() const
{
    return &m_pAudio->m_meter;
}

int CInfoView::ZoomStep() const
{
    return std::clamp(m_pHost->GetSliderPos(IDC_XSLIDER), 0, int(kZoomSteps.size()) - 1);
}

void CInfoView::SetZoomStep(int nPos)
{
    m_pHost->SetSliderPos(IDC_XSLIDER, nPos);
    UpdateReadouts();
}

int CInfoView::EngineMode() const
{
    return m_pAudio->m_nMode;
}

void CInfoView::StartTimer()
{
    m_pHost->StartTimer(kTimerElapseMs);
    m_bTimerOn = true;
}

void CInfoView::StopTimer()
{
    m_pHost->StopTimer();
    m_bTimerOn = false;
}

void CInfoView::StopEngineAndWait()
{
    // Before an edit or a close: like STOP, but only when something was running, so that an idle
    // engine's clock estimate never moves the play position.
    bool bWasRunning = EngineMode() != EngineMode::Idle || m_bTimerOn;
    if (bWasRunning)
        StopTimer();
    m_pAudio->StopAndWait();
    if (bWasRunning && GetDocument())
        TakeStoppedEngine();
}

void CInfoView::TakeStoppedEngine()
{
    // A recording's new length becomes the document's. Without a file the header image is
    // empty and would give the document a zero format.
    CKelvoraDoc* pDoc = GetDocument();
    if (pDoc->m_wave.IsOpen())
        pDoc->ReloadFormat();
    // The play position shows where the sound stopped.
    FollowEngine();
}

bool CInfoView::AttachEngine()
{
    CKelvoraDoc* pDoc = GetDocument();
    m_pAudio->SetFormat(pDoc->GetSampleFormat(), pDoc->m_nChannels, pDoc->m_nSamplesPerSec);
    m_pAudio->AttachFile(pDoc->m_wave);
    return m_pAudio->SetWavePath(pDoc->m_strWavePath);
}

void CInfoView::OnHScroll()
{
    UpdateReadouts();
}

void CInfoView::OnPlay()
{
    // Playback starts at the frame at the waveform's left edge, not at the Left marker.
    if (CKelvoraDoc* pDoc = GetDocument())
        StartPlay(pDoc->m_nDisplayStart, -1, false);
}

void CInfoView::OnPlaySelection(bool bLoop)
{
    CKelvoraDoc* pDoc = GetDocument();
    if (pDoc && pDoc->m_nLeft >= 0 && pDoc->m_nRight > pDoc->m_nLeft)
        StartPlay(pDoc->m_nLeft, pDoc->m_nRight, bLoop);
}

bool CInfoView::IsLooping() const
{
    return m_pAudio->IsLoop() && EngineMode() == EngineMode::Playing;
}

void CInfoView::StartPlay(int64_t nFrom, int64_t nEnd, bool bLoop)
{
    CKelvoraDoc* pDoc = GetDocument();
    // A window whose file failed to open has nothing to play or record into.
    if (!pDoc || !pDoc->m_wave.IsOpen())
        return;
    // Waits for a recording that is still stopping: its last notification may still move the
    // engine's position.
    m_pAudio->StopAndWait();
    // A recording this PLAY ended is taken in while the position is still where it stopped.
    if (m_nRecordFrom >= 0)
        TakeStoppedEngine();
    const int f = BytesPerFrame();
    m_pAudio->m_nPosition = f * nFrom;
    if (m_pAudio->SetPlayRange(nEnd < 0 ? -1 : f * nEnd, bLoop, f * nFrom) && AttachEngine()
        && m_pAudio->PreparePlayback() && m_pAudio->StartPlayback())
        StartTimer();
    ActivateWaveView();
}

void CInfoView::OnStop()
{
    CKelvoraDoc* pDoc = GetDocument();
    if (!pDoc)
        return;
    // An engine that never ran, or has already stopped, has no position to give: its clock
    // estimate runs on from a start that is long past (or was never set).
    bool bWasRunning = EngineMode() != EngineMode::Idle || m_bTimerOn;
    StopTimer();
    m_pAudio->Stop();
    if (bWasRunning) {
        TakeStoppedEngine();
    } else {
        if (pDoc->m_wave.IsOpen())
            pDoc->ReloadFormat();
        UpdateReadouts();
    }
    ActivateWaveView();
}

void CInfoView::OnTimer(int nIDEvent)
{
    if (nIDEvent != kTimerID || !GetDocument())
        return;
    if (m_pAudio->m_bFinished)
        StopTimer();
    // Taken before the box is shown, so that ticks during the modal box do not show it again.
    std::string strMessage = m_pAudio->TakeMessage();
    if (!strMessage.empty())
        Application::Get().MessageBox(strMessage, Strings::kPanelErrorCaption, MB::OK);
    FollowEngine();
}

void CInfoView::FollowEngine()
{
    CKelvoraDoc* pDoc = GetDocument();
    if (!pDoc)
        return;
    int64_t p = m_pAudio->GetPosition();
    if (p > pDoc->m_nDataLength || p < 0)
        p = pDoc->m_nDataLength;
    const int f = BytesPerFrame();
    if (f > 0) {
        if (IsWindowSyncOn() && IsRealtimeScrollOn())
            pDoc->m_nDisplayStart = p / f;
        pDoc->m_nPlayPos = p / f;
    }
    int nMode = EngineMode();
    if (nMode == EngineMode::Playing)
        pDoc->RefreshViews();
    if (nMode == EngineMode::Recording) {
        const int64_t nWritten = m_pAudio->m_nPosition;
        if (pDoc->m_nDataLength < nWritten)
            pDoc->m_nDataLength = nWritten; // the recording has passed the old end
        pDoc->RefreshAfterEdit(false);
    } else if (m_nRecordFrom >= 0 && f > 0) {
        // The recording has ended: its frames go into the summary and its entry into the
        // history, once its last write is in (a single buffer is written after the stop).
        if (m_pAudio->m_nBufferCount == 1)
            m_pAudio->StopAndWait();
        pDoc->OnFramesRecorded(m_nRecordFrom, m_pAudio->m_nPosition / f);
        m_nRecordFrom = -1;
    }
    UpdateReadouts();
}

void CInfoView::OnRec()
{
    CKelvoraDoc* pDoc = GetDocument();
    // A window whose file failed to open has nothing to play or record into.
    if (!pDoc || !pDoc->m_wave.IsOpen())
        return;
    OnStop();
    const int f = BytesPerFrame();
    m_pAudio->m_nPosition = pDoc->m_nLeft * f;
    if (pDoc->m_nLeft == -1) {
        switch (m_pHost->AskStartPosition()) {
        case IDC_STARTPOS_TOP:
            pDoc->m_nLeft = 0;
            break;
        case IDC_STARTPOS_END:
            OnEndLeft();
            break;
        case IDC_STARTPOS_VIEW:
            pDoc->m_nLeft = pDoc->m_nDisplayStart;
            if (pDoc->m_nRight <= pDoc->m_nLeft)
                pDoc->m_nRight = pDoc->m_nLeft + 1;
            break;
        default: // "ｷｬﾝｾﾙ", Enter, Escape, the close box
            return;
        }
        // The markers stay set whatever the confirmation's answer: show them now.
        pDoc->RefreshViews();
        UpdateReadouts();
    }
    int nAnswer = Application::Get().MessageBox(Strings::kRecConfirm, Strings::kRecConfirmCaption,
                                                MB::OKCANCEL | MB::ICONEXCLAMATION);
    m_pAudio->m_nPosition = pDoc->m_nLeft * f;
    if (nAnswer != MB::IDOK)
        return;
    // A recording still stopping may move the engine's position until its device has closed.
    m_pAudio->StopAndWait();
    m_pAudio->m_nPosition = pDoc->m_nLeft * f;
    // The history names the recording before a byte is overwritten, or the user has agreed that
    // it cannot be undone.
    bool bBegun = false;
    try {
        bBegun = pDoc->BeginRecording(pDoc->m_nLeft);
    } catch (const CFileException& e) {
        // The undo data could not be begun: nothing is overwritten.
        Application::Get().MessageBox(e.Describe(), {}, MB::OK | MB::ICONEXCLAMATION);
    }
    if (!bBegun) {
        ActivateWaveView();
        return;
    }
    auto beforeWrite = [pDoc](int64_t nPosition, int n) {
        return pDoc->SaveBeforeRecording(nPosition, n);
    };
    if (AttachEngine() && m_pAudio->SetBeforeRecordWrite(beforeWrite)
        && m_pAudio->PrepareRecording() && m_pAudio->StartRecording()) {
        m_nRecordFrom = pDoc->m_nLeft;
        StartTimer();
    } else {
        pDoc->OnFramesRecorded(pDoc->m_nLeft, pDoc->m_nLeft);
    }
    ActivateWaveView();
}

void CInfoView::AfterMarkerButton(bool bRefreshAfterEdit)
{
    CKelvoraDoc* pDoc = GetDocument();
    if (bRefreshAfterEdit)
        pDoc->RefreshAfterEdit(false);
    else
        pDoc->RefreshViews();
    UpdateReadouts();
    ActivateWaveView();
}

void CInfoView::OnMoveLeft()
{
    CKelvoraDoc* pDoc = GetDocument();
    if (!pDoc)
        return;
    pDoc->m_nDisplayStart = pDoc->m_nLeft; // -1 without a marker: the view clamps it
    AfterMarkerButton(true);
}

void CInfoView::OnMoveRight()
{
    CKelvoraDoc* pDoc = GetDocument();
    if (!pDoc)
        return;
    // About ten columns in from the left edge when zoomed in.
    int nZoom = pDoc->m_nZoom != 0 ? pDoc->m_nZoom : 1;
    pDoc->m_nDisplayStart = pDoc->m_nRight + (-10 / nZoom);
    AfterMarkerButton(true);
}

void CInfoView::OnHomeLeft()
{
    CKelvoraDoc* pDoc = GetDocument();
    if (!pDoc)
        return;
    pDoc->m_nLeft = 0;
    if (pDoc->m_nRight == -1)
        pDoc->m_nRight = 1;
    AfterMarkerButton(false);
}

void CInfoView::OnEndLeft()
{
    CKelvoraDoc* pDoc = GetDocument();
    if (!pDoc)
        return;
    const int64_t nLeft = FrameCount() - 5;
    pDoc->m_nLeft = nLeft < 0 ? 0 : nLeft;
    if (pDoc->m_nRight < pDoc->m_nLeft)
        pDoc->m_nRight = pDoc->m_nLeft + 1;
    AfterMarkerButton(false);
}

void CInfoView::OnHomeRight()
{
    CKelvoraDoc* pDoc = GetDocument();
    if (!pDoc)
        return;
    pDoc->m_nRight = 1;
    pDoc->m_nLeft = 0;
    AfterMarkerButton(false);
}

void CInfoView::OnEndRight()
{
    CKelvoraDoc* pDoc = GetDocument();
    if (!pDoc)
        return;
    pDoc->m_nRight = FrameCount();
    AfterMarkerButton(false);
}

void CInfoView::ActivateWaveView()
{
    if (m_pChildFrame)
        m_pChildFrame->ActivateWaveformPane();
}
