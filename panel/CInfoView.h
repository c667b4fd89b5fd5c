// SPDX-License-Identifier: MIT
#pragma once

#include "document/DocViews.h"
#include "platform/SampleFormat.h"
#include "platform/WaveDevice.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class CKelvoraDoc;
class CWaveAudio;
class FrameLink;
class InfoPanelHost;

// The information panel: read-outs of the document's state, the zoom, scale and volume sliders,
// the scroll check boxes, the transport and marker buttons, and the 5 ms timer that makes the
// document follow the audio engine. It owns the engine of its document window and is the first
// view in the document's view list. Its controls are reached through an InfoPanelHost.
class CInfoView : public InfoPanelLink
{
public:
    static constexpr int kTimeTextSize = 50; // bytes of a FormatTime buffer
    static constexpr int kTimerID = 1;
    static constexpr int kTimerElapseMs = 5;

    // The engine's devices come from factory (tests) or the installed device layer.
    explicit CInfoView(WaveDeviceFactory factory = {});
    ~CInfoView() override;

    // nullptr detaches the controls (the widget going away).
    void SetHost(InfoPanelHost* pHost);
    void SetChildFrame(FrameLink* pFrame) { m_pChildFrame = pFrame; }
    CKelvoraDoc* GetDocument() const;
    CWaveAudio* GetAudio() const { return m_pAudio.get(); }

    // Framework steps.
    void DoDataExchange();
    void OnInitialUpdate() override;
    void OnUpdate() { UpdateReadouts(); }

    // InfoPanelLink.
    void UpdateReadouts() override;
    bool IsWindowSyncOn() const override;
    bool IsRealtimeScrollOn() const override;
    void SetYScalePos(int nPos) override;
    int ZoomStep() const override;
    void SetZoomStep(int nPos) override;
    const LevelMeter* Meter() const override;
    int EngineMode() const override;
    void StopEngineAndWait() override;
    void OnPlay() override;
    void OnPlaySelection(bool bLoop) override;
    bool IsLooping() const override;
    void OnStop() override;
    void OnRec() override;

    // Writes the time text of nBytes of sample data, in the document's format, into a buffer of
    // kTimeTextSize bytes.
    void FormatTime(char* pszText, int64_t nBytes) const;
    // "%dKB(%3sMB)" of a data length in bytes.
    static std::string FormatSize(int64_t nDataLength);
    static std::string FormatZoom(int64_t nZoom);
    static std::string FormatScale(double dYScale);

    // Handlers.
    void OnHScroll();
    void OnTimer(int nIDEvent);
    void FollowEngine();
    void OnMoveLeft();
    void OnMoveRight();
    void OnHomeLeft();
    void OnEndLeft();
    void OnHomeRight();
    void OnEndRight();
    void OnCheckBoxClicked() { ActivateWaveView(); }
    void OnLButtonDown() { ActivateWaveView(); }
    void ActivateWaveView();

    FrameLink* m_pChildFrame = nullptr;
    std::unique_ptr<CWaveAudio> m_pAudio;

private:
    int BytesPerFrame() const;
    int64_t FrameCount() const;
    // The document's format, file and path to the engine, which a stop has left idle; false
    // when it is not.
    [[nodiscard]] bool AttachEngine();
    // PLAY from frame nFrom to frame nEnd (-1: the end of the data), round again with bLoop.
    void StartPlay(int64_t nFrom, int64_t nEnd, bool bLoop);
    void TakeStoppedEngine();
    void StartTimer();
    void StopTimer();
    void ShowTimeIfChanged(int nID, int64_t nBytes, std::string& strLast);
    void ShowMarkerIfChanged(int nID, int64_t nMarker, int nFrameBytes,
                             std::optional<int64_t>& nLast);
    void AfterMarkerButton(bool bRefreshAfterEdit);

    InfoPanelHost* m_pHost;
    bool m_bTimerOn = false;
    int64_t m_nRecordFrom = -1; // first frame of the running recording; -1 when none runs

    // Last shown values: a read-out is rewritten only when its value changes. Unset ones write
    // their read-out at the first refresh.
    int64_t m_nLastDataLength = -1;
    std::string m_strLastDisplayStart; // empty: unset
    std::string m_strLastPlayPos;
    std::optional<int64_t> m_nLastLeft, m_nLastRight;
    std::optional<uint32_t> m_nLastSamplesPerSec;
    std::optional<SampleFormat> m_lastFormat;
    std::optional<int16_t> m_nLastChannels;
    int m_nLastVolume = 0;
    std::optional<double> m_dLastZoom, m_dLastYScale;
};
