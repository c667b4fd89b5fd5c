// SPDX-License-Identifier: MIT
#pragma once

#include "platform/SurfaceDC.h"

#include <cstdint>
#include <vector>

class CKelvoraDoc;

// The overview of the whole file on a pixel surface: its peaks from the document's summary
// (column x stands for frames [x F / W, (x + 1) F / W)), the selection behind them, the part the
// waveform view shows as a frame, the play cursor while sound runs, and a bar along the bottom
// edge while the summary is being built.
class OverviewStrip
{
public:
    // nVisible: frames the waveform view shows; bPlaying: draw the play cursor.
    void Draw(SurfaceDC& dc, const CKelvoraDoc& doc, int64_t nVisible, bool bPlaying);
    // The frame column x stands for in a strip nWidth wide over nFrames frames.
    static int64_t FrameAt(int x, int nWidth, int64_t nFrames);
    static int64_t ColumnOf(int64_t nFrame, int nWidth, int64_t nFrames);

private:
    // Peaks per column and channel, kept while the width, the length and the summary's progress
    // stay as they were.
    std::vector<uint8_t> m_peaks;
    int m_nWidth = -1;
    int64_t m_nFrames = -1;
    int m_nProgress = -1;
    bool m_bComplete = false;
};
