// SPDX-License-Identifier: MIT
#pragma once

#include "audio/CWaveAudio.h"
#include "document/CKelvoraDoc.h"
#include "document/DocViews.h"
#include "panel/CInfoView.h"
#include "panel/FrameLink.h"
#include "panel/InfoPanelHost.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestWaveDevice.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The information panel with recorders around it: its controls, the scale and waveform views of
// the document, the child frame and step-by-step sound devices that accept every transfer.
namespace panel_fixture {
// Remembers every control write and answers the start-position question from a queue.
class RecordingHost : public InfoPanelHost
{
public:
    void SetControlText(int nID, const std::string& strText) override
    {
        texts[nID] = strText;
        ++writes[nID];
    }
    void SetSliderRange(int nID, int nMin, int nMax) override { ranges[nID] = {nMin, nMax}; }
    void SetSliderPos(int nID, int nPos) override { sliders[nID] = nPos; }
    int GetSliderPos(int nID) const override
    {
        auto it = sliders.find(nID);
        return it == sliders.end() ? 0 : it->second;
    }
    void SetCheck(int nID, bool bChecked) override { checks[nID] = bChecked; }
    bool IsChecked(int nID) const override
    {
        auto it = checks.find(nID);
        return it != checks.end() && it->second;
    }
    void StartTimer(int nElapseMs) override
    {
        bTimerOn = true;
        nTimerElapse = nElapseMs;
    }
    void StopTimer() override { bTimerOn = false; }
    int AskStartPosition() override
    {
        ++nAsked;
        if (startAnswers.empty())
            return 2;
        int n = startAnswers.front();
        startAnswers.erase(startAnswers.begin());
        return n;
    }
    int TotalWrites() const
    {
        int n = 0;
        for (auto& [id, count] : writes)
            n += count;
        return n;
    }

    std::map<int, std::string> texts;
    std::map<int, int> writes;
    std::map<int, std::pair<int, int>> ranges;
    std::map<int, int> sliders;
    std::map<int, bool> checks;
    bool bTimerOn = false;
    int nTimerElapse = 0;
    int nAsked = 0;
    std::vector<int> startAnswers;
};

class ScaleRecorder : public ScaleLink
{
public:
    void Redraw() override { ++nRedraws; }
    int nRedraws = 0;
};

// Like the real waveform view, every full redraw refreshes the panel again.
class WaveRecorder : public WaveViewLink
{
public:
    void OnInitialUpdate() override { ++nInitialUpdates; }
    void RefillColumnCache() override { ++nRefills; }
    void Redraw() override
    {
        ++nRedraws;
        if (auto* pDoc = static_cast<CKelvoraDoc*>(GetDocument()))
            pDoc->RefreshInfo();
    }
    void ClearMarkerStrip() override { ++nMarkerStrips; }
    void DrawPlayCursor(int64_t nFrame) override { cursors.push_back(nFrame); }
    void UpdateScrollRange() override { ++nScrollRanges; }
    int nInitialUpdates = 0, nRefills = 0, nRedraws = 0, nMarkerStrips = 0, nScrollRanges = 0;
    std::vector<int64_t> cursors;
};

class FrameRecorder : public FrameLink
{
public:
    void ActivateWaveformPane() override { ++nActivations; }
    int nActivations = 0;
};

// A document with its three views in list order: the panel, the scale and the waveform.
class PanelTest : public ::testing::Test
{
protected:
    PanelTest() : panel(devices.Factory())
    {
        panel.SetHost(&host);
        panel.SetChildFrame(&frame);
        doc.AddView(&panel);
        doc.AddView(&scale);
        doc.AddView(&wave);
        // The engine's clock stands still unless a test moves it.
        EXPECT_TRUE(panel.GetAudio()->SetClock([this] { return nTick; }));
    }
    ~PanelTest() override
    {
        doc.RemoveView(&wave);
        doc.RemoveView(&scale);
        doc.RemoveView(&panel);
    }

    // Writes a ramp file of nFrames frames and opens it the way a window does: the load step,
    // then the panel's first update.
    void Open(int nRate, int nChannels, int nBits, int nFrames)
    {
        std::string strPath = dir.File("t.wav");
        testing_support::WriteRampWave(strPath, nRate, nChannels, nBits, nFrames);
        doc.OnOpenDocument(strPath);
        panel.OnInitialUpdate();
        ASSERT_EQ(doc.m_nDataLength, nFrames * nChannels * nBits / 8);
    }

    // STOP, then the input device returns its buffer, which ends a recording at once.
    void StopAndDrain()
    {
        panel.OnStop();
        while (devices.pIn && devices.pIn->m_bOpen && devices.pIn->CompleteNext()) {
        }
    }

    testing_support::TestWaveDevices devices;
    testing_support::AppRecorder app;
    testing_support::TempDir dir;
    RecordingHost host;
    ScaleRecorder scale;
    WaveRecorder wave;
    FrameRecorder frame;
    CKelvoraDoc doc;
    CInfoView panel;
    uint32_t nTick = 0;
};
} // namespace panel_fixture
