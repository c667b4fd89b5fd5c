// SPDX-License-Identifier: MIT
#pragma once

// A waveform view on a plain surface with a document, a panel whose engine mode and check boxes a
// test sets, and a host that records what the view asks of its window. Shared by the view's
// GoogleTest suite and its widget tests.

#include "document/CKelvoraDoc.h"
#include "document/DocViews.h"
#include "tests/support/TestFiles.h"
#include "waveview/CKelvoraView.h"
#include "waveview/SurfaceHost.h"
#include "waveview/ViewHost.h"

#include <cstdint>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace view_fixture {
class FakePanel : public InfoPanelLink
{
public:
    void UpdateReadouts() override { ++nReadouts; }
    bool IsWindowSyncOn() const override { return bSync; }
    bool IsRealtimeScrollOn() const override { return bRealtime; }
    void SetYScalePos(int nPos) override { nYScalePos = nPos; }
    int EngineMode() const override { return nMode; }
    void StopEngineAndWait() override {}
    void OnPlay() override {}
    void OnStop() override {}
    void OnRec() override {}
    bool IsLooping() const override { return bLooping; }

    int nReadouts = 0;
    bool bLooping = false;
    int nYScalePos = -1;
    int nMode = 0;
    bool bSync = false;
    bool bRealtime = false;
};

class RecordingHost : public ViewHost
{
public:
    RecordingHost(int nWidth, int nHeight) : surface(nWidth, nHeight) {}
    SurfaceDC& Surface() override { return surface; }
    void ShowRect(const SurfaceRect& rc) override { shown.push_back(rc); }
    void InvalidateAll() override { ++nInvalidations; }
    void SetScrollRange(int nMax) override { nScrollMax = nMax; }
    void SetScrollPos(int nPos) override { nScrollPos = nPos; }
    void SetCapture() override { bCapture = true; }
    void ReleaseCapture() override { bCapture = false; }
    bool HasCapture() const override { return bCapture; }
    bool IsKeyDown(int nKey) const override { return held.count(nKey) != 0; }

    SurfaceDC surface;
    std::vector<SurfaceRect> shown;
    int nInvalidations = 0;
    int nScrollMax = -1;
    int nScrollPos = -1;
    bool bCapture = false;
    std::set<int> held;
};

// A wave file of the given samples: 16-bit values for 16-bit files, 0..255 for 8-bit ones,
// channels interleaved.
inline void WriteWave(const std::string& strPath, int nChannels, int nBits,
                      const std::vector<int>& samples)
{
    std::vector<uint8_t> data;
    for (int s : samples) {
        if (nBits == 8) {
            data.push_back(uint8_t(s));
        } else {
            data.push_back(uint8_t(s & 0xFF));
            data.push_back(uint8_t((s >> 8) & 0xFF));
        }
    }
    std::vector<uint8_t> file =
        testing_support::Header58(44100, nChannels, nBits, uint32_t(data.size()));
    file.insert(file.end(), data.begin(), data.end());
    testing_support::WriteBytes(strPath, file);
}

// A file of nDataBytes bytes of silence (16-bit) that takes no disk space.
inline void WriteSparseWave(const std::string& strPath, int nChannels, int nBits,
                            int64_t nDataBytes)
{
    testing_support::WriteBytes(
        strPath, testing_support::Header58(44100, nChannels, nBits, uint32_t(nDataBytes)));
    if (truncate(strPath.c_str(), 58 + nDataBytes) != 0)
        throw std::runtime_error("truncate failed");
}

// Opens the file as the editor does (load step, then the panel's first update) and takes the
// scale the panel would take from its Y slider.
inline void OpenAsEditor(CKelvoraDoc& doc, const FakePanel& panel, const std::string& strPath)
{
    doc.OnOpenDocument(strPath);
    doc.OpenPendingWave();
    doc.m_bOpenPending = false;
    doc.m_dYScale = panel.nYScalePos / 100.0;
}

// Document, stand-in views and the view, in the order of the document's view list.
template <class View = CKelvoraView> struct ViewRig
{
    ViewRig(int nWidth = 800, int nHeight = 300) : host(nWidth, nHeight), view(&host)
    {
        doc.AddView(&panel);
        doc.AddView(&scale);
        doc.AddView(&view);
    }
    ~ViewRig()
    {
        doc.RemoveView(&view);
        doc.RemoveView(&scale);
        doc.RemoveView(&panel);
    }

    void Open(const std::string& strPath) { OpenAsEditor(doc, panel, strPath); }
    uint32_t Pixel(int x, int y) const { return host.surface.GetPixel(x, y); }

    CKelvoraDoc doc;
    FakePanel panel;
    BlankScale scale;
    RecordingHost host;
    View view;
};

constexpr uint32_t kBack = Rgb(0, 0, 100);
constexpr uint32_t kWave = Rgb(0, 255, 128);
constexpr uint32_t kSilence = Rgb(128, 128, 255);
constexpr uint32_t kGray = Rgb(128, 128, 128);
constexpr uint32_t kRed = Rgb(255, 0, 0);
} // namespace view_fixture
