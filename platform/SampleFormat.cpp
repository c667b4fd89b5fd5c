// SPDX-License-Identifier: MIT
#include "platform/SampleFormat.h"

#include "platform/Avx2.h"

#include <algorithm>
#include <cstring>

namespace {
using Id = SampleFormat::Id;
using DrawForm = SampleFormat::DrawForm;

// A codec per format: what the header says of it, its byte layout and its playback limits. The
// integer codecs read and write codes, the sample as a signed integer of kBits bits.
struct Pcm8Codec
{
    static constexpr Id kId = Id::Pcm8;
    static constexpr int kBits = 8, kBytes = 1;
    static constexpr const char* kName = "pcm8";
    static constexpr uint8_t kZeroByte = 0x80;
    static constexpr DrawForm kDraw = DrawForm::Offset8;
    // Playback keeps 8-bit sound around the byte 127 and within the bytes 0 .. 255.
    static constexpr int32_t kPlayCentre = -1, kPlayLow = -128, kPlayHigh = 127;

    static int32_t Code(const uint8_t* p) { return int32_t(p[0]) - 128; }
    static void Put(uint8_t* p, int32_t c) { p[0] = uint8_t(c + 128); }
};

struct Pcm16Codec
{
    static constexpr Id kId = Id::Pcm16;
    static constexpr int kBits = 16, kBytes = 2;
    static constexpr const char* kName = "pcm16";
    static constexpr uint8_t kZeroByte = 0;
    static constexpr DrawForm kDraw = DrawForm::Signed16;
    // -32767, not -32768: the volume keeps the 16-bit range symmetric.
    static constexpr int32_t kPlayCentre = 0, kPlayLow = -32767, kPlayHigh = 32767;

    static int32_t Code(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }
    static void Put(uint8_t* p, int32_t c)
    {
        p[0] = uint8_t(c);
        p[1] = uint8_t(c >> 8);
    }
};

// The codes of an integer codec on the wide scale.
template <class C> constexpr double kScale = double(int64_t(1) << (C::kBits - 1));

template <class C> double ReadWide(const uint8_t* p)
{
    return C::Code(p) * (1.0 / kScale<C>);
}

template <class C> void WriteWide(uint8_t* p, double x)
{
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

template <class C> int ReadOn16(const uint8_t* p)
{
    if constexpr (C::kBits <= 16)
        return C::Code(p) * (1 << (16 - C::kBits));
    else
        return C::Code(p) >> (C::kBits - 16);
}

template <class... Cs> struct CodecList
{
    // fn(codec) for the codec of id; none for Id::None.
    template <class R, class Fn> static R Visit(Id id, R none, Fn&& fn)
    {
        R r = none;
        ((id == Cs::kId ? (r = fn(Cs{}), true) : false) || ...);
        return r;
    }
    static Id WithBits(int nBits)
    {
        Id id = Id::None;
        ((nBits == Cs::kBits ? (id = Cs::kId, true) : false) || ...);
        return id;
    }
};
using Codecs = CodecList<Pcm8Codec, Pcm16Codec>;

// nFrames frames of SC channels of S into frames of DC channels of D.
template <class S, class D, int SC, int DC>
void ConvertKernel(const uint8_t* pSrc, uint8_t* pDst, size_t nFrames)
{
    // A stereo pair is averaged on the grid of the wider format: (l + r) x 2^(w - 1) / 2 there.
    constexpr int kWide = std::max(S::kBits, D::kBits);
    constexpr double kHalfSum = double(int64_t(1) << (kWide - 2));
    constexpr double kToWide = 1.0 / double(int64_t(1) << (kWide - 1));
    for (size_t f = 0; f < nFrames; ++f, pSrc += SC * S::kBytes, pDst += DC * D::kBytes) {
        if constexpr (SC == DC) {
            for (int c = 0; c < SC; ++c)
                WriteWide<D>(pDst + c * D::kBytes, ReadWide<S>(pSrc + c * S::kBytes));
        } else if constexpr (SC == 1) {
            double x = ReadWide<S>(pSrc);
            WriteWide<D>(pDst, x);
            WriteWide<D>(pDst + D::kBytes, x);
        } else {
            double sum = ReadWide<S>(pSrc) + ReadWide<S>(pSrc + S::kBytes);
            WriteWide<D>(pDst, double(int64_t(sum * kHalfSum)) * kToWide);
        }
    }
}

template <class S, class D>
void Convert(const uint8_t* pSrc, int nSrcChannels, uint8_t* pDst, int nDstChannels, size_t n)
{
    if (nSrcChannels == nDstChannels)
        nSrcChannels == 1 ? ConvertKernel<S, D, 1, 1>(pSrc, pDst, n)
                          : ConvertKernel<S, D, 2, 2>(pSrc, pDst, n);
    else
        nSrcChannels == 1 ? ConvertKernel<S, D, 1, 2>(pSrc, pDst, n)
                          : ConvertKernel<S, D, 2, 1>(pSrc, pDst, n);
}
} // namespace

SampleFormat SampleFormat::FromBits(int nBits)
{
    return SampleFormat(Codecs::WithBits(nBits));
}

SampleFormat SampleFormat::FromWave(int nFormatTag, int nBits)
{
    return nFormatTag == 1 ? FromBits(nBits) : SampleFormat();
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
    return Codecs::Visit(m_id, "", [](auto c) { return decltype(c)::kName; });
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
        WriteWide<decltype(c)>(p, x);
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

#if defined(QORIN_AVX2)
namespace {
// WriteFloats for 16-bit samples, sixteen at a time: the scaled values limited, floored and packed
// into little-endian codes, as the scalar loop does (both exact). Returns the samples written.
QORIN_AVX2 inline __m256i Codes16(const float* q)
{
    __m256 x = _mm256_mul_ps(_mm256_loadu_ps(q), _mm256_set1_ps(32768.0f));
    x = _mm256_and_ps(x, _mm256_cmp_ps(x, x, _CMP_ORD_Q)); // NaN: the zero line
    x = _mm256_min_ps(_mm256_set1_ps(32767.0f), _mm256_max_ps(_mm256_set1_ps(-32768.0f), x));
    return _mm256_cvtps_epi32(_mm256_floor_ps(x));
}

QORIN_AVX2 size_t WriteFloats16(const float* pIn, uint8_t* p, size_t nSamples)
{
    size_t i = 0;
    for (; i + 16 <= nSamples; i += 16) {
        __m256i packed = _mm256_packs_epi32(Codes16(pIn + i), Codes16(pIn + i + 8));
        packed = _mm256_permute4x64_epi64(packed, 0xD8); // the lanes back in order
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 2 * i), packed);
    }
    return i;
}

bool HasAvx2()
{
    static const bool bHas = __builtin_cpu_supports("avx2");
    return bHas;
}
} // namespace
#endif

