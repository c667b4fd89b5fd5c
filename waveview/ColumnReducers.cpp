// SPDX-License-Identifier: MIT
#include "waveview/ColumnReducers.h"

#include "platform/Avx2.h"

#include <algorithm>
#include <cstdlib>
#include <type_traits>

namespace {
// One column reduced per channel: the sum of the samples' level terms (level display) or of their
// magnitudes (peak display), and the largest magnitude. Mono data uses channel 0 only.
struct Totals
{
    int nSum[2] = {0, 0};
    int nMax[2] = {0, 0};
};

// The samples of the wider formats, read as SampleFormat::Read16 narrows them to 16 bits.
struct Packed24
{
    uint8_t b[3];
};

int LevelTerm(int16_t s)
{
    return s;
}

int LevelTerm(uint8_t b)
{
    return 128 - int(b);
}

int LevelTerm(const Packed24& s)
{
    return SampleFormat::Pcm24().Read16(&s);
}

int LevelTerm(int32_t s)
{
    return SampleFormat::Pcm32().Read16(&s);
}

int LevelTerm(float s)
{
    return SampleFormat::Float32().Read16(&s);
}

int LevelTerm(double s)
{
    return SampleFormat::Float64().Read16(&s);
}

template <class T> int Magnitude(const T& s)
{
    return std::abs(LevelTerm(s));
}

template <class T>
constexpr bool kWide = !std::is_same_v<T, int16_t> && !std::is_same_v<T, uint8_t>;

template <class T> SampleFormat FormatOf()
{
    if constexpr (std::is_same_v<T, Packed24>)
        return SampleFormat::Pcm24();
    else if constexpr (std::is_same_v<T, int32_t>)
        return SampleFormat::Pcm32();
    else if constexpr (std::is_same_v<T, float>)
        return SampleFormat::Float32();
    else
        return SampleFormat::Float64();
}

// add(samples, count) over samples nFrom .. nSamples - 1 of a wider format narrowed to 16 bits a
// few at a time (whole frames each time).
template <class T, class Add> void AddNarrowed(const T* p, int nFrom, int nSamples, Add add)
{
    constexpr int kStep = 64;
    int16_t narrow[kStep];
    for (int j = nFrom; j < nSamples; j += kStep) {
        const int n = std::min(kStep, nSamples - j);
        FormatOf<T>().Read16(p + j, size_t(n), narrow, false);
        add(narrow, n);
    }
}

// Adds samples nFrom .. nSamples - 1 of a column of C-channel frames; nFrom is a whole frame.
template <int C, class T> void AddLevels(const T* p, int nFrom, int nSamples, Totals& t)
{
    if constexpr (kWide<T>) {
        AddNarrowed(p, nFrom, nSamples, [&](const int16_t* s, int n) { AddLevels<C>(s, 0, n, t); });
    } else {
        for (int j = nFrom; j < nSamples; j += C)
            for (int c = 0; c < C; ++c)
                t.nSum[c] += LevelTerm(p[j + c]);
    }
}

template <int C, class T> void AddMagnitudes(const T* p, int nFrom, int nSamples, Totals& t)
{
    if constexpr (kWide<T>) {
        AddNarrowed(p, nFrom, nSamples,
                    [&](const int16_t* s, int n) { AddMagnitudes<C>(s, 0, n, t); });
    } else {
        for (int j = nFrom; j < nSamples; j += C)
            for (int c = 0; c < C; ++c) {
                int m = Magnitude(p[j + c]);
                t.nSum[c] += m;
                t.nMax[c] = std::max(t.nMax[c], m);
            }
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
using Avx2::Max16;
using Avx2::Max32;
using Avx2::Sum32;
using Avx2::Sum64;

// The AVX2 reducers take a column's whole 32-byte vectors, keeping the even- and odd-numbered
// samples apart (the two channels of stereo data), and leave the remaining samples to the
// portable code.
QORIN_AVX2 inline __m256i Load(const void* p)
{
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}

// Sixteen samples on the 16-bit scale: as they are, or narrowed in the registers (platform/Avx2.h);
// either way every sample keeps the parity of its place, which is what keeps the channels apart.
QORIN_AVX2 inline __m256i Load16(const int16_t* p)
{
    return Load(p);
}

QORIN_AVX2 inline __m256i Load16(const Packed24* p)
{
    return Avx2::Narrow16From24(reinterpret_cast<const uint8_t*>(p));
}

QORIN_AVX2 inline __m256i Load16(const int32_t* p)
{
    return Avx2::Narrow16From32(p);
}

QORIN_AVX2 inline __m256i Load16(const float* p)
{
    return Avx2::Narrow16From(p);
}

QORIN_AVX2 inline __m256i Load16(const double* p)
{
    return Avx2::Narrow16From(p);
}

// Samples a step of sixteen must have before it: the 24-bit load reads 52 bytes.
template <class T> constexpr int kReach = std::is_same_v<T, Packed24> ? 18 : 16;

// Each returns the samples it took, a multiple of 16 or 32, so the rest starts on a whole frame.
template <class T> QORIN_AVX2 inline int VectorLevels(const T* p, int nSamples, Totals& t)
{
    const __m256i wEven = _mm256_set1_epi32(1), wOdd = _mm256_set1_epi32(1 << 16);
    __m256i even = _mm256_setzero_si256(), odd = even;
    int j = 0;
    for (; j + kReach<T> <= nSamples; j += 16) {
        __m256i x = Load16(p + j);
        even = _mm256_add_epi32(even, _mm256_madd_epi16(x, wEven));
        odd = _mm256_add_epi32(odd, _mm256_madd_epi16(x, wOdd));
    }
    t.nSum[0] = Sum32(even);
    t.nSum[1] = Sum32(odd);
    return j;
}

template <class T> QORIN_AVX2 inline int VectorMagnitudes(const T* p, int nSamples, Totals& t)
{
    const __m256i low = _mm256_set1_epi32(0xFFFF);
    __m256i even = _mm256_setzero_si256(), odd = even, top = even;
    int j = 0;
    for (; j + kReach<T> <= nSamples; j += 16) {
        // The magnitude of -32768 comes out as 0x8000, which the unsigned steps read as 32768.
        __m256i a = _mm256_abs_epi16(Load16(p + j));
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

namespace {
// Column values on the common scale from a level term or its mean (LevelTerm) and from a
// magnitude or its mean: a positive amplitude gives a negative level.
// (Every format but 8 bits is on the 16-bit scale by then.)
template <class T> int LevelValue(int nMean, const T*)
{
    return -(nMean / 2);
}

int LevelValue(int nMean, const uint8_t*)
{
    return nMean * 128;
}

template <class T> int MagnitudeValue(int nMean, const T*)
{
    return nMean / 2;
}

int MagnitudeValue(int nMean, const uint8_t*)
{
    return nMean * 128;
}

// A wider format's columns of a few hundred samples or more go to its own kernels, which narrow in
// their registers; shorter ones (where a column's last samples would cost as much as its vectors)
// and zooms in are narrowed a group of whole columns at a time into a buffer that stays in the
// processor's cache, then reduced as 16-bit frames: reduce(samples, frames, first column).
bool ShortColumns(int nChannels, int z)
{
    return -z * nChannels < 256;
}

template <class T, class Fn>
void Narrowed(const T* p, int nChannels, int nCount, int z, Fn&& reduce)
{
    constexpr int kSamples = 8192;
    const int nColumnFrames = z >= 1 ? 1 : -z;
    const int nStep = std::max(1, kSamples / (nColumnFrames * nChannels)) * nColumnFrames;
    int16_t narrow[kSamples];
    for (int f = 0; f < nCount; f += nStep) {
        const int nFrames = std::min(nStep, nCount - f);
        FormatOf<T>().Read16(p + size_t(f) * size_t(nChannels), size_t(nFrames) * size_t(nChannels),
                             narrow, g_bVectorReducers);
        reduce(narrow, nFrames, z >= 1 ? f * z : f / nColumnFrames);
    }
}

int16_t* At(int16_t* p, int nColumn)
{
    return p ? p + nColumn : nullptr;
}

template <class T>
void Levels(const T* p, int nChannels, int nCount, int16_t* pLevel1, int16_t* pLevel2, int z)
{
    if constexpr (kWide<T>) {
        if (z >= 1 || ShortColumns(nChannels, z))
            return Narrowed(p, nChannels, nCount, z, [&](const int16_t* s, int n, int x) {
                Levels(s, nChannels, n, At(pLevel1, x), At(pLevel2, x), z);
            });
    }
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
    if constexpr (kWide<T>) {
        if (ShortColumns(nChannels, z))
            return Narrowed(p, nChannels, nCount, z, [&](const int16_t* s, int n, int x) {
                Peaks(s, nChannels, n, At(pLevel1, x), At(pPeak1, x), At(pLevel2, x), At(pPeak2, x),
                      z);
            });
    }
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

namespace ColumnReducers {
bool HasVector()
{
    return g_bHasAvx2;
}

void SetVector(bool bOn)
{
    g_bVectorReducers = bOn && g_bHasAvx2;
}

void LevelColumns16(const int16_t* s, int nChannels, int nCount, int16_t* pLevel1, int16_t* pLevel2,
                    int z)
{
    Levels(s, nChannels, nCount, pLevel1, pLevel2, z);
}

void LevelColumns8(const uint8_t* b, int nChannels, int nCount, int16_t* pLevel1, int16_t* pLevel2,
                   int z)
{
    Levels(b, nChannels, nCount, pLevel1, pLevel2, z);
}

void PeakColumns16(const int16_t* s, int nChannels, int nCount, int16_t* pLevel1, int16_t* pPeak1,
                   int16_t* pLevel2, int16_t* pPeak2, int z)
{
    Peaks(s, nChannels, nCount, pLevel1, pPeak1, pLevel2, pPeak2, z);
}

void PeakColumns8(const uint8_t* b, int nChannels, int nCount, int16_t* pLevel1, int16_t* pPeak1,
                  int16_t* pLevel2, int16_t* pPeak2, int z)
{
    Peaks(b, nChannels, nCount, pLevel1, pPeak1, pLevel2, pPeak2, z);
}

namespace {
// fn(samples) with the frames as the type the format's reducers take.
template <class Fn> void AsSamples(SampleFormat format, const void* p, Fn&& fn)
{
    switch (format.Draw()) {
    case SampleFormat::DrawForm::Offset8:
        return fn(static_cast<const uint8_t*>(p));
    case SampleFormat::DrawForm::Signed16:
        return fn(static_cast<const int16_t*>(p));
    case SampleFormat::DrawForm::Packed24:
        return fn(static_cast<const Packed24*>(p));
    case SampleFormat::DrawForm::Signed32:
        return fn(static_cast<const int32_t*>(p));
    case SampleFormat::DrawForm::Float32:
        return fn(static_cast<const float*>(p));
    case SampleFormat::DrawForm::Float64:
        return fn(static_cast<const double*>(p));
    }
}
} // namespace

void LevelColumns(SampleFormat format, const void* p, int nChannels, int nCount, int16_t* pLevel1,
                  int16_t* pLevel2, int z)
{
    AsSamples(format, p, [&](const auto* s) { Levels(s, nChannels, nCount, pLevel1, pLevel2, z); });
}

void PeakColumns(SampleFormat format, const void* p, int nChannels, int nCount, int16_t* pLevel1,
                 int16_t* pPeak1, int16_t* pLevel2, int16_t* pPeak2, int z)
{
    AsSamples(format, p, [&](const auto* s) {
        Peaks(s, nChannels, nCount, pLevel1, pPeak1, pLevel2, pPeak2, z);
    });
}
} // namespace ColumnReducers
