// SPDX-License-Identifier: MIT
#include "waveview/OverviewStrip.h"

#include "document/CKelvoraDoc.h"

#include <algorithm>
#include <vector>

namespace {
constexpr uint32_t kBack = Rgb(0, 0, 60);
constexpr uint32_t kWave = Rgb(0, 200, 110);
constexpr uint32_t kSelection = Rgb(70, 70, 150);
constexpr uint32_t kFrame = Rgb(255, 255, 255);
constexpr uint32_t kCursor = Rgb(255, 96, 96);
constexpr uint32_t kProgress = Rgb(230, 200, 0);
constexpr int kBarHeight = 2;

void FillRect(SurfaceDC& dc, int x0, int y0, int x1, int y1, uint32_t cr)
{
    const int l = std::max(x0, 0), r = std::min(x1, dc.Width());
    if (r <= l)
        return;
    uint32_t* p = dc.Bits();
    for (int y = std::max(y0, 0); y < std::min(y1, dc.Height()); ++y)
        std::fill_n(p + size_t(y) * size_t(dc.Width()) + size_t(l), r - l, cr);
}
} // namespace

int64_t OverviewStrip::FrameAt(int x, int nWidth, int64_t nFrames)
{
    if (nWidth <= 0)
        return 0;
    return std::clamp<int64_t>(int64_t(x) * nFrames / nWidth, 0, nFrames);
}

int64_t OverviewStrip::ColumnOf(int64_t nFrame, int nWidth, int64_t nFrames)
{
    return nFrames <= 0 ? 0 : nFrame * nWidth / nFrames;
}

void OverviewStrip::Draw(SurfaceDC& dc, const CKelvoraDoc& doc, int64_t nVisible, bool bPlaying)
{
    const int w = dc.Width(), h = dc.Height();
    FillRect(dc, 0, 0, w, h, kBack);
    const WaveSummary& summary = doc.m_summary;
    int nBytes = doc.GetSampleFormat().FrameBytes(doc.m_nChannels);
    int64_t nFrames = doc.m_nDataLength > 0 && nBytes > 0 ? doc.m_nDataLength / nBytes : 0;
    if (w <= 0 || h <= 0 || nFrames <= 0)
        return;
    int C = std::max(summary.Channels(), 1);

    if (doc.m_nLeft >= 0 && doc.m_nRight > doc.m_nLeft) {
        int64_t x0 = ColumnOf(doc.m_nLeft, w, nFrames), x1 = ColumnOf(doc.m_nRight, w, nFrames);
        FillRect(dc, int(x0), 0, int(std::max(x1, x0 + 1)), h, kSelection);
    }

    int nProgress = summary.ProgressPerMille();
    bool bComplete = summary.HasFile() && summary.IsComplete();
    if (m_nWidth != w || m_nFrames != nFrames || m_nProgress != nProgress
        || m_bComplete != bComplete) {
        m_nWidth = w;
        m_nFrames = nFrames;
        m_nProgress = nProgress;
        m_bComplete = bComplete;
        m_peaks.assign(size_t(w) * size_t(C), 0);
        // A recording past the end grows the file before the summary learns of it: the
        // columns beyond the summary stay empty until then.
        if (summary.HasFile()) {
            std::vector<int64_t> edges(size_t(w) + 1);
            for (int x = 0; x <= w; ++x)
                edges[size_t(x)] = FrameAt(x, w, nFrames);
            std::vector<WaveSummary::Peak> peaks(size_t(w) * size_t(C));
            summary.Columns(edges.data(), w, peaks.data());
            for (size_t i = 0; i < peaks.size(); ++i)
                m_peaks[i] = peaks[i].nPeak;
        }
    }
    // A lane per channel, its peaks drawn both ways from its middle.
    int nLane = (h - kBarHeight) / C;
    for (int c = 0; c < C; ++c) {
        int yc = c * nLane + nLane / 2;
        for (int x = 0; x < w; ++x) {
            int a = m_peaks[size_t(x) * size_t(C) + size_t(c)] * (nLane / 2) / 256;
            FillRect(dc, x, yc - a, x + 1, yc + a + 1, kWave);
        }
    }

    int64_t v0 = ColumnOf(doc.m_nDisplayStart, w, nFrames);
    int64_t v1 = std::max(ColumnOf(doc.m_nDisplayStart + nVisible, w, nFrames), v0 + 1);
    v1 = std::min<int64_t>(v1, w);
    FillRect(dc, int(v0), 0, int(v1), 1, kFrame);
    FillRect(dc, int(v0), h - 1, int(v1), h, kFrame);
    FillRect(dc, int(v0), 0, int(v0) + 1, h, kFrame);
    FillRect(dc, int(v1) - 1, 0, int(v1), h, kFrame);

    if (bPlaying) {
        int64_t x = ColumnOf(doc.m_nPlayPos, w, nFrames);
        FillRect(dc, int(x), 0, int(x) + 1, h, kCursor);
    }
    if (summary.HasFile() && !bComplete)
        FillRect(dc, 0, h - kBarHeight, int(int64_t(w) * nProgress / 1000), h, kProgress);
}