void SampleFormat::WriteFloats(const float* pIn, void* pSamples, size_t nSamples) const
{
    auto* p = static_cast<uint8_t*>(pSamples);
#if defined(QORIN_AVX2)
    if (m_id == Id::Pcm16 && HasAvx2()) {
        const size_t nDone = WriteFloats16(pIn, p, nSamples);
        pIn += nDone;
        p += 2 * nDone;
        nSamples -= nDone;
    }
#endif
    Codecs::Visit(m_id, false, [&](auto c) {
        using C = decltype(c);
        // WriteWide's rule without its branches: limited to the codes' range and moved above
        // zero, where truncation is the floor (exact in double precision for codes of up to 32
        // bits).
        constexpr double kS = kScale<C>;
        for (size_t i = 0; i < nSamples; ++i) {
            double x = double(pIn[i]) * kS;
            x = x == x ? std::min(kS - 1, std::max(-kS, x)) : 0.0;
            C::Put(p + i * C::kBytes, int32_t(int64_t(x + kS) - int64_t(kS)));
        }
        return true;
    });
}

int SampleFormat::Read16(const void* pSample) const
{
    const auto* p = static_cast<const uint8_t*>(pSample);
    return Codecs::Visit(m_id, 0, [p](auto c) { return ReadOn16<decltype(c)>(p); });
}

uint8_t SampleFormat::PlaybackSilenceByte() const
{
    return Codecs::Visit(m_id, uint8_t(0), [](auto c) {
        using C = decltype(c);
        uint8_t b[C::kBytes];
        C::Put(b, C::kPlayCentre);
        return b[0];
    });
}

void SampleFormat::ScaleVolume(void* pSamples, size_t nSamples, int nPercent) const
{
    auto* p = static_cast<uint8_t*>(pSamples);
    Codecs::Visit(m_id, false, [p, nSamples, nPercent](auto c) {
        using C = decltype(c);
        for (size_t i = 0; i < nSamples; ++i) {
            uint8_t* q = p + i * C::kBytes;
            int64_t d = (int64_t(C::Code(q)) - C::kPlayCentre) * nPercent / 100;
            C::Put(q, int32_t(std::clamp<int64_t>(C::kPlayCentre + d, C::kPlayLow, C::kPlayHigh)));
        }
        return true;
    });
}

bool SampleFormat::IsFullScale(const void* pSample) const
{
    const auto* p = static_cast<const uint8_t*>(pSample);
    return Codecs::Visit(m_id, false, [p](auto c) {
        using C = decltype(c);
        int32_t v = C::Code(p);
        return v <= C::kPlayLow || v >= C::kPlayHigh;
    });
}

bool CanConvert(SampleFormat src, int nSrcChannels, SampleFormat dst, int nDstChannels)
{
    auto oneOrTwo = [](int n) { return n == 1 || n == 2; };
    return src.IsKnown() && dst.IsKnown() && oneOrTwo(nSrcChannels) && oneOrTwo(nDstChannels);
}

bool ConvertFrames(const void* pSrc, SampleFormat src, int nSrcChannels, void* pDst,
                   SampleFormat dst, int nDstChannels, size_t nFrames)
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
    return Codecs::Visit(src.GetId(), false, [&](auto sc) {
        return Codecs::Visit(dst.GetId(), false, [&](auto dc) {
            Convert<decltype(sc), decltype(dc)>(s, nSrcChannels, d, nDstChannels, nFrames);
            return true;
        });
    });
}
