// SPDX-License-Identifier: MIT
#include "waveview/CKelvoraView.h"

#include "document/CKelvoraDoc.h"
#include "platform/Application.h"
#include "res/Strings.h"
#include "waveview/ViewHost.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace {
constexpr int kInitialChannelCapacity = 200000; // samples per channel buffer
constexpr int kRawSlack = 10000;                // units of slack of the raw buffer

int ClampToInt(double d)
{
    if (!(d > double(INT_MIN)))
        return INT_MIN;
    if (d >= double(INT_MAX))
        return INT_MAX;
    return int(d);
}

int ClampToInt(int64_t n)
{
    return int(std::clamp<int64_t>(n, INT_MIN, INT_MAX));
}

// Bytes read and reduced at a time: small enough to stay in the processor's second-level cache
// between the read and the reduction.
constexpr int kChunkBytes = 256 * 1024;
} // namespace

CKelvoraView::CKelvoraView(ViewHost* pHost)
    : m_penBack{SurfacePen::Solid, Rgb(0, 0, 100)}, m_penWave{SurfacePen::Solid, Rgb(0, 255, 128)},
      m_brBack(Rgb(0, 0, 100)), m_pHost(pHost)
{
    int16_t** arrays[] = {&m_cache.pCh2Level, &m_cache.pCh2Peak, &m_cache.pCh1Level,
                          &m_cache.pCh1Peak};
    // At zoom 2 and 3 the frame that the right edge cuts fills up to two columns past the edge.
    for (int16_t** pp : arrays)
        *pp = static_cast<int16_t*>(std::calloc(kMaxColumns + 2, sizeof(int16_t)));
    m_pChannel1 = static_cast<int16_t*>(std::malloc(kInitialChannelCapacity * sizeof(int16_t)));
    m_pChannel2 = static_cast<int16_t*>(std::malloc(kInitialChannelCapacity * sizeof(int16_t)));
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
    std::free(m_pRaw8);
    std::free(m_pRaw16);
}

void* CKelvoraView::Allocate(size_t nBytes)
{
    return std::malloc(nBytes);
}

CKelvoraDoc* CKelvoraView::GetDocument() const
{
    return static_cast<CKelvoraDoc*>(m_pDocument);
}

bool CKelvoraView::HasFile() const
{
    const CKelvoraDoc* pDoc = GetDocument();
    return pDoc && pDoc->m_nDataLength != -1;
}

int CKelvoraView::Zoom() const
{
    const CKelvoraDoc* pDoc = GetDocument();
    return pDoc ? pDoc->ViewZoom() : 1;
}

int CKelvoraView::BytesPerFrame() const
{
    const CKelvoraDoc* pDoc = GetDocument();
    return pDoc ? (pDoc->m_nChannels * pDoc->m_nBitsPerSample) / 8 : 0;
}

int CKelvoraView::ClientWidth() const
{
    return m_pHost ? m_pHost->Surface().Width() : 0;
}

int CKelvoraView::ClientHeight() const
{
    return m_pHost ? m_pHost->Surface().Height() : 0;
}

double CKelvoraView::ColumnsPerFrame(int nZoom)
{
    return nZoom >= 1 ? double(nZoom) : 1.0 / double(-nZoom);
}

int CKelvoraView::FrameCount() const
{
    const CKelvoraDoc* pDoc = GetDocument();
    int nBytes = BytesPerFrame();
    // A damaged format has no whole frames: it shows as an empty file.
    if (!pDoc || nBytes <= 0)
        return 0;
    return pDoc->m_nDataLength / nBytes;
}

int CKelvoraView::FramesVisible(int nWidth) const
{
    int z = Zoom();
    return z >= 1 ? nWidth / z : ClampToInt(int64_t(-z) * nWidth);
}

int64_t CKelvoraView::ScrollRoom() const
{
    return int64_t(FrameCount()) - FramesVisible(ClientWidth());
}

int CKelvoraView::MaxDisplayStart() const
{
    int64_t m = ScrollRoom();
    return m < 0 ? 0 : int(m);
}

int64_t CKelvoraView::ColumnOf(int64_t nFrame) const
{
    const CKelvoraDoc* pDoc = GetDocument();
    int64_t d = nFrame - (pDoc ? pDoc->m_nDisplayStart : 0);
    int z = Zoom();
    return z >= 1 ? d * z : d / -z;
}

