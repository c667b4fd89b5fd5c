// SPDX-License-Identifier: MIT
#include "platform/SampleFormat.h"

#include "platform/Avx2.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
using Id = SampleFormat::Id;
using DrawForm = SampleFormat::DrawForm;

// A codec per format: what the header says of it, its byte layout and its playback limits. The
// integer codecs read and write codes, the sample as a signed integer of kBits bits; the float
// codecs values.
template <Id I, int Bits, int Bytes, DrawForm D> struct IntCodec
{
    static constexpr Id kId = I;
    static constexpr int kTag = 1, kBits = Bits, kBytes = Bytes;
    static constexpr bool kFloat = false;
    static constexpr DrawForm kDraw = D;
    static constexpr uint8_t kZeroByte = 0;
    // Playback keeps the range symmetric: -(2^(b-1) - 1), not -2^(b-1).
    static constexpr int32_t kPlayCentre = 0;
    static constexpr int32_t kPlayHigh = int32_t((int64_t(1) << (Bits - 1)) - 1);
    static constexpr int32_t kPlayLow = -kPlayHigh;

    static int32_t Code(const uint8_t* p)
    {
        uint32_t u = 0;
        for (int i = 0; i < Bytes; ++i)
            u |= uint32_t(p[i]) << (8 * i);
        // Sign extension of the top byte.
        return int32_t(u << (32 - Bits)) >> (32 - Bits);
    }
    static void Put(uint8_t* p, int32_t c)
    {
        for (int i = 0; i < Bytes; ++i)
            p[i] = uint8_t(uint32_t(c) >> (8 * i));
    }
};

using Pcm16Codec = IntCodec<Id::Pcm16, 16, 2, DrawForm::Signed16>;
using Pcm24Codec = IntCodec<Id::Pcm24, 24, 3, DrawForm::Packed24>;
using Pcm32Codec = IntCodec<Id::Pcm32, 32, 4, DrawForm::Signed32>;

struct Pcm8Codec
{
    static constexpr Id kId = Id::Pcm8;
    static constexpr int kTag = 1, kBits = 8, kBytes = 1;
    static constexpr bool kFloat = false;
    static constexpr uint8_t kZeroByte = 0x80;
    static constexpr DrawForm kDraw = DrawForm::Offset8;
    // Playback keeps 8-bit sound around the byte 127 and within the bytes 0 .. 255.
    static constexpr int32_t kPlayCentre = -1, kPlayLow = -128, kPlayHigh = 127;

    static int32_t Code(const uint8_t* p) { return int32_t(p[0]) - 128; }
    static void Put(uint8_t* p, int32_t c) { p[0] = uint8_t(c + 128); }
};

template <Id I, class T, DrawForm D> struct FloatCodec
{
    static constexpr Id kId = I;
    static constexpr int kTag = 3, kBits = int(8 * sizeof(T)), kBytes = int(sizeof(T));
    static constexpr bool kFloat = true;
    static constexpr uint8_t kZeroByte = 0;
    static constexpr DrawForm kDraw = D;

    static double Get(const uint8_t* p)
    {
        T v;
        std::memcpy(&v, p, sizeof v);
        return double(v);
    }
    static void Set(uint8_t* p, double x)
    {
        // Rounded to nearest: past the midpoint above the largest float, infinity (a cast of a
        // value out of range has no defined result).
        if constexpr (sizeof(T) < sizeof(double)) {
            if (std::abs(x) >= 0x1.ffffffp127 && std::isfinite(x))
                x = std::copysign(HUGE_VAL, x);
        }
        T v = T(x);
        std::memcpy(p, &v, sizeof v);
    }
};

using Float32Codec = FloatCodec<Id::Float32, float, DrawForm::Float32>;
using Float64Codec = FloatCodec<Id::Float64, double, DrawForm::Float64>;

// The codes of an integer codec on the wide scale.
template <class C> constexpr double kScale = double(int64_t(1) << (C::kBits - 1));

