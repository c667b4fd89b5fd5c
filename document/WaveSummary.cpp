// SPDX-License-Identifier: MIT
#include "document/WaveSummary.h"

#include "platform/Avx2.h"
#include "platform/Crc32c.h"
#include "platform/FileIdentity.h"
#include "platform/StateDir.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {
constexpr int64_t kSettledMs = 50;
constexpr char kMagic[8] = {'Q', 'O', 'R', 'S', 'U', 'M', '2', '\n'};

// The cache file: this header at offset 0, the pieces' levels after it wherever they were
// written, and the map (a MapEntry per piece, then the summarised file's path) at nMapOffset.
// In the machine's byte order: the file is a cache of this machine. nMapOffset 0: no valid map
// (the summary was being changed).
struct CacheHeader
{
    char szMagic[8];
    uint64_t nDev, nIno, nSize;
    int64_t nCtimeSec, nCtimeNsec;
    int64_t nDataOffset, nFrames;
    uint32_t nChannels, nBits, nBucketFrames, nLevels;
    int64_t nMapOffset;
    uint32_t nPieces, nPathBytes;
    uint32_t nMapSum, nHeaderSum; // CRC-32C of the map, of the header before this field
};
constexpr int64_t kHeaderBytes = 4096; // the levels begin on the next page

struct MapEntry
{
    int64_t nStart, nFrames;
    int64_t nOffset[WaveSummary::kLevels];
};

int Magnitude(int16_t s)
{
    return std::abs(int(s));
}

int Magnitude(uint8_t b)
{
    return std::abs(int(b) - 128) << 8;
}

// The header's bits field: the bits, with the format tag above them for a tag other than 1, so
// that a cache of integer samples reads as it always did.
uint32_t CacheBits(SampleFormat format)
{
    return uint32_t(format.Bits()) | (format.Tag() == 1 ? 0u : uint32_t(format.Tag()) << 16);
}

uint8_t Step(int nMagnitude)
{
    return uint8_t(std::min(nMagnitude >> 7, 255));
}

template <int C, class T> void ReduceBucket(const T* p, int nFrames, WaveSummary::Peak* pOut)
{
    int nMax[C] = {};
    int nSum[C] = {};
    for (int j = 0; j < nFrames; ++j)
        for (int c = 0; c < C; ++c) {
            int m = Magnitude(p[j * C + c]);
            nSum[c] += m;
            nMax[c] = std::max(nMax[c], m);
        }
    for (int c = 0; c < C; ++c) {
        pOut[c].nPeak = Step(nMax[c]);
        pOut[c].nMean = Step(nFrames > 0 ? nSum[c] / nFrames : 0);
    }
}

template <int C, class T> void ReduceAll(const T* p, int64_t nFrames, WaveSummary::Peak* pOut)
{
    const int K = WaveSummary::kBucketFrames;
    for (int64_t f = 0; f < nFrames; f += K, pOut += C)
        ReduceBucket<C>(p + f * C, int(std::min<int64_t>(K, nFrames - f)), pOut);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
using Avx2::Max16;
using Avx2::Max32;
using Avx2::Sum32;
using Avx2::Sum64;

// A whole bucket's sums and maxima of the even- and odd-numbered samples, the two lanes of
// mono data taken together.
template <int C> void PutBucket(int (&nSum)[2], int (&nMax)[2], WaveSummary::Peak* pOut)
{
    if (C == 1) {
        nSum[0] += nSum[1];
        nMax[0] = std::max(nMax[0], nMax[1]);
    }
    for (int c = 0; c < C; ++c) {
        pOut[c].nPeak = Step(nMax[c]);
        pOut[c].nMean = Step(nSum[c] / WaveSummary::kBucketFrames);
    }
}

// Whole buckets in 32-byte vectors, the even- and odd-numbered samples (the two channels of
// stereo data) kept apart; a last, partial bucket goes to the portable code.
template <int C>
QORIN_AVX2 void Avx2Reduce16(const int16_t* p, int64_t nFrames, WaveSummary::Peak* pOut)
{
    const int K = WaveSummary::kBucketFrames;
    const __m256i low = _mm256_set1_epi32(0xFFFF);
    int64_t f = 0;
    for (; f + K <= nFrames; f += K, pOut += C) {
        const int16_t* q = p + f * C;
        __m256i even = _mm256_setzero_si256(), odd = even, top = even;
        for (int j = 0; j < K * C; j += 16) {
            // The magnitude of -32768 comes out as 0x8000, which the unsigned steps read right.
            __m256i a =
                _mm256_abs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + j)));
            top = _mm256_max_epu16(top, a);
            even = _mm256_add_epi32(even, _mm256_and_si256(a, low));
            odd = _mm256_add_epi32(odd, _mm256_srli_epi32(a, 16));
        }
        int nSum[2] = {Sum32(even), Sum32(odd)};
        int nMax[2] = {Max32(_mm256_and_si256(top, low)), Max32(_mm256_srli_epi32(top, 16))};
        PutBucket<C>(nSum, nMax, pOut);
    }
    if (f < nFrames)
        ReduceBucket<C>(p + f * C, int(nFrames - f), pOut);
}

template <int C>
QORIN_AVX2 void Avx2Reduce8(const uint8_t* p, int64_t nFrames, WaveSummary::Peak* pOut)
{
    const int K = WaveSummary::kBucketFrames;
    const __m256i low = _mm256_set1_epi16(0xFF), zero = _mm256_setzero_si256();
    const __m256i bias = _mm256_set1_epi8(char(0x80));
    int64_t f = 0;
    for (; f + K <= nFrames; f += K, pOut += C) {
        const uint8_t* q = p + f * C;
        __m256i even = zero, odd = zero, top = zero;
        for (int j = 0; j < K * C; j += 32) {
            // b ^ 0x80 is b - 128 as a signed byte; the magnitude of -128 comes out as 0x80.
            __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + j));
            __m256i a = _mm256_abs_epi8(_mm256_xor_si256(x, bias));
            top = _mm256_max_epu8(top, a);
            even = _mm256_add_epi64(even, _mm256_sad_epu8(_mm256_and_si256(a, low), zero));
            odd = _mm256_add_epi64(odd, _mm256_sad_epu8(_mm256_srli_epi16(a, 8), zero));
        }
        __m256i topEven = _mm256_and_si256(top, low), topOdd = _mm256_srli_epi16(top, 8);
        int nSum[2] = {Sum64(even) << 8, Sum64(odd) << 8};
        int nMax[2] = {Max16(topEven) << 8, Max16(topOdd) << 8};
        PutBucket<C>(nSum, nMax, pOut);
    }
    if (f < nFrames)
        ReduceBucket<C>(p + f * C, int(nFrames - f), pOut);
}