int64_t CKelvoraView::ColumnOfCpf(int64_t nFrame) const
{
    const CKelvoraDoc* pDoc = GetDocument();
    double d = double(nFrame - (pDoc ? pDoc->m_nDisplayStart : 0));
    return int64_t(std::trunc(ColumnsPerFrame(Zoom()) * d));
}

int CKelvoraView::FrameAt(int x) const
{
    const CKelvoraDoc* pDoc = GetDocument();
    double s = pDoc ? double(pDoc->m_nDisplayStart) : 0.0;
    return ClampToInt(std::trunc(double(x) / ColumnsPerFrame(Zoom()) + s));
}

void CKelvoraView::UpdateScrollPos()
{
    CKelvoraDoc* pDoc = GetDocument();
    if (!pDoc || !m_pHost)
        return;
    int m = MaxDisplayStart();
    int nPos = 0;
    if (m != 0 && m_nScrollMax != 0)
        nPos = ClampToInt(std::trunc(double(pDoc->m_nDisplayStart) / (double(m) / m_nScrollMax)));
    m_pHost->SetScrollPos(nPos);
}

void CKelvoraView::UpdateScrollRange()
{
    int r = std::min(FrameCount() / 500, 30000);
    m_nScrollMax = r < 0 ? 0 : r;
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
    m_nScrollMax = std::max(std::min(pDoc->m_nDataLength / 500, 30000), 0);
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

void CKelvoraView::SetCacheRange(ColumnCache& cache, int nStart, int nWidth, int nZoom)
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
        FillColumns(cache, nStart, (nColumns + nZoom - 1) / nZoom);
    } else {
        int n = -nZoom;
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
    pDoc->m_nDisplayStart = ClampToInt(s);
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
    case 0:
        ScrollBy(-50 * nStep);
        break;
    case 1:
        ScrollBy(50 * nStep);
        break;
    case 2:
        ScrollBy(nRoom / -100);
        break;
    case 3:
        ScrollBy(nRoom / 100);
        break;
    case 6:
        HomeOrEnd(false);
        break;
    case 7:
        HomeOrEnd(true);
        break;
    case 8:
        break;
    default:
        // Thumb position, thumb track and unknown codes: one position stands for (F - V) / R
        // frames, so the range never needs more than 30001 positions.
        if (m_nScrollMax == 0)
            pDoc->m_nDisplayStart = 0;
        else
            pDoc->m_nDisplayStart =
                ClampToInt(std::trunc(double(nPos) * (double(nRoom) / double(m_nScrollMax))));
        if (nPos == unsigned(m_nScrollMax))
            HomeOrEnd(true);
        break;
    }
    UpdateScrollPos();
    Redraw();
}

void CKelvoraView::ReleaseOldChannelBuffers()
{
    std::free(m_pOldChannel1);
    std::free(m_pOldChannel2);
    m_pOldChannel1 = m_pOldChannel2 = nullptr;
}

bool CKelvoraView::EnsureChannelBuffers(int nCount)
{
    if (m_nChannelCapacity >= nCount)
        return true;
    auto* p1 = static_cast<int16_t*>(Allocate(size_t(nCount) * sizeof(int16_t)));
    auto* p2 = p1 ? static_cast<int16_t*>(Allocate(size_t(nCount) * sizeof(int16_t))) : nullptr;
    if (!p1 || !p2) {
        // The current pair stays in use, so the previous columns remain drawable.
        std::free(p1);
        return false;
    }
    ReleaseOldChannelBuffers();
    m_pOldChannel1 = m_pChannel1;
    m_pOldChannel2 = m_pChannel2;
    m_pChannel1 = p1;
    m_pChannel2 = p2;
    m_nChannelCapacity = nCount;
    return true;
}

bool CKelvoraView::GrowRaw(int nNeed, int nUnitBytes)
{
    void* pCurrent = nUnitBytes == 1 ? static_cast<void*>(m_pRaw8) : m_pRaw16;
    if (pCurrent && m_nRawCapacity >= nNeed)
        return true;
    std::free(m_pRaw8);
    std::free(m_pRaw16);
    m_pRaw8 = nullptr;
    m_pRaw16 = nullptr;
    m_nRawCapacity = 0;
    void* p = Allocate((size_t(nNeed) + kRawSlack) * size_t(nUnitBytes));
    if (!p)
        return false;
    if (nUnitBytes == 1)
        m_pRaw8 = static_cast<uint8_t*>(p);
    else
        m_pRaw16 = static_cast<int16_t*>(p);
    m_nRawCapacity = nNeed + kRawSlack;
    return true;
}

