// SPDX-License-Identifier: MIT
#include "waveview/CKelvoraView.h"

#include "document/CKelvoraDoc.h"
#include "document/ViewOptions.h"
#include "platform/Application.h"
#include "res/Strings.h"
#include "waveview/ColumnReducers.h"
#include "waveview/ViewHost.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {
constexpr int kInitialChannelCapacity = 200000; // samples per channel buffer
constexpr int kRawSlack = 10000;                // samples of slack of the raw buffer

// Values at or past either end of the int range give that end, because converting such a double to
// int is undefined. The negated test also sends NaN to INT_MIN, since every comparison with NaN is
// false.
int ClampToInt(double d)
{
    if (!(d > double(INT_MIN)))
        return INT_MIN;
    if (d >= double(INT_MAX))
        return INT_MAX;
    return int(d);
}

// Frames from a double: 2^62 is far beyond any file and within the range every sum stays in.
int64_t ClampToFrames(double d)
{
    constexpr double kLimit = 4.611686018427387904e18; // 2^62
    if (!(d > -kLimit))
        return -int64_t(1) << 62;
    if (d >= kLimit)
        return int64_t(1) << 62;
    return int64_t(d);
}

// Bytes read and reduced at a time: small enough to stay in the processor's second-level cache
// between the read and the reduction.
constexpr int kChunkBytes = 256 * 1024;
} // namespace

CKelvoraView::CKelvoraView(ViewHost* pHost)
    : m_penBack{SurfacePen::Solid, Rgb(0, 0, 100)}, m_penWave{SurfacePen::Solid, Rgb(0, 255, 128)},
      m_brBack(Rgb(0, 0, 100)), m_pHost(pHost)
{
    // The cache arrays start zeroed, so columns read before the first fill have the value of
    // silence.
    int16_t** arrays[] = {&m_cache.pCh2Level, &m_cache.pCh2Peak, &m_cache.pCh1Level,
                          &m_cache.pCh1Peak};
    // At zoom 2 and 3 the frame that the right edge cuts fills up to two columns past the edge.
    for (int16_t** pp : arrays)
        *pp = static_cast<int16_t*>(std::calloc(kMaxColumns + 2, sizeof(int16_t)));
    m_pChannel1 = static_cast<int16_t*>(std::malloc(kInitialChannelCapacity * sizeof(int16_t)));
    m_pChannel2 = static_cast<int16_t*>(std::malloc(kInitialChannelCapacity * sizeof(int16_t)));
    // The capacity stays 0 unless both buffers exist, so the next fill asks EnsureChannelBuffers
    // for a new pair.
    if (m_pChannel1 && m_pChannel2)
        m_nChannelCapacity = kInitialChannelCapacity;
}

CKelvoraView::~CKelvoraView()
{
    std::free(m_cache.pCh2Level);
    std::free(m_cache.pCh2Peak);
    std::free(m_cache.pCh1Level);
    std::free(m_cache.pCh1Peak);
    std::free(m_pChannel1);
    std::free(m_pChannel2);
    ReleaseOldChannelBuffers();
    std::free(m_pRaw);
}

// An override must return memory that std::free accepts, since the buffers are released that way.
// The constructor calls malloc directly; a virtual call made there would not reach an override
// anyway.
void* CKelvoraView::Allocate(size_t nBytes)
{
    return std::malloc(nBytes);
}

// The cast is unchecked, so the attached document must be a CKelvoraDoc. A null pointer stays
// null, and callers test for it.
CKelvoraDoc* CKelvoraView::GetDocument() const
{
    return static_cast<CKelvoraDoc*>(m_pDocument);
}

// A data length of -1 marks the absence of a file; a length of 0 still counts as an open, empty
// one.
bool CKelvoraView::HasFile() const
{
    const CKelvoraDoc* pDoc = GetDocument();
    return pDoc && pDoc->m_nDataLength != -1;
}

int64_t CKelvoraView::Zoom() const
{
    const CKelvoraDoc* pDoc = GetDocument();
    return pDoc ? pDoc->ViewZoom() : 1;
}

int CKelvoraView::BytesPerFrame() const
{
    const CKelvoraDoc* pDoc = GetDocument();
    return pDoc ? pDoc->GetSampleFormat().FrameBytes(pDoc->m_nChannels) : 0;
}

// Without a host the width is 0, which makes SetCacheRange store its keys and fill nothing.
int CKelvoraView::ClientWidth() const
{
    return m_pHost ? m_pHost->Surface().Width() : 0;
}

double CKelvoraView::ColumnsPerFrame(int64_t nZoom)
{
    return nZoom >= 1 ? double(nZoom) : 1.0 / double(-nZoom);
}