bool CpuHasAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

const bool g_bAvx2 = CpuHasAvx2();
#else
const bool g_bAvx2 = false;
template <int C> void Avx2Reduce16(const int16_t* p, int64_t n, WaveSummary::Peak* pOut)
{
    ReduceAll<C>(p, n, pOut);
}
template <int C> void Avx2Reduce8(const uint8_t* p, int64_t n, WaveSummary::Peak* pOut)
{
    ReduceAll<C>(p, n, pOut);
}
#endif

// Peaks and sums of means over n buckets of one (SpanKernel1) or two channels, as laid out in
// the summary: a peak byte, then a mean byte, per channel.
template <int C> void PortableSpan(const uint8_t* p, int64_t n, int64_t* pMax, int64_t* pSum)
{
    for (int64_t i = 0; i < n; ++i)
        for (int c = 0; c < C; ++c) {
            pMax[c] = std::max<int64_t>(pMax[c], p[i * 2 * C + 2 * c]);
            pSum[c] += p[i * 2 * C + 2 * c + 1];
        }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
template <int C> QORIN_AVX2 void Avx2Span(const uint8_t* p, int64_t n, int64_t* pMax, int64_t* pSum)
{
    const int64_t nPerVector = 32 / (2 * C);
    __m256i top = _mm256_setzero_si256(), s0 = top, s1 = top;
    const __m256i ones = _mm256_set1_epi16(1), low = _mm256_set1_epi32(0xFF);
    int64_t i = 0;
    // 32-bit sums of at most 255 a step stay exact for far more buckets than a file has.
    for (; i + nPerVector <= n; i += nPerVector) {
        __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i * 2 * C));
        top = _mm256_max_epu8(top, x);
        if (C == 2) {
            s0 = _mm256_add_epi32(s0, _mm256_and_si256(_mm256_srli_epi32(x, 8), low));
            s1 = _mm256_add_epi32(s1, _mm256_srli_epi32(x, 24));
        } else {
            s0 = _mm256_add_epi32(s0, _mm256_madd_epi16(_mm256_srli_epi16(x, 8), ones));
        }
    }
    alignas(32) uint8_t bytes[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(bytes), top);
    for (int k = 0; k < 32; k += 2)
        pMax[(k / 2) % C] = std::max<int64_t>(pMax[(k / 2) % C], bytes[k]);
    pSum[0] += Sum32(s0);
    if (C == 2)
        pSum[1] += Sum32(s1);
    PortableSpan<C>(p + i * 2 * C, n - i, pMax, pSum);
}
#endif

void SpanKernel1(const uint8_t* p, int64_t n, int64_t* pMax, int64_t* pSum)
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (g_bAvx2 && WaveSummary::s_bVectorReduce)
        return Avx2Span<1>(p, n, pMax, pSum);
#endif
    PortableSpan<1>(p, n, pMax, pSum);
}

void SpanKernel2(const uint8_t* p, int64_t n, int64_t* pMax, int64_t* pSum)
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (g_bAvx2 && WaveSummary::s_bVectorReduce)
        return Avx2Span<2>(p, n, pMax, pSum);
#endif
    PortableSpan<2>(p, n, pMax, pSum);
}

// Reads nBytes at nOffset unless a failure or the end comes first; returns the bytes read.
int64_t ReadFully(int hFile, void* pBuf, int64_t nBytes, int64_t nOffset)
{
    int64_t nDone = 0;
    while (nDone < nBytes) {
        ssize_t n = pread(hFile, static_cast<char*>(pBuf) + nDone, size_t(nBytes - nDone),
                          off_t(nOffset + nDone));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        nDone += n;
    }
    return nDone;
}

} // namespace

void WaveSummary::Reduce(const void* pSamples, int64_t nFrames, int nChannels, SampleFormat format,
                         Peak* pOut)
{
    if (!format.IsKnown() || (nChannels != 1 && nChannels != 2))
        return;
    const bool bVector = g_bAvx2 && s_bVectorReduce;
    const bool bStereo = nChannels == 2;
    switch (format.Draw()) {
    case SampleFormat::DrawForm::Offset8: {
        const auto* p = static_cast<const uint8_t*>(pSamples);
        if (bVector)
            bStereo ? Avx2Reduce8<2>(p, nFrames, pOut) : Avx2Reduce8<1>(p, nFrames, pOut);
        else
            bStereo ? ReduceAll<2>(p, nFrames, pOut) : ReduceAll<1>(p, nFrames, pOut);
        break;
    }
    case SampleFormat::DrawForm::Signed16: {
        const auto* p = static_cast<const int16_t*>(pSamples);
        if (bVector)
            bStereo ? Avx2Reduce16<2>(p, nFrames, pOut) : Avx2Reduce16<1>(p, nFrames, pOut);
        else
            bStereo ? ReduceAll<2>(p, nFrames, pOut) : ReduceAll<1>(p, nFrames, pOut);
        break;
    }
    default: {
        // The wider formats: whole buckets at a time narrowed to 16 bits in a buffer that stays in
        // the processor's cache, then reduced as 16-bit frames.
        constexpr int64_t kStep = 8192 / kBucketFrames * kBucketFrames / 2;
        int16_t narrow[kStep * 2];
        const auto* p = static_cast<const uint8_t*>(pSamples);
        for (int64_t f = 0; f < nFrames; f += kStep) {
            const int64_t n = std::min(kStep, nFrames - f);
            format.Read16(p + f * format.FrameBytes(nChannels), size_t(n * nChannels), narrow,
                          bVector);
            Reduce(narrow, n, nChannels, SampleFormat::Pcm16(),
                   pOut + f / kBucketFrames * nChannels);
        }
        break;
    }
    }
}