template <class C> double ReadWide(const uint8_t* p)
{
    if constexpr (C::kFloat)
        return C::Get(p);
    else
        return C::Code(p) * (1.0 / kScale<C>);
}

// An integer sample from a value on its own grid or between codes: the largest code at or below
// x, limited to the range. A float sample: x as the float holds it.
template <class C> void WriteFloor(uint8_t* p, double x)
{
    if constexpr (C::kFloat) {
        C::Set(p, x);
    } else {
        if (x != x) {
            C::Put(p, 0);
            return;
        }
        // Limited first, so the cast below always has a value it can hold; the limits are whole
        // codes, so that the floor of the limited value is the limited floor.
        double v = std::clamp(x * kScale<C>, -kScale<C>, kScale<C> - 1);
        auto c = int64_t(v); // toward zero
        C::Put(p, int32_t(c - (double(c) > v)));
    }
}

// An integer sample from a float's value: x x 2^(bits - 1) rounded to nearest, ties away from
// zero, limited to the range (a rounded value outside it counts in nClipped); NaN is the zero
// line.
template <class C> void WriteRound(uint8_t* p, double x, int64_t& nClipped)
{
    if constexpr (C::kFloat) {
        C::Set(p, x);
    } else {
        if (x != x) {
            C::Put(p, 0);
            return;
        }
        double r = std::round(x * kScale<C>);
        if (r > kScale<C> - 1 || r < -kScale<C>) {
            r = std::clamp(r, -kScale<C>, kScale<C> - 1);
            ++nClipped;
        }
        C::Put(p, int32_t(r));
    }
}

// The rule of the pair: a float source rounds, an integer one floors (which is exact for a
// widening and the arithmetic shift for a narrowing).
template <class S, class D> void WriteFrom(uint8_t* p, double x, int64_t& nClipped)
{
    if constexpr (S::kFloat)
        WriteRound<D>(p, x, nClipped);
    else
        WriteFloor<D>(p, x);
}

template <class C> int ReadOn16(const uint8_t* p)
{
    if constexpr (C::kFloat) {
        double v = C::Get(p);
        if (v != v)
            return 0;
        return int(std::round(std::clamp(v * 32768.0, -32768.0, 32767.0)));
    } else if constexpr (C::kBits <= 16) {
        return C::Code(p) * (1 << (16 - C::kBits));
    } else {
        return C::Code(p) >> (C::kBits - 16);
    }
}

template <class C> void ReadOn16(const uint8_t* p, size_t n, int16_t* pOut)
{
    for (size_t i = 0; i < n; ++i, p += C::kBytes)
        pOut[i] = int16_t(ReadOn16<C>(p));
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The narrowing to 16 bits sixteen samples at a time (platform/Avx2.h); it returns the samples it
// took, the rest being the portable code's. The loads never reach past the n samples.
template <class C> QORIN_AVX2 inline __m256i Load16(const uint8_t* q)
{
    if constexpr (C::kId == Id::Pcm24)
        return Avx2::Narrow16From24(q);
    else if constexpr (C::kId == Id::Pcm32)
        return Avx2::Narrow16From32(reinterpret_cast<const int32_t*>(q));
    else if constexpr (C::kId == Id::Float32)
        return Avx2::Narrow16From(reinterpret_cast<const float*>(q));
    else
        return Avx2::Narrow16From(reinterpret_cast<const double*>(q));
}

template <class C> QORIN_AVX2 size_t Narrow(const uint8_t* p, size_t n, int16_t* pOut)
{
    constexpr size_t kReach = C::kId == Id::Pcm24 ? 18 : 16; // 24 bits: 52 bytes a step
    size_t j = 0;
    for (; j + kReach <= n; j += 16)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pOut + j),
                            Avx2::Ordered16(Load16<C>(p + j * C::kBytes)));
    return j;
}

bool CpuHasAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

const bool g_bHasAvx2 = CpuHasAvx2();