int64_t CKelvoraView::FrameCount() const
{
    const CKelvoraDoc* pDoc = GetDocument();
    int nBytes = BytesPerFrame();
    // A damaged format has no whole frames: it shows as an empty file.
    if (!pDoc || nBytes <= 0)
        return 0;
    return pDoc->m_nDataLength / nBytes;
}

int64_t CKelvoraView::FramesVisible(int nWidth) const
{
    int64_t z = Zoom();
    return z >= 1 ? nWidth / z : -z * nWidth;
}

int64_t CKelvoraView::ScrollRoom() const
{
    return FrameCount() - FramesVisible(ClientWidth());
}

int64_t CKelvoraView::MaxDisplayStart() const
{
    int64_t m = ScrollRoom();
    return m < 0 ? 0 : m;
}

int64_t CKelvoraView::ColumnOf(int64_t nFrame) const
{
    const CKelvoraDoc* pDoc = GetDocument();
    // Frames this far off lie off every screen alike; held there, the product stays in 64 bits.
    constexpr int64_t kFar = int64_t(1) << 60;
    int64_t d = std::clamp<int64_t>(nFrame - (pDoc ? pDoc->m_nDisplayStart : 0), -kFar, kFar);
    int64_t z = Zoom();
    return z >= 1 ? d * z : d / -z;
}

// Rounding can make this differ from ColumnOf at a column boundary: at zoom -49, 49 frames past
// the start give column 1 there, but the double product falls just below 1 and truncates to 0.
int64_t CKelvoraView::ColumnOfCpf(int64_t nFrame) const
{
    const CKelvoraDoc* pDoc = GetDocument();
    double d = double(nFrame - (pDoc ? pDoc->m_nDisplayStart : 0));
    return int64_t(std::trunc(ColumnsPerFrame(Zoom()) * d));
}

int64_t CKelvoraView::FrameAt(int x) const
{
    const CKelvoraDoc* pDoc = GetDocument();
    // For z <= -2 x / cpf is x times the frames per column, and the sum with S is exact in
    // integers; the double form gives the same below 2^53 frames and keeps every frame of a
    // larger file reachable.
    const int64_t z = Zoom();
    const int64_t s = pDoc ? pDoc->m_nDisplayStart : 0;
    if (z <= -2 && x >= 0)
        return s + int64_t(x) * -z;
    return ClampToFrames(std::trunc(double(x) / ColumnsPerFrame(z) + double(s)));
}

void CKelvoraView::UpdateScrollPos()
{
    CKelvoraDoc* pDoc = GetDocument();
    if (!pDoc || !m_pHost)
        return;
    int64_t m = MaxDisplayStart();
    int nPos = 0;
    if (m != 0 && m_nScrollMax != 0)
        nPos = ClampToInt(
            std::trunc(double(pDoc->m_nDisplayStart) / (double(m) / double(m_nScrollMax))));
    m_pHost->SetScrollPos(nPos);
}

void CKelvoraView::UpdateScrollRange()
{
    int64_t r = std::min<int64_t>(FrameCount() / 500, 30000);
    m_nScrollMax = r < 0 ? 0 : int(r);
    if (m_pHost)
        m_pHost->SetScrollRange(m_nScrollMax);
}

void CKelvoraView::OnInitialUpdate()
{
    CKelvoraDoc* pDoc = GetDocument();
    if (!pDoc || pDoc->m_nDataLength == -1)
        return;
    pDoc->m_nDisplayStart = 0;
    // The first update divides the length in bytes, later updates the length in frames.
    m_nScrollMax = int(std::max<int64_t>(std::min<int64_t>(pDoc->m_nDataLength / 500, 30000), 0));
    if (m_pHost)
        m_pHost->SetScrollRange(m_nScrollMax);
    SetCacheRange(m_cache, 0, ClientWidth(), Zoom());
    ReleaseOldChannelBuffers();
    if (m_pHost)
        m_pHost->InvalidateAll();
}

void CKelvoraView::RefillColumnCache()
{
    CKelvoraDoc* pDoc = GetDocument();
    if (!pDoc)
        return;
    SetCacheRange(m_cache, pDoc->m_nDisplayStart, ClientWidth(), Zoom());
    ReleaseOldChannelBuffers();
}

void CKelvoraView::SetCacheRange(ColumnCache& cache, int64_t nStart, int nWidth, int64_t nZoom)
{
    cache.nStart = nStart;
    cache.nWidth = nWidth;
    cache.nZoom = nZoom;
    int nColumns = std::min(nWidth, kMaxColumns);
    if (nColumns <= 0)
        return;
    if (nZoom < kCoarsestStepZoom) {
        FillCoarseColumns(cache, nStart, nColumns);
    } else if (nZoom >= 1) {
        // Also the frame cut by the right edge, so that no column keeps an earlier refill's value.
        const int z = int(nZoom);
        FillColumns(cache, nStart, (nColumns + z - 1) / z);
    } else {
        const int n = int(-nZoom);
        FillColumns(cache, n * (nStart / n), nColumns * n);
    }
}