namespace {
bool PwriteFully(int hFile, const void* pBuf, int64_t nBytes, int64_t nOffset)
{
    const char* p = static_cast<const char*>(pBuf);
    while (nBytes > 0) {
        ssize_t n = pwrite(hFile, p, size_t(nBytes), off_t(nOffset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        nBytes -= n;
        nOffset += n;
    }
    return true;
}

// Buckets of the next level from n buckets of this one (nChannels entries each): the largest
// peak and the mean of the means of each kLevelFactor of them, the last group perhaps short.
void Aggregate(const WaveSummary::Peak* pIn, int64_t n, int nChannels, WaveSummary::Peak* pOut)
{
    const int64_t F = WaveSummary::kLevelFactor;
    for (int64_t i = 0; i < n; i += F, pOut += nChannels) {
        const int64_t m = std::min(F, n - i);
        int64_t nMax[2] = {0, 0}, nSum[2] = {0, 0};
        const auto* p = reinterpret_cast<const uint8_t*>(pIn + i * nChannels);
        if (nChannels == 2)
            SpanKernel2(p, m, nMax, nSum);
        else
            SpanKernel1(p, m, nMax, nSum);
        for (int c = 0; c < nChannels; ++c)
            pOut[c] = {uint8_t(nMax[c]), uint8_t(nSum[c] / m)};
    }
}

uint32_t HeaderSum(const CacheHeader& h)
{
    return Crc32c::Of(&h, offsetof(CacheHeader, nHeaderSum));
}

// The cache file, opened without following a link and only as a regular file of this user.
int OpenCacheFile(const std::string& strPath, int nFlags)
{
    int h = open(strPath.c_str(), nFlags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (h < 0)
        return -1;
    struct stat st;
    if (fstat(h, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1) {
        close(h);
        return -1;
    }
    return h;
}

bool ReadHeader(int h, CacheHeader& hdr)
{
    return ReadFully(h, &hdr, sizeof hdr, 0) == int64_t(sizeof hdr)
           && std::memcmp(hdr.szMagic, kMagic, sizeof kMagic) == 0
           && hdr.nHeaderSum == HeaderSum(hdr);
}

bool ReadMap(int h, const CacheHeader& hdr, int64_t nFileBytes, std::vector<MapEntry>& map,
             std::string* pstrPath)
{
    const int64_t nMapBytes = int64_t(hdr.nPieces) * int64_t(sizeof(MapEntry));
    if (hdr.nMapOffset < kHeaderBytes || hdr.nPieces > (1u << 20)
        || hdr.nPathBytes > WaveSummary::kMaxPathBytes
        || hdr.nMapOffset + nMapBytes + hdr.nPathBytes > nFileBytes)
        return false;
    map.resize(hdr.nPieces);
    std::string strPath(hdr.nPathBytes, '\0');
    if (ReadFully(h, map.data(), nMapBytes, hdr.nMapOffset) != nMapBytes
        || ReadFully(h, strPath.data(), hdr.nPathBytes, hdr.nMapOffset + nMapBytes)
               != int64_t(hdr.nPathBytes))
        return false;
    uint32_t nSum =
        Crc32c::Extend(Crc32c::Of(map.data(), size_t(nMapBytes)), strPath.data(), strPath.size());
    if (nSum != hdr.nMapSum)
        return false;
    if (pstrPath)
        *pstrPath = std::move(strPath);
    return true;
}
} // namespace

std::string WaveSummary::CachePathFor(int hFile)
{
    FileIdentity id;
    if (hFile < 0 || !FileIdentity::Of(hFile, id))
        return {};
    std::string strDir = StateDir::CachePath();
    if (strDir.empty())
        return {};
    return strDir + "/" + StateName::For("summary", id.nDev, id.nIno, ".qsum");
}

int WaveSummary::LevelFor(int64_t nFrames)
{
    int k = 0;
    while (k + 1 < kLevels && LevelFrames(k + 1) * kMinBuckets <= nFrames)
        ++k;
    return k;
}

WaveSummary::~WaveSummary()
{
    Reset();
}

void WaveSummary::Start(int hFile, int64_t nDataOffset, int64_t nDataBytes, int nChannels,
                        SampleFormat format, const std::string& strCachePath,
                        const std::string& strFilePath)
{
    Reset();
    bool bKnown = (nChannels == 1 || nChannels == 2) && format.IsKnown();
    if (hFile < 0 || !bKnown || nDataBytes < 0)
        return;
    m_hFile = hFile;
    m_nDataOffset = nDataOffset;
    m_nChannels = nChannels;
    m_format = format;
    m_nFrames = nDataBytes / format.FrameBytes(nChannels);
    m_strCachePath = strCachePath;
    m_strFilePath = strFilePath.size() <= kMaxPathBytes ? strFilePath : std::string();
    // The cache's header, map and coarsest level are small: read here, whatever the file's size.
    Key key;
    const bool bKeyed = StatKey(key);
    bool bOpen = false;
    try {
        bOpen = OpenCache(key, bKeyed);
    } catch (const std::bad_alloc&) {
        // No memory for the coarsest level: as without a file for the levels.
    }
    if (!bOpen) {
        // No file at all to hold the levels: no overview, coarse zooms draw silence.
        Reset();
        return;
    }
    if (m_bValidOnDisk) {
        m_bFromCache.store(true, std::memory_order_release);
        return;
    }
    Launch();
}

void WaveSummary::Stop()
{
    m_bStop.store(true);
    if (m_worker.joinable())
        m_worker.join();
    // Pieces the worker finished are pieces like any other.
    for (Piece& p : m_pieces) {
        if (p.bPending && p.pDone->load() >= Buckets(p.nFrames, 0)) {
            p.bPending = false;
            p.pDone.reset();
        }
    }
}

void WaveSummary::Reset()
{
    Stop();
    CloseCache();
    m_hFile = -1;
    m_nFrames = 0;
    m_nChannels = 0;
    m_pieces.clear();
    m_nWorkFrames = 0;
    m_nWorkDone.store(0);
    m_bFromCache.store(false);
}

void WaveSummary::CloseCache()
{
    std::lock_guard lock(m_cacheMutex);
    if (m_hCache >= 0)
        close(m_hCache);
    m_hCache = -1;
    m_nCacheEnd = 0;
    m_bValidOnDisk = false;
}

bool WaveSummary::IsComplete() const
{
    for (const Piece& p : m_pieces) {
        if (p.bPending && p.pDone->load(std::memory_order_acquire) < Buckets(p.nFrames, 0))
            return false;
    }
    return true;
}

void WaveSummary::Launch()
{
    m_bStop.store(false);
    m_nWorkFrames = 0;
    for (const Piece& p : m_pieces) {
        if (p.bPending)
            m_nWorkFrames += p.nFrames - p.pDone->load() * kBucketFrames;
    }
    m_nWorkDone.store(0);
    if (m_nWorkFrames <= 0)
        return;
    m_bRunning.store(true);
    try {
        m_worker = std::thread([this] {
            Run();
            m_bRunning.store(false, std::memory_order_release);
        });
    } catch (const std::system_error&) {
        // No thread to be had now: the next Resume tries again.
        m_bRunning.store(false);
    }
}

void WaveSummary::Resume()
{
    if (m_hFile < 0 || IsComplete() || m_bRunning.load(std::memory_order_acquire))
        return;
    if (m_worker.joinable())
        m_worker.join();
    Launch();
}

void WaveSummary::Allocate(Piece& p)
{
    const int64_t nEntry = int64_t(m_nChannels) * int64_t(sizeof(Peak));
    for (int k = 0; k < kLevels - 1; ++k) {
        p.nOffset[k] = m_nCacheEnd;
        m_nCacheEnd += Buckets(p.nFrames, k) * nEntry;
    }
    p.coarse.assign(size_t(Buckets(p.nFrames, kLevels - 1) * m_nChannels), Peak{});
    p.bPending = true;
    p.pDone = std::make_unique<std::atomic<int64_t>>(0);
}

void WaveSummary::Replace(int64_t nFirst, int64_t nOldEnd, int64_t nNewEnd, int64_t nDataBytes,
                          int64_t nDataOffset)
{
    if (m_hFile < 0)
        return;
    Stop();
    if (nDataOffset >= 0)
        m_nDataOffset = nDataOffset;
    const int64_t nOldFrames = m_nFrames;
    const int64_t nNewFrames = nDataBytes / m_format.FrameBytes(m_nChannels);
    m_nFrames = nNewFrames;
    m_bFromCache.store(false);
    Invalidate();
    nFirst = std::clamp<int64_t>(nFirst, 0, nOldFrames);
    nOldEnd = std::clamp<int64_t>(nOldEnd, nFirst, nOldFrames);
    nNewEnd = std::clamp<int64_t>(nNewEnd, nFirst, nNewFrames);
    const int64_t nShift = nNewEnd - nOldEnd;
    const int64_t C = kCoarsestFrames;
    try {
        std::vector<Piece> out;
        int64_t nFrom = nFirst, nTo = nOldEnd; // the old frames reduced again
        for (Piece& p : m_pieces) {
            const int64_t nEnd = p.nStart + p.nFrames;
            const bool bMeets =
                (p.nStart < nOldEnd && nEnd > nFirst) || (p.nStart <= nFirst && nFirst < nEnd);
            if (!bMeets) {
                // Before the change it stays; after it, it moves by the shift.
                if (p.nStart >= nOldEnd)
                    p.nStart += nShift;
                out.push_back(std::move(p));
                continue;
            }
            // Its coarse buckets wholly before nFirst stay, and those wholly after nOldEnd,
            // moved by the shift; the rest is reduced again. A piece still being reduced keeps
            // only what is published before the change.
            const int64_t nDoneFrames = p.bPending ? p.pDone->load() * kBucketFrames : p.nFrames;
            const int64_t nHead = std::min((nFirst - p.nStart) / C * C, nDoneFrames / C * C);
            const int64_t nTailAt =
                p.bPending ? nEnd : std::min(nEnd, p.nStart + (nOldEnd - p.nStart + C - 1) / C * C);
            nFrom = std::min(nFrom, p.nStart + std::max<int64_t>(nHead, 0));
            nTo = std::max(nTo, nTailAt);
            if (nHead > 0) {
                Piece head;
                head.nStart = p.nStart;
                head.nFrames = nHead;
                std::copy_n(p.nOffset, kLevels - 1, head.nOffset);
                head.coarse.assign(p.coarse.begin(), p.coarse.begin() + (nHead / C) * m_nChannels);
                out.push_back(std::move(head));
            }
            if (nTailAt < nEnd) {
                Piece tail;
                const int64_t nSkip = nTailAt - p.nStart;
                const int64_t nEntry = int64_t(m_nChannels) * int64_t(sizeof(Peak));
                tail.nStart = nTailAt + nShift;
                tail.nFrames = nEnd - nTailAt;
                for (int k = 0; k < kLevels - 1; ++k)
                    tail.nOffset[k] = p.nOffset[k] + nSkip / LevelFrames(k) * nEntry;
                tail.coarse.assign(p.coarse.begin() + (nSkip / C) * m_nChannels, p.coarse.end());
                out.push_back(std::move(tail));
            }
        }
        // The new piece: from the first frame reduced again to the last, in new frames.
        Piece fresh;
        fresh.nStart = nFrom;
        fresh.nFrames = std::max<int64_t>(0, nTo + nShift - nFrom);
        if (fresh.nFrames > 0) {
            Allocate(fresh);
            auto at = std::find_if(out.begin(), out.end(),
                                   [&](const Piece& q) { return q.nStart >= nFrom; });
            out.insert(at, std::move(fresh));
        }
        m_pieces = std::move(out);
    } catch (const std::bad_alloc&) {
        // The edit itself is done; only its summary could not follow. The file shows without an
        // overview rather than with a wrong one.
        Reset();
        return;
    }
    Launch();
}

int WaveSummary::ProgressPerMille() const
{
    if (m_nWorkFrames <= 0)
        return IsComplete() ? 1000 : 0;
    const int64_t nDone = m_nWorkDone.load(std::memory_order_acquire);
    return int(std::clamp<int64_t>(nDone * 1000 / m_nWorkFrames, 0, 1000));
}

bool WaveSummary::IsBucketReady(const Piece& p, int nLevel, int64_t i) const
{
    if (!p.bPending)
        return true;
    const int64_t nFine = Buckets(p.nFrames, 0);
    const int64_t nNeed = std::min(nFine, (i + 1) << (4 * nLevel));
    return p.pDone->load(std::memory_order_acquire) >= nNeed;
}

bool WaveSummary::ReadLevel(const Piece& p, int nLevel, int64_t i0, int64_t n, Peak* pOut) const
{
    if (nLevel == kLevels - 1) {
        std::copy_n(p.coarse.begin() + i0 * m_nChannels, n * m_nChannels, pOut);
        return true;
    }
    const int64_t nEntry = int64_t(m_nChannels) * int64_t(sizeof(Peak));
    std::lock_guard lock(m_cacheMutex);
    return m_hCache >= 0
           && ReadFully(m_hCache, pOut, n * nEntry, p.nOffset[nLevel] + i0 * nEntry) == n * nEntry;
}

void WaveSummary::Columns(const int64_t* pEdges, int nColumns, Peak* pOut) const
{
    const int C = std::max(m_nChannels, 1);
    std::fill_n(pOut, size_t(nColumns) * size_t(C), Peak{});
    if (nColumns <= 0 || m_pieces.empty())
        return;
    int64_t nNarrowest = INT64_MAX;
    for (int x = 0; x < nColumns; ++x)
        nNarrowest = std::min(nNarrowest, std::max<int64_t>(pEdges[x + 1] - pEdges[x], 1));
    const int k = LevelFor(nNarrowest);
    const int64_t B = LevelFrames(k);
    // The buckets of one piece go through a window of the level at a time.
    constexpr int64_t kWindow = 8192;
    std::vector<Peak> window(size_t(kWindow * C));
    size_t iPiece = size_t(std::upper_bound(m_pieces.begin(), m_pieces.end(), pEdges[0],
                                            [](int64_t f, const Piece& p) { return f < p.nStart; })
                           - m_pieces.begin());
    iPiece = iPiece > 0 ? iPiece - 1 : 0;
    const Piece* pWindowPiece = nullptr;
    int64_t nWindowFrom = 0, nWindowTo = 0;
    for (int x = 0; x < nColumns; ++x) {
        const int64_t f0 = pEdges[x], f1 = std::max(pEdges[x + 1], f0 + 1);
        int64_t nMax[2] = {0, 0}, nSum[2] = {0, 0}, nCount = 0;
        while (iPiece < m_pieces.size() && m_pieces[iPiece].nStart + m_pieces[iPiece].nFrames <= f0)
            ++iPiece;
        for (size_t i = iPiece; i < m_pieces.size() && m_pieces[i].nStart < f1; ++i) {
            const Piece& p = m_pieces[i];
            const int64_t b0 = std::max<int64_t>(f0 - p.nStart, 0) / B;
            const int64_t b1 = std::min((f1 - p.nStart + B - 1) / B, Buckets(p.nFrames, k));
            for (int64_t b = b0; b < b1; ++b) {
                if (!IsBucketReady(p, k, b))
                    break; // the rest of the piece is not published yet
                if (pWindowPiece != &p || b < nWindowFrom || b >= nWindowTo) {
                    nWindowFrom = b;
                    nWindowTo = std::min(b + kWindow, Buckets(p.nFrames, k));
                    pWindowPiece = &p;
                    if (!ReadLevel(p, k, nWindowFrom, nWindowTo - nWindowFrom, window.data())) {
                        pWindowPiece = nullptr;
                        break;
                    }
                }
                const Peak* q = window.data() + (b - nWindowFrom) * C;
                for (int c = 0; c < C; ++c) {
                    nMax[c] = std::max<int64_t>(nMax[c], q[c].nPeak);
                    nSum[c] += q[c].nMean;
                }
                ++nCount;
            }
        }
        for (int c = 0; c < C && nCount > 0; ++c)
            pOut[size_t(x) * size_t(C) + size_t(c)] = {uint8_t(nMax[c]), uint8_t(nSum[c] / nCount)};
    }
}

std::vector<WaveSummary::PieceInfo> WaveSummary::Pieces() const
{
    std::vector<PieceInfo> out;
    for (const Piece& p : m_pieces)
        out.push_back({p.nStart, p.nFrames});
    return out;
}

bool WaveSummary::PieceBuckets(size_t iPiece, int nLevel, std::vector<Peak>& out) const
{
    if (iPiece >= m_pieces.size() || nLevel < 0 || nLevel >= kLevels)
        return false;
    const Piece& p = m_pieces[iPiece];
    out.resize(size_t(Buckets(p.nFrames, nLevel) * m_nChannels));
    return ReadLevel(p, nLevel, 0, Buckets(p.nFrames, nLevel), out.data());
}

int64_t WaveSummary::CacheBytes() const
{
    std::lock_guard lock(m_cacheMutex);
    struct stat st;
    return m_hCache >= 0 && fstat(m_hCache, &st) == 0 ? int64_t(st.st_size) : 0;
}

int64_t WaveSummary::LiveBytes() const
{
    int64_t n = 0;
    for (const Piece& p : m_pieces)
        for (int k = 0; k < kLevels; ++k)
            n += Buckets(p.nFrames, k) * m_nChannels * int64_t(sizeof(Peak));
    return n;
}

bool WaveSummary::StatKey(Key& key) const
{
    struct stat st;
    if (fstat(m_hFile, &st) != 0)
        return false;
    key.nDev = uint64_t(st.st_dev);
    key.nIno = uint64_t(st.st_ino);
    key.nSize = uint64_t(st.st_size);
    key.nCtimeSec = int64_t(st.st_ctim.tv_sec);
    key.nCtimeNsec = int64_t(st.st_ctim.tv_nsec);
    return true;
}

void WaveSummary::Invalidate()
{
    std::lock_guard lock(m_cacheMutex);
    if (!m_bValidOnDisk || m_hCache < 0)
        return;
    // The header goes first: a summary changed half way must never be taken for the file's.
    CacheHeader hdr{};
    PwriteFully(m_hCache, &hdr, sizeof hdr, 0);
    m_bValidOnDisk = false;
}

bool WaveSummary::OpenCache(const Key& key, bool bTryLoad)
{
    if (m_hCache >= 0)
        return true;
    int h = -1;
    if (!m_strCachePath.empty())
        h = OpenCacheFile(m_strCachePath, O_RDWR | O_CREAT);
    if (h >= 0 && flock(h, LOCK_SH | LOCK_NB) != 0) {
        close(h);
        h = -1;
    }
    {
        std::lock_guard lock(m_cacheMutex);
        m_hCache = h;
    }
    if (h >= 0 && bTryLoad && LoadCache(key))
        return true;
    if (h < 0) {
        // No cache folder: an unnamed file in the temporary folder holds the levels.
        const char* pszTmp = std::getenv("TMPDIR");
        h = open(pszTmp && *pszTmp ? pszTmp : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (h < 0)
            return false;
        std::lock_guard lock(m_cacheMutex);
        m_hCache = h;
    } else if (ftruncate(h, 0) != 0) {
        return false;
    }
    CacheHeader hdr{};
    if (!PwriteFully(m_hCache, &hdr, sizeof hdr, 0))
        return false;
    m_nCacheEnd = kHeaderBytes;
    m_bValidOnDisk = false;
    m_pieces.clear();
    Piece whole;
    whole.nFrames = m_nFrames;
    if (whole.nFrames > 0) {
        Allocate(whole);
        m_pieces.push_back(std::move(whole));
    }
    return true;
}

bool WaveSummary::LoadCache(const Key& key)
{
    struct stat st;
    CacheHeader hdr;
    std::vector<MapEntry> map;
    if (fstat(m_hCache, &st) != 0 || !ReadHeader(m_hCache, hdr) || hdr.nDev != key.nDev
        || hdr.nIno != key.nIno || hdr.nSize != key.nSize || hdr.nCtimeSec != key.nCtimeSec
        || hdr.nCtimeNsec != key.nCtimeNsec || hdr.nDataOffset != m_nDataOffset
        || hdr.nFrames != m_nFrames || hdr.nChannels != uint32_t(m_nChannels)
        || hdr.nBits != CacheBits(m_format) || hdr.nBucketFrames != uint32_t(kBucketFrames)
        || hdr.nLevels != uint32_t(kLevels) || !ReadMap(m_hCache, hdr, st.st_size, map, nullptr))
        return false;
    std::vector<Piece> pieces;
    const int64_t nEntry = int64_t(m_nChannels) * int64_t(sizeof(Peak));
    int64_t nAt = 0, nEnd = kHeaderBytes;
    for (const MapEntry& e : map) {
        if (e.nStart != nAt || e.nFrames <= 0)
            return false;
        Piece p;
        p.nStart = e.nStart;
        p.nFrames = e.nFrames;
        for (int k = 0; k < kLevels; ++k) {
            if (e.nOffset[k] < kHeaderBytes
                || e.nOffset[k] + Buckets(p.nFrames, k) * nEntry > hdr.nMapOffset)
                return false;
            nEnd = std::max(nEnd, e.nOffset[k] + Buckets(p.nFrames, k) * nEntry);
        }
        std::copy_n(e.nOffset, kLevels - 1, p.nOffset);
        p.coarse.resize(size_t(Buckets(p.nFrames, kLevels - 1) * m_nChannels));
        const int64_t nBytes = int64_t(p.coarse.size()) * int64_t(sizeof(Peak));
        if (ReadFully(m_hCache, p.coarse.data(), nBytes, e.nOffset[kLevels - 1]) != nBytes)
            return false;
        nAt += p.nFrames;
        pieces.push_back(std::move(p));
    }
    if (nAt != m_nFrames)
        return false;
    m_pieces = std::move(pieces);
    // New pieces go after everything the old ones use; the map is written again at a save.
    m_nCacheEnd = nEnd;
    m_bValidOnDisk = true;
    // Its modification time is its last use, by which the sweep ages it.
    futimens(m_hCache, nullptr);
    return true;
}

bool WaveSummary::Compact()
{
    // The live levels, piece after piece, into a new file that then takes the cache's name.
    std::string strTemp = m_strCachePath + "." + std::to_string(getpid()) + ".tmp";
    int h = OpenCacheFile(strTemp, O_RDWR | O_CREAT | O_TRUNC);
    if (h < 0)
        return false;
    const int64_t nEntry = int64_t(m_nChannels) * int64_t(sizeof(Peak));
    std::vector<char> buffer(1 << 20);
    std::vector<std::array<int64_t, kLevels>> offsets;
    int64_t nOut = kHeaderBytes;
    bool bOk = PwriteFully(h, buffer.data(), kHeaderBytes, 0);
    for (const Piece& p : m_pieces) {
        std::array<int64_t, kLevels> at{};
        for (int k = 0; k < kLevels && bOk; ++k) {
            const int64_t nBytes = Buckets(p.nFrames, k) * nEntry;
            at[size_t(k)] = nOut;
            if (k == kLevels - 1) {
                bOk = PwriteFully(h, p.coarse.data(), nBytes, nOut);
            } else {
                for (int64_t n = 0; n < nBytes && bOk; n += int64_t(buffer.size())) {
                    const int64_t m = std::min<int64_t>(nBytes - n, int64_t(buffer.size()));
                    bOk = !m_bStop.load(std::memory_order_relaxed)
                          && ReadFully(m_hCache, buffer.data(), m, p.nOffset[k] + n) == m
                          && PwriteFully(h, buffer.data(), m, nOut + n);
                }
            }
            nOut += nBytes;
        }
        offsets.push_back(at);
    }
    if (!bOk || rename(strTemp.c_str(), m_strCachePath.c_str()) != 0) {
        close(h);
        unlink(strTemp.c_str());
        return false;
    }
    flock(h, LOCK_SH | LOCK_NB);
    std::lock_guard lock(m_cacheMutex);
    close(m_hCache);
    m_hCache = h;
    for (size_t i = 0; i < m_pieces.size(); ++i)
        std::copy_n(offsets[i].begin(), kLevels - 1, m_pieces[i].nOffset);
    m_nCacheEnd = nOut;
    m_bValidOnDisk = false;
    return true;
}

bool WaveSummary::SaveCache(const Key& key)
{
    if (m_strCachePath.empty())
        return false; // an unnamed file: nothing to keep
    struct stat st;
    if (fstat(m_hCache, &st) != 0)
        return false;
    // More than twice what the pieces use, and a megabyte more: the live levels are copied into a
    // new file.
    if (st.st_size > 2 * (LiveBytes() + kHeaderBytes) + s_nCompactSlack)
        Compact();
    std::lock_guard lock(m_cacheMutex);
    const int64_t nEntry = int64_t(m_nChannels) * int64_t(sizeof(Peak));
    std::vector<MapEntry> map;
    int64_t nAt = m_nCacheEnd;
    bool bOk = true;
    for (const Piece& p : m_pieces) {
        MapEntry e{};
        e.nStart = p.nStart;
        e.nFrames = p.nFrames;
        std::copy_n(p.nOffset, kLevels - 1, e.nOffset);
        // The coarsest level goes after everything else, with the map.
        e.nOffset[kLevels - 1] = nAt;
        const int64_t nBytes = int64_t(p.coarse.size()) * int64_t(sizeof(Peak));
        bOk = bOk && PwriteFully(m_hCache, p.coarse.data(), nBytes, nAt);
        nAt += nBytes;
        map.push_back(e);
    }
    (void)nEntry;
    CacheHeader hdr{};
    std::memcpy(hdr.szMagic, kMagic, sizeof kMagic);
    hdr.nDev = key.nDev;
    hdr.nIno = key.nIno;
    hdr.nSize = key.nSize;
    hdr.nCtimeSec = key.nCtimeSec;
    hdr.nCtimeNsec = key.nCtimeNsec;
    hdr.nDataOffset = m_nDataOffset;
    hdr.nFrames = m_nFrames;
    hdr.nChannels = uint32_t(m_nChannels);
    hdr.nBits = CacheBits(m_format);
    hdr.nBucketFrames = uint32_t(kBucketFrames);
    hdr.nLevels = uint32_t(kLevels);
    hdr.nMapOffset = nAt;
    hdr.nPieces = uint32_t(map.size());
    hdr.nPathBytes = uint32_t(m_strFilePath.size());
    const int64_t nMapBytes = int64_t(map.size() * sizeof(MapEntry));
    hdr.nMapSum = Crc32c::Extend(Crc32c::Of(map.data(), size_t(nMapBytes)), m_strFilePath.data(),
                                 m_strFilePath.size());
    hdr.nHeaderSum = HeaderSum(hdr);
    bOk = bOk && PwriteFully(m_hCache, map.data(), nMapBytes, nAt)
          && PwriteFully(m_hCache, m_strFilePath.data(), int64_t(m_strFilePath.size()),
                         nAt + nMapBytes)
          && ftruncate(m_hCache, off_t(nAt + nMapBytes + int64_t(m_strFilePath.size()))) == 0
          && fdatasync(m_hCache) == 0 && PwriteFully(m_hCache, &hdr, sizeof hdr, 0);
    m_bValidOnDisk = bOk;
    return bOk;
}

std::string WaveSummary::CachedFilePath(const std::string& strCache)
{
    int h = OpenCacheFile(strCache, O_RDONLY);
    if (h < 0)
        return {};
    std::string strPath;
    struct stat st;
    CacheHeader hdr;
    std::vector<MapEntry> map;
    if (fstat(h, &st) != 0 || !ReadHeader(h, hdr) || !ReadMap(h, hdr, st.st_size, map, &strPath))
        strPath.clear();
    close(h);
    return strPath;
}

void WaveSummary::Run()
{
    Key before;
    const bool bKeyed = StatKey(before);
    const int nFrameBytes = m_format.FrameBytes(m_nChannels);
    const int C = m_nChannels;
    // The work: the coarse buckets of the pending pieces not yet published, one task each, in
    // file order. Each is read in chunks of kChunkBytes and reduced into every level.
    struct Span
    {
        size_t iPiece;
        int64_t nFirst, nCount; // coarse buckets
        int64_t nTaskFrom;      // the number of the span's first task
    };
    std::vector<Span> spans;
    int64_t nTasks = 0;
    for (size_t i = 0; i < m_pieces.size(); ++i) {
        const Piece& p = m_pieces[i];
        if (!p.bPending)
            continue;
        const int64_t nFirst = p.pDone->load() / (kCoarsestFrames / kBucketFrames);
        const int64_t nCount = Buckets(p.nFrames, kLevels - 1) - nFirst;
        if (nCount > 0) {
            spans.push_back({i, nFirst, nCount, nTasks});
            nTasks += nCount;
        }
    }
    posix_fadvise(m_hFile, 0, 0, POSIX_FADV_SEQUENTIAL);
    auto taskAt = [&](int64_t k, Piece*& pPiece, int64_t& nBucket) {
        auto it = std::upper_bound(spans.begin(), spans.end(), k,
                                   [](int64_t n, const Span& s) { return n < s.nTaskFrom; });
        const Span& s = *(it - 1);
        pPiece = &m_pieces[s.iPiece];
        nBucket = s.nFirst + (k - s.nTaskFrom);
    };

    // The threads take tasks in turn and the buckets are published as far as every task before
    // them is done; the window of tasks in hand keeps the reads within a few megabytes of each
    // other for a cold file.
    const int64_t kWindow = 2 * kThreads;
    std::atomic<int64_t> nNext{0};      // the next task to take
    std::atomic<int64_t> nPublished{0}; // tasks [0, nPublished) are published
    std::atomic<bool> bFailed{false};
    std::vector<std::atomic<int64_t>> done(static_cast<size_t>(kWindow));
    for (auto& d : done)
        d.store(-1);
    std::mutex publishing;
    auto publish = [&] {
        std::lock_guard lock(publishing);
        for (int64_t t = nPublished.load(); t < nTasks && done[size_t(t % kWindow)].load() == t;
             t = nPublished.load()) {
            Piece* p = nullptr;
            int64_t j = 0;
            taskAt(t, p, j);
            const int64_t nFine =
                std::min((j + 1) * (kCoarsestFrames / kBucketFrames), Buckets(p->nFrames, 0));
            const int64_t nFrames =
                std::min((j + 1) * kCoarsestFrames, p->nFrames) - j * kCoarsestFrames;
            p->pDone->store(nFine, std::memory_order_release);
            m_nWorkDone.fetch_add(nFrames, std::memory_order_release);
            nPublished.store(t + 1);
        }
    };
    auto work = [&] {
        std::vector<char> buffer(
            static_cast<size_t>(std::max(kChunkBytes, nFrameBytes * kBucketFrames)));
        // The fine buckets of one task and the levels made of them.
        std::vector<Peak> levels(size_t(C) * size_t(4096 + 256 + 16 + 1));
        for (;;) {
            const int64_t k = nNext.fetch_add(1);
            if (k >= nTasks)
                return;
            while (k - nPublished.load() >= kWindow && !m_bStop.load(std::memory_order_relaxed)
                   && !bFailed.load()) {
                publish();
                std::this_thread::yield();
            }
            if (m_bStop.load(std::memory_order_relaxed) || bFailed.load())
                return;
            Piece* p = nullptr;
            int64_t j = 0;
            taskAt(k, p, j);
            if (!ReduceSpan(*p, j, buffer.data(), levels.data())) {
                bFailed.store(true);
                return;
            }
            done[size_t(k % kWindow)].store(k);
            publish();
        }
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < kThreads; ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break; // the others take its tasks
        }
    }
    work();
    for (std::thread& helper : helpers)
        helper.join();
    publish();
    if (nPublished.load() < nTasks || !bKeyed)
        return;
    // A file that changed while it was read (a recording into it) is not cached. Nor is one
    // changed within the last moments: the change time advances in ticks of the kernel's coarse
    // clock, so a further change in the same tick would leave the key as it is. Such a file is
    // saved once it has settled, if it is still as it was read.
    auto ageMs = [&before] {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        return (int64_t(now.tv_sec) - before.nCtimeSec) * 1000
               + (int64_t(now.tv_nsec) - before.nCtimeNsec) / 1000000;
    };
    for (int i = 0; i < 2 * kSettledMs && ageMs() < kSettledMs; ++i) {
        if (m_bStop.load(std::memory_order_relaxed))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Key after;
    if (ageMs() >= kSettledMs && StatKey(after) && std::memcmp(&before, &after, sizeof before) == 0)
        SaveCache(after);
}

bool WaveSummary::ReduceSpan(Piece& p, int64_t j, char* pBuffer, Peak* pLevels)
{
    const int C = m_nChannels;
    const int nFrameBytes = m_format.FrameBytes(C);
    const int64_t nFrom = j * kCoarsestFrames;
    const int64_t nTo = std::min(nFrom + kCoarsestFrames, p.nFrames);
    const int64_t nChunk =
        std::max<int64_t>(1, kChunkBytes / nFrameBytes / kBucketFrames) * kBucketFrames;
    Peak* pFine = pLevels;
    for (int64_t f = nFrom; f < nTo; f += nChunk) {
        const int64_t n = std::min(nChunk, nTo - f);
        const int64_t nBytes = n * nFrameBytes;
        const int64_t nGot =
            ReadFully(m_hFile, pBuffer, nBytes, m_nDataOffset + (p.nStart + f) * nFrameBytes);
        // What could not be read counts as silence, as the waveform view draws it.
        if (nGot < nBytes)
            std::memset(pBuffer + nGot, m_format.ZeroByte(), size_t(nBytes - nGot));
        Reduce(pBuffer, n, C, m_format, pFine + (f - nFrom) / kBucketFrames * C);
    }
    // The levels above, each from the one below.
    const int64_t nEntry = int64_t(C) * int64_t(sizeof(Peak));
    int64_t nCount = (nTo - nFrom + kBucketFrames - 1) / kBucketFrames;
    Peak* pLevel = pFine;
    Peak* pNext = pFine + 4096 * C;
    for (int k = 0; k < kLevels; ++k) {
        const int64_t nPerTask = int64_t(4096) >> (4 * k);
        if (k < kLevels - 1) {
            std::lock_guard lock(m_cacheMutex);
            if (m_hCache < 0
                || !PwriteFully(m_hCache, pLevel, nCount * nEntry,
                                p.nOffset[k] + j * nPerTask * nEntry))
                return false;
        } else {
            std::copy_n(pLevel, C, p.coarse.begin() + j * C);
            break;
        }
        Aggregate(pLevel, nCount, C, pNext);
        pLevel = pNext;
        pNext += (nPerTask / kLevelFactor) * C;
        nCount = (nCount + kLevelFactor - 1) / kLevelFactor;
    }
    return true;
}