namespace {
// One column reduced per channel: the sum of the samples' level terms (level display) or of their
// magnitudes (peak display), and the largest magnitude. Mono data uses channel 0 only.
struct Totals
{
    int nSum[2] = {0, 0};
    int nMax[2] = {0, 0};
};

int LevelTerm(int16_t s)
{
    return s;
}

int LevelTerm(uint8_t b)
{
    return 128 - int(b);
}

int Magnitude(int16_t s)
{
    return std::abs(int(s));
}

int Magnitude(uint8_t b)
{
    return std::abs(128 - int(b));
}

// Adds samples nFrom .. nSamples - 1 of a column of C-channel frames; nFrom is a whole frame.
template <int C, class T> void AddLevels(const T* p, int nFrom, int nSamples, Totals& t)
{
    for (int j = nFrom; j < nSamples; j += C)
        for (int c = 0; c < C; ++c)
            t.nSum[c] += LevelTerm(p[j + c]);
}

template <int C, class T> void AddMagnitudes(const T* p, int nFrom, int nSamples, Totals& t)
{
    for (int j = nFrom; j < nSamples; j += C)
        for (int c = 0; c < C; ++c) {
            int m = Magnitude(p[j + c]);
            t.nSum[c] += m;
            t.nMax[c] = std::max(t.nMax[c], m);
        }
}

template <int C, class T> Totals PortableLevels(const T* p, int nSamples)
{
    Totals t;
    AddLevels<C>(p, 0, nSamples, t);
    return t;
}

template <int C, class T> Totals PortableMagnitudes(const T* p, int nSamples)
{
    Totals t;
    AddMagnitudes<C>(p, 0, nSamples, t);
    return t;
}

template <class T> using ColumnFn = Totals (*)(const T*, int nSamples);

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QORIN_AVX2 __attribute__((target("avx2")))

// The AVX2 reducers take a column's whole 32-byte vectors, keeping the even- and odd-numbered
// samples apart (the two channels of stereo data), and leave the remaining samples to the
// portable code.
QORIN_AVX2 inline int Sum32(__m256i v)
{
    __m128i x = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    x = _mm_add_epi32(x, _mm_srli_si128(x, 8));
    return _mm_cvtsi128_si32(_mm_add_epi32(x, _mm_srli_si128(x, 4)));
}

QORIN_AVX2 inline int Max32(__m256i v)
{
    __m128i x = _mm_max_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    x = _mm_max_epi32(x, _mm_srli_si128(x, 8));
    return _mm_cvtsi128_si32(_mm_max_epi32(x, _mm_srli_si128(x, 4)));
}

QORIN_AVX2 inline int Max16(__m256i v)
{
    __m128i x = _mm_max_epu16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    x = _mm_max_epu16(x, _mm_srli_si128(x, 8));
    x = _mm_max_epu16(x, _mm_srli_si128(x, 4));
    return _mm_cvtsi128_si32(_mm_max_epu16(x, _mm_srli_si128(x, 2))) & 0xFFFF;
}

QORIN_AVX2 inline int Sum64(__m256i v)
{
    __m128i x = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return int(_mm_cvtsi128_si64(_mm_add_epi64(x, _mm_srli_si128(x, 8))));
}

QORIN_AVX2 inline __m256i Load(const void* p)
{
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}

// Each returns the samples it took, a multiple of 16 or 32, so the rest starts on a whole frame.
QORIN_AVX2 inline int VectorLevels(const int16_t* p, int nSamples, Totals& t)
{
    const __m256i wEven = _mm256_set1_epi32(1), wOdd = _mm256_set1_epi32(1 << 16);
    __m256i even = _mm256_setzero_si256(), odd = even;
    int j = 0;
    for (; j + 16 <= nSamples; j += 16) {
        __m256i x = Load(p + j);
        even = _mm256_add_epi32(even, _mm256_madd_epi16(x, wEven));
        odd = _mm256_add_epi32(odd, _mm256_madd_epi16(x, wOdd));
    }
    t.nSum[0] = Sum32(even);
    t.nSum[1] = Sum32(odd);
    return j;
}

QORIN_AVX2 inline int VectorMagnitudes(const int16_t* p, int nSamples, Totals& t)
{
    const __m256i low = _mm256_set1_epi32(0xFFFF);
    __m256i even = _mm256_setzero_si256(), odd = even, top = even;
    int j = 0;
    for (; j + 16 <= nSamples; j += 16) {
        // The magnitude of -32768 comes out as 0x8000, which the unsigned steps read as 32768.
        __m256i a = _mm256_abs_epi16(Load(p + j));
        top = _mm256_max_epu16(top, a);
        even = _mm256_add_epi32(even, _mm256_and_si256(a, low));
        odd = _mm256_add_epi32(odd, _mm256_srli_epi32(a, 16));
    }
    t.nSum[0] = Sum32(even);
    t.nSum[1] = Sum32(odd);
    t.nMax[0] = Max32(_mm256_and_si256(top, low));
    t.nMax[1] = Max32(_mm256_srli_epi32(top, 16));
    return j;
}

QORIN_AVX2 inline int VectorLevels(const uint8_t* p, int nSamples, Totals& t)
{
    const __m256i low = _mm256_set1_epi16(0xFF), zero = _mm256_setzero_si256();
    __m256i even = zero, odd = zero;
    int j = 0;
    for (; j + 32 <= nSamples; j += 32) {
        __m256i x = Load(p + j);
        even = _mm256_add_epi64(even, _mm256_sad_epu8(_mm256_and_si256(x, low), zero));
        odd = _mm256_add_epi64(odd, _mm256_sad_epu8(_mm256_srli_epi16(x, 8), zero));
    }
    // Those are sums of b; the level terms are 128 - b.
    t.nSum[0] = 128 * (j / 2) - Sum64(even);
    t.nSum[1] = 128 * (j / 2) - Sum64(odd);
    return j;
}

QORIN_AVX2 inline int VectorMagnitudes(const uint8_t* p, int nSamples, Totals& t)
{
    const __m256i low = _mm256_set1_epi16(0xFF), zero = _mm256_setzero_si256();
    const __m256i bias = _mm256_set1_epi8(char(0x80));
    __m256i even = zero, odd = zero, top = zero;
    int j = 0;
    for (; j + 32 <= nSamples; j += 32) {
        // b ^ 0x80 is b - 128 as a signed byte; the magnitude of -128 comes out as 0x80 = 128.
        __m256i a = _mm256_abs_epi8(_mm256_xor_si256(Load(p + j), bias));
        top = _mm256_max_epu8(top, a);
        even = _mm256_add_epi64(even, _mm256_sad_epu8(_mm256_and_si256(a, low), zero));
        odd = _mm256_add_epi64(odd, _mm256_sad_epu8(_mm256_srli_epi16(a, 8), zero));
    }
    t.nSum[0] = Sum64(even);
    t.nSum[1] = Sum64(odd);
    t.nMax[0] = Max16(_mm256_and_si256(top, low));
    t.nMax[1] = Max16(_mm256_srli_epi16(top, 8));
    return j;
}

// Mono data has one channel in both lanes.
inline void MergeLanes(Totals& t)
{
    t.nSum[0] += t.nSum[1];
    t.nMax[0] = std::max(t.nMax[0], t.nMax[1]);
    t.nSum[1] = t.nMax[1] = 0;
}

template <int C, class T> QORIN_AVX2 Totals Avx2Levels(const T* p, int nSamples)
{
    Totals t;
    int j = VectorLevels(p, nSamples, t);
    if (C == 1)
        MergeLanes(t);
    AddLevels<C>(p, j, nSamples, t);
    return t;
}

template <int C, class T> QORIN_AVX2 Totals Avx2Magnitudes(const T* p, int nSamples)
{
    Totals t;
    int j = VectorMagnitudes(p, nSamples, t);
    if (C == 1)
        MergeLanes(t);
    AddMagnitudes<C>(p, j, nSamples, t);
    return t;
}

bool CpuHasAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

const bool g_bHasAvx2 = CpuHasAvx2();
bool g_bVectorReducers = g_bHasAvx2;

template <class T> ColumnFn<T> LevelFn(int nChannels)
{
    if (g_bVectorReducers)
        return nChannels == 2 ? Avx2Levels<2, T> : Avx2Levels<1, T>;
    return nChannels == 2 ? PortableLevels<2, T> : PortableLevels<1, T>;
}

template <class T> ColumnFn<T> MagnitudeFn(int nChannels)
{
    if (g_bVectorReducers)
        return nChannels == 2 ? Avx2Magnitudes<2, T> : Avx2Magnitudes<1, T>;
    return nChannels == 2 ? PortableMagnitudes<2, T> : PortableMagnitudes<1, T>;
}
#else
const bool g_bHasAvx2 = false;
bool g_bVectorReducers = false;

template <class T> ColumnFn<T> LevelFn(int nChannels)
{
    return nChannels == 2 ? PortableLevels<2, T> : PortableLevels<1, T>;
}

template <class T> ColumnFn<T> MagnitudeFn(int nChannels)
{
    return nChannels == 2 ? PortableMagnitudes<2, T> : PortableMagnitudes<1, T>;
}
#endif
} // namespace

