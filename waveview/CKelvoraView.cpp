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

// The reducers and the channel split touch every frame behind the columns (up to 4 million
// samples at z = -500 on a wide window); on x86 they get an AVX2 version picked at load time.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
#define QORIN_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define QORIN_VECTOR_CLONES
#endif

template <class T> QORIN_VECTOR_CLONES void Split(const T* pRaw, int k, T* p1, T* p2)
{
    for (int j = 0; j < k; ++j) {
        p1[j] = pRaw[2 * j];
        p2[j] = pRaw[2 * j + 1];
    }
}
} // namespace

CKelvoraView::CKelvoraView(ViewHost* pHost)
    : m_penBack{SurfacePen::Solid, Rgb(0, 0, 100)}, m_penWave{SurfacePen::Solid, Rgb(0, 255, 128)},
      m_brBack(Rgb(0, 0, 100)), m_pHost(pHost)
{
    int16_t** arrays[] = {&m_cache.pCh2Level, &m_cache.pCh2Peak, &m_cache.pCh1Level,
                          &m_cache.pCh1Peak};
    for (int16_t** pp : arrays)
        *pp = static_cast<int16_t*>(std::calloc(kMaxColumns, sizeof(int16_t)));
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
    int z = pDoc ? pDoc->m_nZoom : 1;
    return (z == 0 || z == -1) ? 1 : z;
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

double CKelvoraView::ColumnsPerFrame(int16_t nZoom)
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

int CKelvoraView::MaxDisplayStart() const
{
    int64_t m = int64_t(FrameCount()) - FramesVisible(ClientWidth());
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
    return int64_t(std::trunc(ColumnsPerFrame(int16_t(Zoom())) * d));
}

int CKelvoraView::FrameAt(int x) const
{
    const CKelvoraDoc* pDoc = GetDocument();
    double s = pDoc ? double(pDoc->m_nDisplayStart) : 0.0;
    return ClampToInt(std::trunc(double(x) / ColumnsPerFrame(int16_t(Zoom())) + s));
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
    if (nZoom >= 1) {
        FillColumns(cache, nStart, nColumns / nZoom);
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
    int nWidth = ClientWidth();
    int64_t e = int64_t(FrameCount()) - FramesVisible(nWidth) - 1;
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
    DrawRange(m_pHost->Surface(), 0, nWidth);
}

void CKelvoraView::OnHScroll(int nCode, unsigned nPos)
{
    CKelvoraDoc* pDoc = GetDocument();
    if (!HasFile() || !m_pHost)
        return;
    int64_t nRoom = int64_t(FrameCount()) - FramesVisible(ClientWidth()); // F - V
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

bool CKelvoraView::GrowRaw8(int nNeed)
{
    if (m_pRaw8 && m_nRawCapacity >= nNeed)
        return true;
    std::free(m_pRaw8);
    std::free(m_pRaw16);
    m_pRaw16 = nullptr;
    m_nRawCapacity = 0;
    m_pRaw8 = static_cast<uint8_t*>(Allocate(size_t(nNeed) + kRawSlack));
    if (!m_pRaw8)
        return false;
    m_nRawCapacity = nNeed + kRawSlack;
    return true;
}

bool CKelvoraView::GrowRaw16(int nNeed)
{
    if (m_pRaw16 && m_nRawCapacity >= nNeed)
        return true;
    std::free(m_pRaw8);
    std::free(m_pRaw16);
    m_pRaw8 = nullptr;
    m_nRawCapacity = 0;
    m_pRaw16 = static_cast<int16_t*>(Allocate((size_t(nNeed) + kRawSlack) * sizeof(int16_t)));
    if (!m_pRaw16)
        return false;
    m_nRawCapacity = nNeed + kRawSlack;
    return true;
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
    if (!EnsureChannelBuffers(nCount)
        || (bKnown && !(nBits == 8 ? GrowRaw8(nRawNeed) : GrowRaw16(nRawNeed)))) {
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
    // Whole frames delivered; a failed read (-1), an offset outside the data or a short read
    // leaves the rest as silence.
    int64_t nOffset = int64_t(nFirst) * nFrameBytes;
    int64_t nBytes = int64_t(nCount) * nFrameBytes;
    int nGot = -1;
    void* pRaw = nBits == 8 ? static_cast<void*>(m_pRaw8) : static_cast<void*>(m_pRaw16);
    if (nOffset >= 0 && nOffset <= INT_MAX && nBytes <= INT_MAX)
        nGot = pDoc->ReadSamples(pRaw, int(nOffset), int(nBytes));
    int k = std::clamp(nGot < 0 ? 0 : nGot / nFrameBytes, 0, nCount);
    int z = cache.nZoom;
    bool bPeak = z < kPeakThreshold;

    if (nBits == 8) {
        const uint8_t* p1 = m_pRaw8;
        const uint8_t* p2 = nullptr;
        if (nChannels == 2) {
            auto* c1 = reinterpret_cast<uint8_t*>(m_pChannel1);
            auto* c2 = reinterpret_cast<uint8_t*>(m_pChannel2);
            Split(m_pRaw8, k, c1, c2);
            std::memset(c1 + k, 128, size_t(nCount - k));
            std::memset(c2 + k, 128, size_t(nCount - k));
            p1 = c1;
            p2 = c2;
        } else {
            std::memset(m_pRaw8 + k, 128, size_t(nCount - k));
        }
        if (bPeak) {
            PeakColumns8(p1, nCount, cache.pCh1Level, cache.pCh1Peak, z);
            if (p2)
                PeakColumns8(p2, nCount, cache.pCh2Level, cache.pCh2Peak, z);
        } else {
            LevelColumns8(p1, nCount, cache.pCh1Level, z);
            if (p2)
                LevelColumns8(p2, nCount, cache.pCh2Level, z);
        }
        return;
    }

    const int16_t* p1 = m_pRaw16;
    const int16_t* p2 = nullptr;
    if (nChannels == 2) {
        Split(m_pRaw16, k, m_pChannel1, m_pChannel2);
        std::fill(m_pChannel1 + k, m_pChannel1 + nCount, int16_t(0));
        std::fill(m_pChannel2 + k, m_pChannel2 + nCount, int16_t(0));
        p1 = m_pChannel1;
        p2 = m_pChannel2;
    } else {
        std::fill(m_pRaw16 + k, m_pRaw16 + nCount, int16_t(0));
    }
    if (bPeak) {
        PeakColumns16(p1, nCount, cache.pCh1Level, cache.pCh1Peak, z);
        if (p2)
            PeakColumns16(p2, nCount, cache.pCh2Level, cache.pCh2Peak, z);
    } else {
        LevelColumns16(p1, nCount, cache.pCh1Level, z);
        if (p2)
            LevelColumns16(p2, nCount, cache.pCh2Level, z);
    }
}

QORIN_VECTOR_CLONES void CKelvoraView::LevelColumns16(const int16_t* s, int nCount, int16_t* pLevel,
                                                      int z)
{
    if (z >= 1) {
        for (int i = 0; i < nCount; ++i)
            std::fill_n(pLevel + i * z, z, int16_t(-(s[i] / 2)));
        return;
    }
    int n = -z;
    for (int i = 0; i + n <= nCount; i += n) {
        int nSum = 0;
        for (int j = 0; j < n; ++j)
            nSum += s[i + j];
        pLevel[i / n] = int16_t((-nSum / n) / 2);
    }
}

QORIN_VECTOR_CLONES void CKelvoraView::LevelColumns8(const uint8_t* b, int nCount, int16_t* pLevel,
                                                     int z)
{
    if (z >= 1) {
        for (int i = 0; i < nCount; ++i)
            std::fill_n(pLevel + i * z, z, int16_t((128 - b[i]) * 128));
        return;
    }
    int n = -z;
    for (int i = 0; i + n <= nCount; i += n) {
        int nSum = 0;
        for (int j = 0; j < n; ++j)
            nSum += 128 - b[i + j];
        pLevel[i / n] = int16_t((nSum / n) * 128);
    }
}

QORIN_VECTOR_CLONES void CKelvoraView::PeakColumns16(const int16_t* s, int nCount, int16_t* pLevel,
                                                     int16_t* pPeak, int z)
{
    int n = -z;
    for (int i = 0; i + n <= nCount; i += n) {
        int nSum = 0, nMax = 0;
        for (int j = 0; j < n; ++j) {
            int m = std::abs(int(s[i + j]));
            nSum += m;
            nMax = std::max(nMax, m);
        }
        pLevel[i / n] = int16_t((nSum / n) / 2);
        pPeak[i / n] = int16_t(nMax / 2);
    }
}

QORIN_VECTOR_CLONES void CKelvoraView::PeakColumns8(const uint8_t* b, int nCount, int16_t* pLevel,
                                                    int16_t* pPeak, int z)
{
    int n = -z;
    for (int i = 0; i + n <= nCount; i += n) {
        int nSum = 0, nMax = 0;
        for (int j = 0; j < n; ++j) {
            int m = std::abs(128 - int(b[i + j]));
            nSum += m;
            nMax = std::max(nMax, m);
        }
        pLevel[i / n] = int16_t((nSum / n) * 128);
        pPeak[i / n] = int16_t(nMax * 128);
    }
}