template <class C> size_t VectorOn16(const uint8_t* p, size_t n, int16_t* pOut)
{
    if constexpr (C::kId == Id::Pcm8 || C::kId == Id::Pcm16)
        return 0;
    else
        return g_bHasAvx2 ? Narrow<C>(p, n, pOut) : 0;
}
#else
template <class C> size_t VectorOn16(const uint8_t*, size_t, int16_t*)
{
    return 0;
}
#endif

template <class... Cs> struct CodecList
{
    // fn(codec) for the codec of id; none for Id::None.
    template <class R, class Fn> static R Visit(Id id, R none, Fn&& fn)
    {
        R r = none;
        ((id == Cs::kId ? (r = fn(Cs{}), true) : false) || ...);
        return r;
    }
    static Id WithTagAndBits(int nTag, int nBits)
    {
        Id id = Id::None;
        ((nTag == Cs::kTag && nBits == Cs::kBits ? (id = Cs::kId, true) : false) || ...);
        return id;
    }
    static constexpr SampleFormat kAll[] = {SampleFormat(Cs::kId)...};
};
using Codecs = CodecList<Pcm8Codec, Pcm16Codec, Pcm24Codec, Pcm32Codec, Float32Codec, Float64Codec>;

// nFrames frames of SC channels of S into frames of DC channels of D.
template <class S, class D, int SC, int DC>
void ConvertKernel(const uint8_t* pSrc, uint8_t* pDst, size_t nFrames, int64_t& nClipped)
{
    for (size_t f = 0; f < nFrames; ++f, pSrc += SC * S::kBytes, pDst += DC * D::kBytes) {
        if constexpr (SC == DC) {
            for (int c = 0; c < SC; ++c)
                WriteFrom<S, D>(pDst + c * D::kBytes, ReadWide<S>(pSrc + c * S::kBytes), nClipped);
        } else if constexpr (SC == 1) {
            double x = ReadWide<S>(pSrc);
            WriteFrom<S, D>(pDst, x, nClipped);
            WriteFrom<S, D>(pDst + D::kBytes, x, nClipped);
        } else if constexpr (!S::kFloat && !D::kFloat) {
            // A stereo pair of integers is averaged on the grid of the wider format:
            // (l + r) x 2^(w - 1) / 2 there, truncated toward zero.
            constexpr int kWide = std::max(S::kBits, D::kBits);
            constexpr double kHalfSum = double(int64_t(1) << (kWide - 2));
            constexpr double kToWide = 1.0 / double(int64_t(1) << (kWide - 1));
            double sum = ReadWide<S>(pSrc) + ReadWide<S>(pSrc + S::kBytes);
            WriteFloor<D>(pDst, double(int64_t(sum * kHalfSum)) * kToWide);
        } else {
            double mean = 0.5 * ReadWide<S>(pSrc) + 0.5 * ReadWide<S>(pSrc + S::kBytes);
            WriteFrom<S, D>(pDst, mean, nClipped);
        }
    }
}

template <class S, class D>
void Convert(const uint8_t* pSrc, int nSrcChannels, uint8_t* pDst, int nDstChannels, size_t n,
             int64_t& nClipped)
{
    if (nSrcChannels == nDstChannels)
        nSrcChannels == 1 ? ConvertKernel<S, D, 1, 1>(pSrc, pDst, n, nClipped)
                          : ConvertKernel<S, D, 2, 2>(pSrc, pDst, n, nClipped);
    else
        nSrcChannels == 1 ? ConvertKernel<S, D, 1, 2>(pSrc, pDst, n, nClipped)
                          : ConvertKernel<S, D, 2, 1>(pSrc, pDst, n, nClipped);
}
} // namespace

SampleFormat SampleFormat::FromBits(int nBits)
{
    return SampleFormat(Codecs::WithTagAndBits(1, nBits));
}

SampleFormat SampleFormat::FromWave(int nFormatTag, int nBits)
{
    return SampleFormat(Codecs::WithTagAndBits(nFormatTag, nBits));
}