bool CKelvoraView::HasVectorReducers()
{
    return g_bHasAvx2;
}

void CKelvoraView::SetVectorReducers(bool bOn)
{
    g_bVectorReducers = bOn && g_bHasAvx2;
}

void CKelvoraView::FillColumns(ColumnCache& cache, int nFirst, int nCount)
{
    CKelvoraDoc* pDoc = GetDocument();
    if (!pDoc || nCount <= 0)
        return;
    int nBits = pDoc->m_nBitsPerSample;
    int nChannels = pDoc->m_nChannels;
    bool bKnown = (nBits == 8 || nBits == 16) && (nChannels == 1 || nChannels == 2);
    int nFrameBytes = bKnown ? nChannels * nBits / 8 : 0;
    int nRawNeed = nChannels == 2 ? (nBits == 8 ? 2 * nCount : 4 * nCount) : nCount;
    if (!EnsureChannelBuffers(nCount) || (bKnown && !GrowRaw(nRawNeed, nBits / 8))) {
        Application::Get().MessageBox(Strings::kViewOutOfMemory, Strings::kViewErrorCaption,
                                      MB::OK);
        return;
    }
    if (!bKnown) {
        // A format the view cannot read draws as silence.
        int nColumns = std::min(cache.nWidth, kMaxColumns);
        for (int16_t* p : {cache.pCh1Level, cache.pCh1Peak, cache.pCh2Level, cache.pCh2Peak})
            std::fill_n(p, nColumns, int16_t(0));
        return;
    }
    int z = cache.nZoom;
    bool bPeak = z < kPeakThreshold;
    bool bStereo = nChannels == 2;
    // The stretch is read and reduced chunk by chunk, each chunk into the start of the raw buffer:
    // a chunk of kChunkBytes is still in the processor's cache when the reducers walk it, where
    // one read of the whole stretch (3.8 MB at zoom -500 on a wide window) left them to fetch it
    // from memory again. A chunk holds whole columns. The reducers take the channels straight
    // from the interleaved frames, so the channel buffers are grown but not written.
    int n = z >= 1 ? 1 : -z;
    int nChunk = z >= 1 ? nCount : n * std::max(1, kChunkBytes / nFrameBytes / n);
    // Whole frames delivered; a failed read (-1), an offset outside the data or a short read
    // leaves the rest as silence.
    int64_t nOffset = int64_t(nFirst) * nFrameBytes;
    bool bRead = nOffset >= 0 && nOffset <= INT_MAX && int64_t(nCount) * nFrameBytes <= INT_MAX;
    void* pRaw = nBits == 8 ? static_cast<void*>(m_pRaw8) : static_cast<void*>(m_pRaw16);
    for (int f = 0; f < nCount; f += nChunk) {
        int nFrames = std::min(nChunk, nCount - f);
        int64_t nPos = nOffset + int64_t(f) * nFrameBytes;
        int nGot = -1;
        if (bRead && nPos <= INT_MAX)
            nGot = pDoc->ReadSamples(pRaw, int(nPos), nFrames * nFrameBytes);
        int k = std::clamp(nGot < 0 ? 0 : nGot / nFrameBytes, 0, nFrames);
        bRead = bRead && k == nFrames;

        int nColumn = z >= 1 ? f * z : f / n;
        int16_t* pLevel1 = cache.pCh1Level + nColumn;
        int16_t* pPeak1 = cache.pCh1Peak + nColumn;
        int16_t* pLevel2 = bStereo ? cache.pCh2Level + nColumn : nullptr;
        int16_t* pPeak2 = bStereo ? cache.pCh2Peak + nColumn : nullptr;
        if (nBits == 8) {
            std::memset(m_pRaw8 + k * nChannels, 128, size_t(nFrames - k) * nChannels);
            if (bPeak)
                PeakColumns8(m_pRaw8, nChannels, nFrames, pLevel1, pPeak1, pLevel2, pPeak2, z);
            else
                LevelColumns8(m_pRaw8, nChannels, nFrames, pLevel1, pLevel2, z);
        } else {
            std::fill(m_pRaw16 + k * nChannels, m_pRaw16 + nFrames * nChannels, int16_t(0));
            if (bPeak)
                PeakColumns16(m_pRaw16, nChannels, nFrames, pLevel1, pPeak1, pLevel2, pPeak2, z);
            else
                LevelColumns16(m_pRaw16, nChannels, nFrames, pLevel1, pLevel2, z);
        }
    }
}