void CKelvoraView::ScrollBy(int64_t nDelta)
{
    CKelvoraDoc* pDoc = GetDocument();
    if (!pDoc || !m_pHost)
        return;
    int64_t e = ScrollRoom() - 1;
    int64_t s = pDoc->m_nDisplayStart;
    if (nDelta < 0) {
        if (s == 0)
            return;
        s = s + nDelta < 0 ? 0 : s + nDelta;
    } else {
        if (s == e)
            return;
        s = s + nDelta > e ? e : s + nDelta;
    }
    pDoc->m_nDisplayStart = s;
    DrawRange(m_pHost->Surface(), 0, ClientWidth());
}

void CKelvoraView::OnHScroll(int nCode, unsigned nPos)
{
    CKelvoraDoc* pDoc = GetDocument();
    if (!HasFile() || !m_pHost)
        return;
    int64_t nRoom = ScrollRoom();
    if (nRoom < 0)
        return;
    int64_t nStep = Zoom() <= -2 ? -Zoom() : 1;
    switch (nCode) {
    case ScrollCode::LineLeft:
        ScrollBy(-50 * nStep);
        break;
    case ScrollCode::LineRight:
        ScrollBy(50 * nStep);
        break;
    case ScrollCode::PageLeft:
        ScrollBy(nRoom / -100);
        break;
    case ScrollCode::PageRight:
        ScrollBy(nRoom / 100);
        break;
    case ScrollCode::Left:
        HomeOrEnd(false);
        break;
    case ScrollCode::Right:
        HomeOrEnd(true);
        break;
    case ScrollCode::EndScroll:
        break;
    default:
        // Thumb position, thumb track and unknown codes: one position stands for (F - V) / R
        // frames, so the range never needs more than 30001 positions, whatever the file's size.
        if (m_nScrollMax == 0)
            pDoc->m_nDisplayStart = 0;
        else
            pDoc->m_nDisplayStart =
                ClampToFrames(std::trunc(double(nPos) * (double(nRoom) / double(m_nScrollMax))));
        if (nPos == unsigned(m_nScrollMax))
            HomeOrEnd(true);
        break;
    }
    UpdateScrollPos();
    Redraw();
}

// The pointers are cleared so that a repeated call, or the destructor after one, frees nothing
// twice.
void CKelvoraView::ReleaseOldChannelBuffers()
{
    std::free(m_pOldChannel1);
    std::free(m_pOldChannel2);
    m_pOldChannel1 = m_pOldChannel2 = nullptr;
}

// Buffers grow but never shrink. On success the replaced pair is kept as the old pair until
// ReleaseOldChannelBuffers runs, so pointers taken to it before the growth stay valid until then.
// Samples are not copied over.
bool CKelvoraView::EnsureChannelBuffers(int nCount)
{
    if (m_nChannelCapacity >= nCount)
        return true;
    auto* p1 = static_cast<int16_t*>(Allocate(size_t(nCount) * sizeof(int16_t)));
    // The second allocation is tried only after the first succeeds, so on failure p1 is the only
    // block that can need freeing.
    auto* p2 = p1 ? static_cast<int16_t*>(Allocate(size_t(nCount) * sizeof(int16_t))) : nullptr;
    if (!p1 || !p2) {
        // The current pair stays in use, so the previous columns remain drawable.
        std::free(p1);
        return false;
    }
    // There is room for one old pair, so an earlier one must be freed before the current pair
    // takes its place.
    ReleaseOldChannelBuffers();
    m_pOldChannel1 = m_pChannel1;
    m_pOldChannel2 = m_pChannel2;
    m_pChannel1 = p1;
    m_pChannel2 = p2;
    m_nChannelCapacity = nCount;
    return true;
}

bool CKelvoraView::GrowRaw(int64_t nNeed, int64_t nSlack)
{
    if (m_pRaw && m_nRawCapacity >= nNeed)
        return true;
    std::free(m_pRaw);
    m_pRaw = nullptr;
    m_nRawCapacity = 0;
    if (nNeed + nSlack > INT_MAX)
        return false;
    void* p = Allocate(size_t(nNeed + nSlack));
    if (!p)
        return false;
    m_pRaw = static_cast<uint8_t*>(p);
    m_nRawCapacity = int(nNeed + nSlack);
    return true;
}

bool CKelvoraView::HasVectorReducers()
{
    return ColumnReducers::HasVector();
}

void CKelvoraView::SetVectorReducers(bool bOn)
{
    ColumnReducers::SetVector(bOn);
}