SampleFormat SampleFormat::FromName(const std::string& strName)
{
    for (SampleFormat f : Codecs::kAll) {
        if (strName == f.Name())
            return f;
    }
    return SampleFormat();
}

const SampleFormat* SampleFormat::All(size_t* pCount)
{
    *pCount = std::size(Codecs::kAll);
    return Codecs::kAll;
}

int SampleFormat::Tag() const
{
    return Codecs::Visit(m_id, 0, [](auto c) { return decltype(c)::kTag; });
}

int SampleFormat::Bits() const
{
    return Codecs::Visit(m_id, 0, [](auto c) { return decltype(c)::kBits; });
}

int SampleFormat::Bytes() const
{
    return Codecs::Visit(m_id, 0, [](auto c) { return decltype(c)::kBytes; });
}

const char* SampleFormat::Name() const
{
    switch (m_id) {
    case Id::Pcm8:
        return "pcm8";
    case Id::Pcm16:
        return "pcm16";
    case Id::Pcm24:
        return "pcm24";
    case Id::Pcm32:
        return "pcm32";
    case Id::Float32:
        return "float32";
    case Id::Float64:
        return "float64";
    case Id::None:
        break;
    }
    return "";
}

SampleFormat::DrawForm SampleFormat::Draw() const
{
    return Codecs::Visit(m_id, DrawForm::Signed16, [](auto c) { return decltype(c)::kDraw; });
}

uint8_t SampleFormat::ZeroByte() const
{
    return Codecs::Visit(m_id, uint8_t(0), [](auto c) { return decltype(c)::kZeroByte; });
}

void SampleFormat::FillZero(void* pSamples, size_t nSamples) const
{
    std::memset(pSamples, ZeroByte(), nSamples * size_t(Bytes()));
}

double SampleFormat::Read(const void* pSample) const
{
    const auto* p = static_cast<const uint8_t*>(pSample);
    return Codecs::Visit(m_id, 0.0, [p](auto c) { return ReadWide<decltype(c)>(p); });
}

void SampleFormat::Write(void* pSample, double x) const
{
    auto* p = static_cast<uint8_t*>(pSample);
    Codecs::Visit(m_id, false, [p, x](auto c) {
        WriteFloor<decltype(c)>(p, x);
        return true;
    });
}

void SampleFormat::ReadFloats(const void* pSamples, float* pOut, size_t nSamples) const
{
    const auto* p = static_cast<const uint8_t*>(pSamples);
    Codecs::Visit(m_id, false, [&](auto c) {
        using C = decltype(c);
        for (size_t i = 0; i < nSamples; ++i)
            pOut[i] = static_cast<float>(ReadWide<C>(p + i * C::kBytes));
        return true;
    });
}

void SampleFormat::WriteFloats(const float* pIn, void* pSamples, size_t nSamples,
                               int64_t* pClipped) const
{
    auto* p = static_cast<uint8_t*>(pSamples);
    int64_t nClipped = 0;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    // Into 16 bits the narrowing of float32 samples gives the same codes (stored in the host's
    // order, little-endian here); the values it limits are those whose rounding leaves the range.
    if (m_id == Id::Pcm16 && g_bHasAvx2) {
        const size_t nDone = Narrow<Float32Codec>(reinterpret_cast<const uint8_t*>(pIn), nSamples,
                                                  reinterpret_cast<int16_t*>(p));
        for (size_t i = 0; i < nDone; ++i) {
            const float v = pIn[i] * 32768.0f;
            nClipped += (v >= 32767.5f) | (v <= -32768.5f);
        }
        pIn += nDone;
        p += 2 * nDone;
        nSamples -= nDone;
    }
#endif
    Codecs::Visit(m_id, false, [&](auto c) {
        using C = decltype(c);
        for (size_t i = 0; i < nSamples; ++i)
            WriteRound<C>(p + i * C::kBytes, pIn[i], nClipped);
        return true;
    });
    if (pClipped)
        *pClipped += nClipped;
}