namespace {
// Column values on the common scale from a level term or its mean (LevelTerm) and from a
// magnitude or its mean: a positive amplitude gives a negative level.
int LevelValue(int nMean, const int16_t*)
{
    return -(nMean / 2);
}

int LevelValue(int nMean, const uint8_t*)
{
    return nMean * 128;
}

int MagnitudeValue(int nMean, const int16_t*)
{
    return nMean / 2;
}

int MagnitudeValue(int nMean, const uint8_t*)
{
    return nMean * 128;
}

template <class T>
void Levels(const T* p, int nChannels, int nCount, int16_t* pLevel1, int16_t* pLevel2, int z)
{
    int16_t* pLevel[2] = {pLevel1, pLevel2};
    if (z >= 1) {
        for (int i = 0; i < nCount; ++i)
            for (int c = 0; c < nChannels; ++c)
                std::fill_n(pLevel[c] + i * z, z,
                            int16_t(LevelValue(LevelTerm(p[i * nChannels + c]), p)));
        return;
    }
    int n = -z;
    ColumnFn<T> Column = LevelFn<T>(nChannels);
    for (int i = 0; i + n <= nCount; i += n) {
        Totals t = Column(p + size_t(i) * nChannels, n * nChannels);
        for (int c = 0; c < nChannels; ++c)
            pLevel[c][i / n] = int16_t(LevelValue(t.nSum[c] / n, p));
    }
}

template <class T>
void Peaks(const T* p, int nChannels, int nCount, int16_t* pLevel1, int16_t* pPeak1,
           int16_t* pLevel2, int16_t* pPeak2, int z)
{
    int16_t* pLevel[2] = {pLevel1, pLevel2};
    int16_t* pPeak[2] = {pPeak1, pPeak2};
    int n = -z;
    ColumnFn<T> Column = MagnitudeFn<T>(nChannels);
    for (int i = 0; i + n <= nCount; i += n) {
        Totals t = Column(p + size_t(i) * nChannels, n * nChannels);
        for (int c = 0; c < nChannels; ++c) {
            pLevel[c][i / n] = int16_t(MagnitudeValue(t.nSum[c] / n, p));
            pPeak[c][i / n] = int16_t(MagnitudeValue(t.nMax[c], p));
        }
    }
}
} // namespace

void CKelvoraView::LevelColumns16(const int16_t* s, int nChannels, int nCount, int16_t* pLevel1,
                                  int16_t* pLevel2, int z)
{
    Levels(s, nChannels, nCount, pLevel1, pLevel2, z);
}

void CKelvoraView::LevelColumns8(const uint8_t* b, int nChannels, int nCount, int16_t* pLevel1,
                                 int16_t* pLevel2, int z)
{
    Levels(b, nChannels, nCount, pLevel1, pLevel2, z);
}

void CKelvoraView::PeakColumns16(const int16_t* s, int nChannels, int nCount, int16_t* pLevel1,
                                 int16_t* pPeak1, int16_t* pLevel2, int16_t* pPeak2, int z)
{
    Peaks(s, nChannels, nCount, pLevel1, pPeak1, pLevel2, pPeak2, z);
}

void CKelvoraView::PeakColumns8(const uint8_t* b, int nChannels, int nCount, int16_t* pLevel1,
                                int16_t* pPeak1, int16_t* pLevel2, int16_t* pPeak2, int z)
{
    Peaks(b, nChannels, nCount, pLevel1, pPeak1, pLevel2, pPeak2, z);
}
