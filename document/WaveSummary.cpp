// SPDX-License-Identifier: MIT
#include "document/WaveSummary.h"

#include "platform/Avx2.h"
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
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {
constexpr int64_t kSettledMs = 50;
constexpr char kMagic[8] = {'Q', 'O', 'R', 'S', 'U', 'M', '1', '\n'};

// The cache file's header, followed by the buckets (2 bytes per channel each), then the summarised
// file's path (nPathBytes of it; none in caches written before it was kept).
struct CacheHeader
{
    char szMagic[8];
    uint64_t nDev, nIno, nSize;
    int64_t nCtimeSec, nCtimeNsec;
    int64_t nDataOffset, nFrames;
    uint32_t nChannels, nBits, nBucketFrames, nPathBytes;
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

bool WriteFully(int hFile, const void* pBuf, size_t nBytes)
{
    const char* p = static_cast<const char*>(pBuf);
    while (nBytes > 0) {
        ssize_t n = write(hFile, p, nBytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        nBytes -= size_t(n);
    }
    return true;
}
} // namespace

WaveSummary::~WaveSummary()
{
    Stop();
}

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

std::string WaveSummary::CachePathFor(int hFile)
{
    FileIdentity id;
    if (hFile < 0 || !FileIdentity::Of(hFile, id))
        return {};
    std::string strDir = StateDir::Path();
    if (strDir.empty())
        return {};
    return strDir + "/" + StateName::For("summary", id.nDev, id.nIno, ".qsum");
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
    m_nBuckets = size_t((m_nFrames + kBucketFrames - 1) / kBucketFrames);
    try {
        m_peaks.assign_zero(m_nBuckets * size_t(nChannels));
    } catch (const std::bad_alloc&) {
        // The file shows without an overview and coarse zooms draw silence.
        Reset();
        return;
    }
    m_strCachePath = strCachePath;
    m_strFilePath = strFilePath.size() <= kMaxPathBytes ? strFilePath : std::string();
    m_bTryCache = !strCachePath.empty();
    m_nWorkFrom = 0;
    m_nWorkTo = int64_t(m_nBuckets);
    Launch();
}

void WaveSummary::Stop()
{
    m_bStop.store(true);
    if (m_worker.joinable())
        m_worker.join();
}

void WaveSummary::Reset()
{
    Stop();
    m_hFile = -1;
    m_nFrames = 0;
    m_nChannels = 0;
    m_nBuckets = 0;
    m_peaks.clear();
    m_nWorkFrom = m_nWorkTo = 0;
    m_nDone.store(0);
    m_bFromCache.store(false);
}

void WaveSummary::Launch()
{
    m_bStop.store(false);
    m_nDone.store(m_nWorkFrom, std::memory_order_release);
    if (m_nWorkFrom >= m_nWorkTo)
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
    // Buckets below the stopping point are published; the rest is the new work.
    m_nWorkFrom = m_nDone.load();
    m_bTryCache = false;
    Launch();
}

void WaveSummary::Replace(int64_t nFirst, int64_t nOldEnd, int64_t nNewEnd, int64_t nDataBytes,
                          int64_t nDataOffset)
{
    if (m_hFile < 0)
        return;
    Stop();
    if (nDataOffset >= 0)
        m_nDataOffset = nDataOffset;
    try {
        ReplaceStopped(nFirst, nOldEnd, nNewEnd, nDataBytes);
    } catch (const std::bad_alloc&) {
        // The edit itself is done; only its summary could not follow. The file shows without an
        // overview rather than with a wrong one.
        Reset();
    }
}

void WaveSummary::ReplaceStopped(int64_t nFirst, int64_t nOldEnd, int64_t nNewEnd,
                                 int64_t nDataBytes)
{
    const int64_t K = kBucketFrames;
    const size_t C = size_t(m_nChannels);
    int64_t nOldFrames = m_nFrames;
    int64_t nNewFrames = nDataBytes / m_format.FrameBytes(m_nChannels);
    nFirst = std::clamp<int64_t>(nFirst, 0, nOldFrames);
    nOldEnd = std::clamp<int64_t>(nOldEnd, nFirst, nOldFrames);
    nNewEnd = std::clamp<int64_t>(nNewEnd, nFirst, nNewFrames);
    int64_t nShift = nNewEnd - nOldEnd;
    auto buckets = [K](int64_t nFrames) { return (nFrames + K - 1) / K; };
    int64_t nOldBuckets = buckets(nOldFrames);
    int64_t nNewBuckets = buckets(nNewFrames);
    bool bWasComplete = IsComplete();
    int64_t nPending = m_nDone.load();

    int64_t nFrom = nFirst / K;
    int64_t nTo = nNewBuckets;
    // A whole-bucket move keeps the tail's buckets: they only change places. A tail that reaches
    // the old end of the file ends at the new end, so its last, partial bucket moves along.
    bool bAligned = nShift % K == 0 && nNewFrames - nNewEnd == nOldFrames - nOldEnd;
    if (bAligned) {
        int64_t nTailOld = buckets(nOldEnd);
        int64_t nTailNew = buckets(nNewEnd);
        int64_t nTail = nOldBuckets - nTailOld;
        if (nNewBuckets > nOldBuckets)
            m_peaks.resize(size_t(nNewBuckets) * C);
        if (nTail > 0)
            std::memmove(m_peaks.data() + size_t(nTailNew) * C,
                         m_peaks.data() + size_t(nTailOld) * C, size_t(nTail) * C * sizeof(Peak));
        nTo = std::min(nTailNew, nNewBuckets);
    }
    m_peaks.resize(size_t(nNewBuckets) * C);
    m_nFrames = nNewFrames;
    m_nBuckets = size_t(nNewBuckets);
    if (!bWasComplete) {
        // Work that was left over continues from where it stopped, to the end.
        nFrom = std::min(nFrom, nPending);
        nTo = nNewBuckets;
    }
    m_nWorkFrom = std::min(nFrom, nNewBuckets);
    m_nWorkTo = std::max(m_nWorkFrom, nTo);
    m_bTryCache = false;
    m_bFromCache.store(false);
    Launch();
}

int WaveSummary::ProgressPerMille() const
{
    int64_t nSpan = m_nWorkTo - m_nWorkFrom;
    if (nSpan <= 0)
        return 1000;
    int64_t nDone = m_nDone.load(std::memory_order_acquire) - m_nWorkFrom;
    return int(std::clamp<int64_t>(nDone * 1000 / nSpan, 0, 1000));
}

WaveSummary::Peak WaveSummary::Span(int64_t i0, int64_t i1, int nChannel) const
{
    Peak r[2];
    SpanAll(i0, i1, r);
    return r[std::clamp(nChannel, 0, 1)];
}

void WaveSummary::SpanAll(int64_t i0, int64_t i1, Peak* pOut) const
{
    i0 = std::max<int64_t>(i0, 0);
    i1 = std::min<int64_t>(i1, int64_t(m_nBuckets));
    const int C = m_nChannels;
    int64_t nMax[2] = {0, 0}, nSum[2] = {0, 0}, nCount = 0;
    // Buckets [nGapFrom, m_nWorkTo) are still to be reduced; the rest is ready.
    int64_t nGapFrom = std::max(m_nDone.load(std::memory_order_acquire), m_nWorkFrom);
    auto add = [&](int64_t a, int64_t b) {
        if (a >= b)
            return;
        const auto* p = reinterpret_cast<const uint8_t*>(m_peaks.data() + size_t(a) * size_t(C));
        if (C == 2)
            SpanKernel2(p, b - a, nMax, nSum);
        else
            SpanKernel1(p, b - a, nMax, nSum);
        nCount += b - a;
    };
    if (nGapFrom >= m_nWorkTo) {
        add(i0, i1);
    } else {
        add(i0, std::min(i1, nGapFrom));
        add(std::max(i0, m_nWorkTo), i1);
    }
    for (int c = 0; c < C; ++c) {
        pOut[c].nPeak = uint8_t(nMax[c]);
        pOut[c].nMean = uint8_t(nCount > 0 ? nSum[c] / nCount : 0);
    }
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

void WaveSummary::Run()
{
    Key before;
    bool bKeyed = StatKey(before);
    if (m_bTryCache && bKeyed && LoadCache(before)) {
        m_bFromCache.store(true, std::memory_order_release);
        m_nDone.store(m_nWorkTo, std::memory_order_release);
        return;
    }
    const int nFrameBytes = m_format.FrameBytes(m_nChannels);
    const int64_t nChunkBuckets = kChunkBytes / nFrameBytes / kBucketFrames;
    int64_t nStartByte = m_nDataOffset + m_nWorkFrom * kBucketFrames * nFrameBytes;
    posix_fadvise(m_hFile, off_t(nStartByte), 0, POSIX_FADV_SEQUENTIAL);

    // The threads take chunks in turn and the buckets are published as far as every chunk before
    // them is done. A copy out of the page cache runs at about the speed of one sequential read,
    // so a warm file needs more than one thread to stay near that speed; the window of chunks in
    // hand keeps the reads within a few megabytes of each other for a cold one.
    constexpr int64_t kWindow = 64; // chunks in hand at most
    const int64_t nChunks = (m_nWorkTo - m_nWorkFrom + nChunkBuckets - 1) / nChunkBuckets;
    std::atomic<int64_t> nNext{0};      // the next chunk to take
    std::atomic<int64_t> nPublished{0}; // chunks [0, nPublished) are published
    std::array<std::atomic<int64_t>, kWindow> done{};
    for (auto& d : done)
        d.store(-1);
    auto publish = [&] {
        // Whoever finds the next chunk done moves the published end on.
        for (int64_t p = nPublished.load(); p < nChunks && done[size_t(p % kWindow)].load() == p;
             p = nPublished.load()) {
            if (!nPublished.compare_exchange_strong(p, p + 1))
                continue;
            // Two publishers may store out of turn: the published end only ever grows.
            int64_t nEnd = std::min(m_nWorkFrom + (p + 1) * nChunkBuckets, m_nWorkTo);
            int64_t nNow = m_nDone.load();
            while (nNow < nEnd && !m_nDone.compare_exchange_weak(nNow, nEnd)) {
            }
        }
    };
    auto work = [&] {
        std::vector<char> buffer(static_cast<size_t>(kChunkBytes));
        for (;;) {
            int64_t k = nNext.fetch_add(1);
            if (k >= nChunks)
                return;
            while (k - nPublished.load() >= kWindow && !m_bStop.load(std::memory_order_relaxed)) {
                publish();
                std::this_thread::yield();
            }
            if (m_bStop.load(std::memory_order_relaxed))
                return;
            int64_t b = m_nWorkFrom + k * nChunkBuckets;
            ReduceChunk(b, std::min(b + nChunkBuckets, m_nWorkTo), buffer.data());
            done[size_t(k % kWindow)].store(k);
            publish();
        }
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < kThreads; ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break; // the others take its chunks
        }
    }
    work();
    for (std::thread& helper : helpers)
        helper.join();
    publish();
    m_nDone.store(std::min(m_nWorkFrom + nPublished.load() * nChunkBuckets, m_nWorkTo),
                  std::memory_order_release);
    int64_t b = m_nDone.load();
    if (b < m_nWorkTo || m_strCachePath.empty() || !bKeyed)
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

void WaveSummary::ReduceChunk(int64_t b0, int64_t b1, char* pBuffer)
{
    const int nFrameBytes = m_format.FrameBytes(m_nChannels);
    int64_t nFrame = b0 * kBucketFrames;
    int64_t nFrames = std::min(b1 * kBucketFrames, m_nFrames) - nFrame;
    if (nFrames <= 0)
        return;
    int64_t nBytes = nFrames * nFrameBytes;
    int64_t nGot = ReadFully(m_hFile, pBuffer, nBytes, m_nDataOffset + nFrame * nFrameBytes);
    // What could not be read counts as silence, as the waveform view draws it.
    if (nGot < nBytes)
        std::memset(pBuffer + nGot, m_format.ZeroByte(), size_t(nBytes - nGot));
    Reduce(pBuffer, nFrames, m_nChannels, m_format,
           m_peaks.data() + size_t(b0) * size_t(m_nChannels));
}

bool WaveSummary::LoadCache(const Key& key)
{
    int h = open(m_strCachePath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (h < 0)
        return false;
    bool bOk = false;
    struct stat st;
    CacheHeader hdr;
    size_t nBytes = m_peaks.size() * sizeof(Peak);
    if (fstat(h, &st) == 0 && S_ISREG(st.st_mode)
        && ReadFully(h, &hdr, sizeof hdr, 0) == int64_t(sizeof hdr)
        && uint64_t(st.st_size) == sizeof hdr + nBytes + hdr.nPathBytes
        && std::memcmp(hdr.szMagic, kMagic, sizeof kMagic) == 0 && hdr.nDev == key.nDev
        && hdr.nIno == key.nIno && hdr.nSize == key.nSize && hdr.nCtimeSec == key.nCtimeSec
        && hdr.nCtimeNsec == key.nCtimeNsec && hdr.nDataOffset == m_nDataOffset
        && hdr.nFrames == m_nFrames && hdr.nChannels == uint32_t(m_nChannels)
        && hdr.nBits == CacheBits(m_format) && hdr.nBucketFrames == uint32_t(kBucketFrames))
        bOk = ReadFully(h, m_peaks.data(), int64_t(nBytes), sizeof hdr) == int64_t(nBytes);
    // Its modification time is its last use, by which the state folder's sweep ages it.
    if (bOk)
        futimens(h, nullptr);
    close(h);
    return bOk;
}

void WaveSummary::SaveCache(const Key& key) const
{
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
    hdr.nPathBytes = uint32_t(m_strFilePath.size());
    // Written beside the cache and renamed over it, so a reader never sees half a file.
    std::string strTemp = m_strCachePath + "." + std::to_string(getpid()) + ".tmp";
    int h = open(strTemp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (h < 0)
        return;
    bool bOk = WriteFully(h, &hdr, sizeof hdr)
               && WriteFully(h, m_peaks.data(), m_peaks.size() * sizeof(Peak))
               && WriteFully(h, m_strFilePath.data(), m_strFilePath.size());
    bOk = close(h) == 0 && bOk;
    if (!bOk || rename(strTemp.c_str(), m_strCachePath.c_str()) != 0)
        unlink(strTemp.c_str());
}

std::string WaveSummary::CachedFilePath(const std::string& strCache)
{
    int h = open(strCache.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (h < 0)
        return {};
    std::string strPath;
    struct stat st;
    CacheHeader hdr;
    if (fstat(h, &st) == 0 && S_ISREG(st.st_mode)
        && ReadFully(h, &hdr, sizeof hdr, 0) == int64_t(sizeof hdr)
        && std::memcmp(hdr.szMagic, kMagic, sizeof kMagic) == 0 && hdr.nPathBytes > 0
        && hdr.nPathBytes <= kMaxPathBytes && uint64_t(st.st_size) >= sizeof hdr + hdr.nPathBytes) {
        strPath.resize(hdr.nPathBytes);
        if (ReadFully(h, strPath.data(), hdr.nPathBytes, st.st_size - hdr.nPathBytes)
            != int64_t(hdr.nPathBytes))
            strPath.clear();
    }
    close(h);
    return strPath;
}