int SampleFormat::Read16(const void* pSample) const
{
    const auto* p = static_cast<const uint8_t*>(pSample);
    return Codecs::Visit(m_id, 0, [p](auto c) { return ReadOn16<decltype(c)>(p); });
}

void SampleFormat::Read16(const void* pSamples, size_t nSamples, int16_t* pOut, bool bVector) const
{
    const auto* p = static_cast<const uint8_t*>(pSamples);
    Codecs::Visit(m_id, false, [&](auto c) {
        using C = decltype(c);
        size_t j = bVector ? VectorOn16<C>(p, nSamples, pOut) : 0;
        ReadOn16<C>(p + j * C::kBytes, nSamples - j, pOut + j);
        return true;
    });
}

uint8_t SampleFormat::PlaybackSilenceByte() const
{
    return Codecs::Visit(m_id, uint8_t(0), [](auto c) {
        using C = decltype(c);
        if constexpr (C::kFloat) {
            return uint8_t(0);
        } else {
            uint8_t b[C::kBytes];
            C::Put(b, C::kPlayCentre);
            return b[0];
        }
    });
}

void SampleFormat::ScaleVolume(void* pSamples, size_t nSamples, int nPercent) const
{
    auto* p = static_cast<uint8_t*>(pSamples);
    Codecs::Visit(m_id, false, [p, nSamples, nPercent](auto c) {
        using C = decltype(c);
        for (size_t i = 0; i < nSamples; ++i) {
            uint8_t* q = p + i * C::kBytes;
            if constexpr (C::kFloat) {
                double x = C::Get(q) * nPercent / 100;
                C::Set(q, x != x ? 0.0 : std::clamp(x, -1.0, 1.0));
            } else {
                int64_t d = (int64_t(C::Code(q)) - C::kPlayCentre) * nPercent / 100;
                C::Put(q,
                       int32_t(std::clamp<int64_t>(C::kPlayCentre + d, C::kPlayLow, C::kPlayHigh)));
            }
        }
        return true;
    });
}

bool SampleFormat::IsFullScale(const void* pSample) const
{
    const auto* p = static_cast<const uint8_t*>(pSample);
    return Codecs::Visit(m_id, false, [p](auto c) {
        using C = decltype(c);
        if constexpr (C::kFloat) {
            return std::abs(C::Get(p)) >= 1.0;
        } else {
            int32_t v = C::Code(p);
            return v <= C::kPlayLow || v >= C::kPlayHigh;
        }
    });
}

bool CanConvert(SampleFormat src, int nSrcChannels, SampleFormat dst, int nDstChannels)
{
    auto oneOrTwo = [](int n) { return n == 1 || n == 2; };
    return src.IsKnown() && dst.IsKnown() && oneOrTwo(nSrcChannels) && oneOrTwo(nDstChannels);
}

bool ConvertFrames(const void* pSrc, SampleFormat src, int nSrcChannels, void* pDst,
                   SampleFormat dst, int nDstChannels, size_t nFrames, int64_t* pClipped)
{
    if (!CanConvert(src, nSrcChannels, dst, nDstChannels))
        return false;
    const auto* s = static_cast<const uint8_t*>(pSrc);
    auto* d = static_cast<uint8_t*>(pDst);
    if (src == dst && nSrcChannels == nDstChannels) {
        if (s != d)
            std::memmove(d, s, nFrames * size_t(src.FrameBytes(nSrcChannels)));
        return true;
    }
    int64_t nClipped = 0;
    bool bDone = Codecs::Visit(src.GetId(), false, [&](auto sc) {
        return Codecs::Visit(dst.GetId(), false, [&](auto dc) {
            Convert<decltype(sc), decltype(dc)>(s, nSrcChannels, d, nDstChannels, nFrames,
                                                nClipped);
            return true;
        });
    });
    if (pClipped)
        *pClipped += nClipped;
    return bDone;
}