bool CKelvoraView::GrowFillBuffers(int nCount, int nRawFrames, SampleFormat format, int nChannels,
                                   bool bKnown)
{
    const int64_t nRawNeed = int64_t(nRawFrames) * format.FrameBytes(nChannels);
    if (EnsureChannelBuffers(nCount)
        && (!bKnown || GrowRaw(nRawNeed, int64_t(kRawSlack) * format.Bytes())))
        return true;
    Application::Get().MessageBox(Strings::kViewOutOfMemory, Strings::kViewErrorCaption, MB::OK);
    return false;
}

int CKelvoraView::ReadFrames(void* pRaw, int64_t nPos, int nFrames, int nFrameBytes)
{
    int nGot = -1;
    if (nPos >= 0)
        nGot = GetDocument()->ReadSamples(pRaw, nPos, nFrames * nFrameBytes);
    return std::clamp(nGot < 0 ? 0 : nGot / nFrameBytes, 0, nFrames);
}

void CKelvoraView::PadWithSilence(void* pRaw, SampleFormat format, int nChannels, int nGot,
                                  int nFrames)
{
    format.FillZero(static_cast<uint8_t*>(pRaw) + int64_t(nGot) * format.FrameBytes(nChannels),
                    size_t(nFrames - nGot) * size_t(nChannels));
}

bool CKelvoraView::IsPeakDisplay(int64_t z)
{
    return z < kPeakThreshold || (ViewOptions::Current().bPeaks && z <= -2);
}

void CKelvoraView::ReduceFrames(ColumnCache& cache, int nColumn, const void* pRaw,
                                SampleFormat format, int nChannels, int nFrames)
{
    using namespace ColumnReducers;
    // Only the slider's zooms come here: the coarse ones take the summary.
    const int z = int(cache.nZoom);
    bool bStereo = nChannels == 2;
    int16_t* pLevel1 = cache.pCh1Level + nColumn;
    int16_t* pPeak1 = cache.pCh1Peak + nColumn;
    int16_t* pLevel2 = bStereo ? cache.pCh2Level + nColumn : nullptr;
    int16_t* pPeak2 = bStereo ? cache.pCh2Peak + nColumn : nullptr;
    if (IsPeakDisplay(z))
        PeakColumns(format, pRaw, nChannels, nFrames, pLevel1, pPeak1, pLevel2, pPeak2, z);
    else
        LevelColumns(format, pRaw, nChannels, nFrames, pLevel1, pLevel2, z);
}

void CKelvoraView::FillColumns(ColumnCache& cache, int64_t nFirst, int nCount)
{
    CKelvoraDoc* pDoc = GetDocument();
    if (!pDoc || nCount <= 0)
        return;
    const SampleFormat format = pDoc->GetSampleFormat();
    int nChannels = pDoc->m_nChannels;
    bool bKnown = format.IsKnown() && (nChannels == 1 || nChannels == 2);
    const int z = int(cache.nZoom);
    int nFrameBytes = bKnown ? format.FrameBytes(nChannels) : 1;
    int n = z >= 1 ? 1 : -z;
    int nChunk = z >= 1 ? nCount : n * std::max(1, kChunkBytes / nFrameBytes / n);
    // The raw buffer holds one chunk: sized for the whole stretch it took megabytes that were
    // never used.
    if (!GrowFillBuffers(nCount, std::min(nCount, nChunk), format, nChannels, bKnown))
        return;
    if (!bKnown) {
        // A format the view cannot read draws as silence.
        int nColumns = std::min(cache.nWidth, kMaxColumns);
        for (int16_t* p : {cache.pCh1Level, cache.pCh1Peak, cache.pCh2Level, cache.pCh2Peak})
            std::fill_n(p, nColumns, int16_t(0));
        return;
    }
    // The stretch is read and reduced chunk by chunk, each chunk into the start of the raw buffer:
    // a chunk of kChunkBytes is still in the processor's cache when the reducers walk it, where
    // one read of the whole stretch (3.8 MB at zoom -500 on a wide window) left them to fetch it
    // from memory again. A chunk holds whole columns. The reducers take the channels straight
    // from the interleaved frames, so the channel buffers are grown but not written.
    // Whole frames delivered; a failed read (-1), an offset outside the data or a short read
    // leaves the rest as silence.
    int64_t nOffset = nFirst * nFrameBytes;
    bool bRead = nOffset >= 0 && int64_t(nCount) * nFrameBytes <= INT_MAX;
    void* pRaw = m_pRaw;
    for (int f = 0; f < nCount; f += nChunk) {
        int nFrames = std::min(nChunk, nCount - f);
        int k =
            bRead ? ReadFrames(pRaw, nOffset + int64_t(f) * nFrameBytes, nFrames, nFrameBytes) : 0;
        bRead = bRead && k == nFrames;
        PadWithSilence(pRaw, format, nChannels, k, nFrames);
        ReduceFrames(cache, z >= 1 ? f * z : f / n, pRaw, format, nChannels, nFrames);
    }
}
