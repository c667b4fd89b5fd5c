// SPDX-License-Identifier: MIT
#pragma once

#include "document/CKelvoraDoc.h"
#include "document/DocViews.h"
#include "document/WaveSummary.h"
#include "platform/SurfaceDC.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class ViewHost;

// Per-column values of the stretch on screen and the keys they were computed for.
struct ColumnCache
{
    int64_t nStart = 0; // display start, frames
    int nWidth = 0;     // client width, columns
    int64_t nZoom = 0;
    int16_t* pCh2Level = nullptr;
    int16_t* pCh2Peak = nullptr;
    int16_t* pCh1Level = nullptr;
    int16_t* pCh1Peak = nullptr;
};

// The waveform view of one open wave file: the mapping between frames and pixel columns at every
// zoom, the column cache, the drawing of waveform, markers and play cursor onto the window's
// surface, scrolling, and marker placement and navigation by mouse and keys. It needs no widget:
// it reaches its window through ViewHost, so every rule runs on a plain surface in tests.
//
// Implementation in CKelvoraView.cpp (state, geometry, scrolling, cache), ViewDraw.cpp (drawing),
// ViewInput.cpp (mouse and keys).
class CKelvoraView : public WaveViewLink
{
public:
    // Columns the per-column arrays hold; a wider client area shows nothing past them.
    static constexpr int kMaxColumns = 8192;
    // The paint entry draws at most this many columns.
    static constexpr int kPaintColumns = 2000;
    static constexpr int kPeakThreshold = -50; // peak display for zoom values below it
    // The X slider's coarsest zoom; coarser ones come from the document's summary, in frames per
    // column that are kCoarseBase times a power of two.
    static constexpr int kCoarsestStepZoom = -500;
    static constexpr int kCoarseBase = 2 * WaveSummary::kBucketFrames;
    static constexpr int kZoomStepCount = 34;

    explicit CKelvoraView(ViewHost* pHost = nullptr);
    ~CKelvoraView() override;
    CKelvoraView(const CKelvoraView&) = delete;
    CKelvoraView& operator=(const CKelvoraView&) = delete;

    void SetHost(ViewHost* pHost) { m_pHost = pHost; }
    CKelvoraDoc* GetDocument() const;

    // What the document calls.
    void OnInitialUpdate() override; // the first-update entry
    void RefillColumnCache() override;
    void Redraw() override;
    void RedrawMoved() override;
    void RedrawMoved(int nFrames);
    void ClearMarkerStrip() override;
    void DrawPlayCursor(int64_t nFrame) override;
    void UpdateScrollRange() override;

    // Geometry: frames, columns and zooms (frames per column) in 64 bits.
    static double ColumnsPerFrame(int64_t nZoom);
    int64_t ScrollRoom() const; // F - V for the client width; negative when the file fits
    int64_t MaxDisplayStart() const;
    int64_t FrameCount() const;                // F
    int64_t FramesVisible(int nWidth) const;   // V for a client width
    int64_t ColumnOf(int64_t nFrame) const;    // integer form, for the drawing pass
    int64_t ColumnOfCpf(int64_t nFrame) const; // double form: markers' redraw, strip, cursor
    int64_t FrameAt(int x) const;              // column to frame, for the mouse
    int ClientWidth() const;

    // Scrolling.
    void UpdateScrollPos();
    // The display start into 0 .. M, and the scroll bar to it.
    void ClampDisplayStart();
    void SetCacheRange(ColumnCache& cache, int64_t nStart, int nWidth, int64_t nZoom);
    void ScrollBy(int64_t nDelta);
    void OnHScroll(int nCode, unsigned nPos); // nCode: a ScrollCode

    // Drawing.
    void OnDraw(SurfaceDC& dc); // the paint entry: DrawRange(dc, 0, 2000)
    void OnEraseBkgnd(SurfaceDC& dc);
    void PaintAll(); // what the window shows after an invalidation: erase, then paint
    void DrawRange(SurfaceDC& dc, int x0, int x1);
    void FillColumns(ColumnCache& cache, int64_t nFirst, int nCount);
    // Columns of a coarse zoom from the summary, in the peak display's values; buckets the summary
    // has not reached yet show as silence.
    void FillCoarseColumns(ColumnCache& cache, int64_t nStart, int nColumns);
    bool EnsureChannelBuffers(int nCount);
    void ReleaseOldChannelBuffers();
    // The column reducers (ColumnReducers.h) use AVX2 where the processor has it
    // (HasVectorReducers); a test switches that off with SetVectorReducers(false).
    static bool HasVectorReducers();
    static void SetVectorReducers(bool bOn);
    // The background of columns x0 .. x1 - 1 from nTop to nBottom, when that runs downwards.
    bool FillColumnsBack(SurfaceDC& dc, int x0, int nTop, int x1, int nBottom) const;
    template <typename Fn> void ForBackRuns(int x0, int x1, Fn fn) const;
    void DrawLevelColumns(SurfaceDC& dc, const int16_t* pLevel, int x0, int nTop, int x1,
                          int nBottom, int yc);
    void DrawPeakColumns(SurfaceDC& dc, const int16_t* pLevel, int x0, int nTop, int x1,
                         int nBottom, int yc, const int16_t* pPeak);
    void DrawMarkers(SurfaceDC& dc, int64_t nLeftCol, int64_t nRightCol);
    // The peak display at zoom z: from 1/60 on, and at every zoom-out with the peaks option.
    static bool IsPeakDisplay(int64_t z);

    // Mouse and keys.
    void OnLButtonDown(int x) { OnButtonDown(x, 1); }
    void OnRButtonDown(int x) { OnButtonDown(x, 2); }
    void OnMouseMove(int x);
    void OnButtonUp();
    // Shift and the left button: the selection runs from the frame pressed to the frame the
    // pointer is at, until the button is released.
    void OnShiftLButtonDown(int x);
    void OnLButtonDblClk();
    void UpdateMarkers();
    // A key press (auto-repeats are not passed). Takes the key's first step; true when the key
    // goes on stepping: then the window calls KeyStep from a short timer until it returns false.
    bool OnKeyDown(int nKey, int nRepeat = 1);
    bool KeyStep();

    // Navigation (ViewNavigate.cpp). Wheel notches (positive away from the user): a line of the
    // scroll bar each, with Shift a page of what the view shows, with Ctrl a zoom step in
    // (positive) or out around the frame under column x.
    void OnWheel(int nNotches, bool bCtrl, bool bShift, int x);
    void ZoomAround(int nSteps, int x);
    // Puts nFrame at the middle of the view (display start held to the allowed range).
    void CenterOn(int64_t nFrame);
    // Shows frames [nFirst, nEnd) whole: nothing changes while they are in view; else they go
    // to the middle of the view, or, when they need more room than the zoom gives, the finest
    // zoom that holds them shows them.
    void BringIntoView(int64_t nFirst, int64_t nEnd);
    // The finest zoom that shows frames [nFirst, nEnd) in the client width, and shows them there.
    void ShowFrames(int64_t nFirst, int64_t nEnd);
    void ShowWholeFile() { ShowFrames(0, FrameCount()); }
    void ShowSelection();
    // Space: PLAY from the view's left edge when the engine is idle, STOP while it plays.
    void TogglePlay();

    SurfacePen m_penBack;
    SurfacePen m_penWave;
    uint32_t m_brBack;
    ColumnCache m_cache;
    // The level columns' lines of a drawing pass, rows m_spanFrom .. m_spanTo - 1 in a colour.
    std::vector<int> m_spanFrom, m_spanTo;
    std::vector<uint32_t> m_spanColour;
    // Room for the stretch's frames channel by channel (16-bit samples, or bytes of 8-bit data).
    // Grown with the stretch and its failure reported, but not written: the reducers read the
    // channels straight from the raw frames.
    int16_t* m_pChannel1 = nullptr;
    int16_t* m_pChannel2 = nullptr;
    int m_nChannelCapacity = 0; // samples of each channel buffer
    int16_t* m_pOldChannel1 = nullptr;
    int16_t* m_pOldChannel2 = nullptr;
    uint8_t* m_pRaw = nullptr; // frames as read from the file, in the document's format
    int m_nRawCapacity = 0;    // bytes
    int m_nScrollMax = 30000;
    int64_t m_nDrawnLeft = -1;
    int64_t m_nDrawnRight = -1;
    uint8_t m_nDrawnActive = ActiveMarker::None;

protected:
    // Every buffer comes from here, so a test can make an allocation fail.
    virtual void* Allocate(size_t nBytes);

private:
    int64_t Zoom() const; // the document's zoom; 0 and -1 never occur and count as 1
    // Sets a zoom (a slider step's value or -frames per column of a coarse one) and the display
    // start, and refreshes what shows it.
    void ApplyZoom(int64_t nZoom, int64_t nStart);
    int64_t ClampToRange(int64_t nStart) const; // a display start held to 0 .. MaxDisplayStart()
    int BytesPerFrame() const;
    bool HasFile() const;
    void OnButtonDown(int x, uint8_t nMarker);
    void HomeOrEnd(bool bEnd); // the plain Home and End actions
    bool ShiftHomeEndStep();   // one step of Shift+Home/End; false when it has stopped
    void EndKey();             // the key's default handling and the panel's refresh
    void ShowDrawn(SurfaceDC& dc);
    int64_t KeyStepFrames() const;
    // Makes the raw buffer hold nNeed bytes; a new one gets nSlack bytes more.
    bool GrowRaw(int64_t nNeed, int64_t nSlack);
    // The steps of FillColumns. Growing the buffers for nCount frames, read nRawFrames at a time,
    // says "out of memory" in a box when it fails. Reading delivers whole frames from byte nPos of
    // the sample data (0 when the read fails or nPos lies outside it); the rest of the chunk is
    // padded with silence; reducing puts the chunk's columns into the cache from column nColumn on.
    bool GrowFillBuffers(int nCount, int nRawFrames, SampleFormat format, int nChannels,
                         bool bKnown);
    int ReadFrames(void* pRaw, int64_t nPos, int nFrames, int nFrameBytes);
    static void PadWithSilence(void* pRaw, SampleFormat format, int nChannels, int nGot,
                               int nFrames);
    static void ReduceFrames(ColumnCache& cache, int nColumn, const void* pRaw, SampleFormat format,
                             int nChannels, int nFrames);

    // Draws the playhead line at column nCol while the engine runs with the option on, and
    // restores the column the line left.
    void DrawPlayhead(SurfaceDC& dc, int64_t nCol);
    // Redraws what the shading of the selection changed when the markers moved from the
    // columns oL and oR.
    void RedrawShading(SurfaceDC& dc, int oL, int oR);

    ViewHost* m_pHost;
    // Columns [m_nShadeFrom, m_nShadeTo) are drawn on the selection's ground in this pass.
    int m_nShadeFrom = 0, m_nShadeTo = 0;
    int m_nPlayheadCol = -1;     // where the playhead line is drawn; -1 when it is not
    bool m_bSelecting = false;   // a Shift drag runs
    int64_t m_nSelectAnchor = 0; // the frame it was pressed at
    int m_nHeldKey = 0;          // the key KeyStep works for; 0 when none
    int m_nKeySteps = 0;
};
