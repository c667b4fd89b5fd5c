// SPDX-License-Identifier: MIT
#include "tests/support/SampleModel.h"

#include "tests/support/RiffBuilder.h"
#include "tests/support/TestFiles.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace testing_support {
namespace {
long double Pow2(int n)
{
    return std::ldexp(1.0L, n);
}

uint32_t Mix(uint32_t a, uint32_t b)
{
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0xC2B2AE3Du;
    return h ^ (h >> 13);
}
} // namespace

SampleValue DecodeSample(SampleFormat f, const uint8_t* p)
{
    SampleValue v;
    if (f == SampleFormat::Float32()) {
        float x;
        std::memcpy(&x, p, 4);
        v.x = x;
    } else if (f == SampleFormat::Float64()) {
        double x;
        std::memcpy(&x, p, 8);
        v.x = x;
    } else {
        uint64_t u = 0;
        for (int i = 0; i < f.Bytes(); ++i)
            u |= uint64_t(p[i]) << (8 * i);
        v.nCode = f == SampleFormat::Pcm8() ? int64_t(u) - 128
                                            : int64_t(u << (64 - f.Bits())) >> (64 - f.Bits());
    }
    return v;
}

void EncodeSample(SampleFormat f, const SampleValue& v, uint8_t* p)
{
    if (f == SampleFormat::Float32()) {
        float x = float(v.x);
        std::memcpy(p, &x, 4);
    } else if (f == SampleFormat::Float64()) {
        double x = double(v.x);
        std::memcpy(p, &x, 8);
    } else {
        uint64_t u = uint64_t(f == SampleFormat::Pcm8() ? v.nCode + 128 : v.nCode);
        for (int i = 0; i < f.Bytes(); ++i)
            p[i] = uint8_t(u >> (8 * i));
    }
}

SampleValue PlainSample(SampleFormat src, SampleFormat dst, const SampleValue& v, int64_t& nClipped)
{
    SampleValue out;
    if (!src.IsFloat() && !dst.IsFloat()) {
        const int d = dst.Bits() - src.Bits();
        out.nCode = d >= 0 ? v.nCode * (int64_t(1) << d) : v.nCode >> -d;
    } else if (!src.IsFloat()) {
        out.x = (long double)v.nCode / Pow2(src.Bits() - 1);
    } else if (dst.IsFloat()) {
        out.x = v.x;
        // float64 -> float32 rounds to nearest; past the largest float's rounding, infinity.
        if (dst == SampleFormat::Float32() && std::isfinite(v.x)
            && std::fabs(v.x) >= 0x1.ffffffp127L)
            out.x = std::copysign(INFINITY, double(v.x));
    } else if (std::isnan(v.x)) {
        out.nCode = 0;
    } else {
        const long double y = v.x * Pow2(dst.Bits() - 1);
        long double r = std::floor(std::fabs(y) + 0.5L);
        r = y < 0 ? -r : r;
        const long double hi = Pow2(dst.Bits() - 1) - 1, lo = -Pow2(dst.Bits() - 1);
        if (r > hi || r < lo)
            ++nClipped;
        out.nCode = int64_t(std::clamp(r, lo, hi));
    }
    return out;
}

SampleValue PlainMean(SampleFormat src, SampleFormat dst, const SampleValue& l,
                      const SampleValue& r, int64_t& nClipped)
{
    if (!src.IsFloat() && !dst.IsFloat()) {
        const int w = std::max(src.Bits(), dst.Bits());
        const int64_t m = (l.nCode * (int64_t(1) << (w - src.Bits()))
                           + r.nCode * (int64_t(1) << (w - src.Bits())))
                          / 2;
        const int d = dst.Bits() - w;
        return SampleValue{d >= 0 ? m : m >> -d, 0};
    }
    auto wide = [&](const SampleValue& v) {
        return src.IsFloat() ? double(v.x) : double(v.nCode / Pow2(src.Bits() - 1));
    };
    SampleValue mean;
    mean.x = 0.5 * wide(l) + 0.5 * wide(r);
    return PlainSample(src.IsFloat() ? src : SampleFormat::Float64(), dst, mean, nClipped);
}

Bytes PlainConvert(const Bytes& in, SampleFormat src, int nSrcCh, SampleFormat dst, int nDstCh,
                   int64_t* pClipped)
{
    int64_t nClipped = 0;
    const size_t nFrames = in.size() / size_t(src.FrameBytes(nSrcCh));
    Bytes out(nFrames * size_t(dst.FrameBytes(nDstCh)));
    for (size_t f = 0; f < nFrames; ++f) {
        const uint8_t* s = in.data() + f * size_t(src.FrameBytes(nSrcCh));
        uint8_t* d = out.data() + f * size_t(dst.FrameBytes(nDstCh));
        const SampleValue l = DecodeSample(src, s);
        const SampleValue r = nSrcCh == 2 ? DecodeSample(src, s + src.Bytes()) : l;
        if (src == dst && nSrcCh == nDstCh)
            std::memcpy(d, s, size_t(src.FrameBytes(nSrcCh)));
        else if (nSrcCh == 2 && nDstCh == 1)
            EncodeSample(dst, PlainMean(src, dst, l, r, nClipped), d);
        else
            for (int c = 0; c < nDstCh; ++c)
                EncodeSample(dst, PlainSample(src, dst, c ? r : l, nClipped), d + c * dst.Bytes());
    }
    if (pClipped)
        *pClipped += nClipped;
    return out;
}

Bytes CornerSamples(SampleFormat f, int nChannels)
{
    std::vector<SampleValue> v;
    if (f.IsFloat()) {
        for (long double x : {0.0L, -0.0L, 1.0L, -1.0L, 0.5L, -0.5L, 1.5L, -7.0L, 1e-40L, -1e-310L})
            v.push_back({0, x});
        for (int b : {8, 16, 24, 32}) {
            const long double q = 1 / Pow2(b - 1);
            for (long double k : {0.5L, 1.5L, -0.5L, -2.5L, 0.49999997L, 12345.5L})
                v.push_back({0, k * q});
            v.push_back({0, 1 - q / 2});
            v.push_back({0, -1 - q / 2});
        }
        v.push_back({0, (long double)std::numeric_limits<double>::quiet_NaN()});
        v.push_back({0, (long double)INFINITY});
        v.push_back({0, -(long double)INFINITY});
        if (f == SampleFormat::Float64()) {
            for (long double x : {1e300L, -3.5e38L, 0x1.fffffefffp127L, 0.1L, 0.2L, 1.0L / 3})
                v.push_back({0, x});
            // The doubles just below a half of the 16-bit grid and of the next tie.
            for (double k : {std::nextafter(0.5, 0.0), std::nextafter(1.5, 0.0), 2.5})
                for (double sgn : {1.0, -1.0})
                    v.push_back({0, (long double)(sgn * k / 32768)});
        }
        std::mt19937 rng(17);
        for (int i = 0; i < 200; ++i)
            v.push_back({0, std::uniform_real_distribution<double>(-1.2, 1.2)(rng)});
    } else {
        const int64_t lo = -(int64_t(1) << (f.Bits() - 1)), hi = -lo - 1;
        for (int64_t c : {lo, lo + 1, int64_t(-257), int64_t(-256), int64_t(-1), int64_t(0),
                          int64_t(1), int64_t(255), int64_t(256), hi - 1, hi})
            v.push_back({std::clamp(c, lo, hi), 0});
        std::mt19937_64 rng(17);
        for (int i = 0; i < 200; ++i)
            v.push_back({int64_t(rng() % uint64_t(hi - lo + 1)) + lo, 0});
    }
    if (nChannels == 2 && v.size() % 2)
        v.push_back(v.front());
    Bytes bytes(v.size() * size_t(f.Bytes()));
    for (size_t i = 0; i < v.size(); ++i)
        EncodeSample(f, v[i], bytes.data() + i * size_t(f.Bytes()));
    return bytes;
}

Bytes FormatRamp(SampleFormat f, int nChannels, int nFrames, int nFirstFrame)
{
    if (f == SampleFormat::Pcm8() || f == SampleFormat::Pcm16())
        return RampSamples(nFrames, nChannels, f.Bits(), nFirstFrame);
    Bytes out(size_t(nFrames) * size_t(f.FrameBytes(nChannels)));
    uint8_t* p = out.data();
    for (int k = nFirstFrame; k < nFirstFrame + nFrames; ++k) {
        for (int c = 0; c < nChannels; ++c, p += f.Bytes()) {
            const uint32_t h = Mix(uint32_t(k), uint32_t(c));
            SampleValue v;
            if (f.IsFloat())
                v.x = (long double)(int32_t(h) >> 8) / Pow2(23); // -1 .. 1 on float32's grid
            else
                v.nCode = int64_t(int32_t(h)) >> (32 - f.Bits());
            EncodeSample(f, v, p);
        }
    }
    return out;
}

std::string Name(const WaveShape& s)
{
    const char* pszLayout = s.layout == WaveLayoutKind::Plain        ? "Plain"
                            : s.layout == WaveLayoutKind::Extensible ? "Extensible"
                                                                     : "Recorder";
    std::string strValid = s.nValidBits ? "Valid" + std::to_string(s.nValidBits) : "";
    return std::string(s.format.Name()) + (s.nChannels == 1 ? "Mono" : "Stereo") + pszLayout
           + strValid;
}

Bytes FmtBodyOf(const WaveShape& s)
{
    if (s.layout == WaveLayoutKind::Plain)
        return FmtBody(uint16_t(s.format.Tag()), uint16_t(s.nChannels), uint32_t(s.nRate),
                       uint16_t(s.format.Bits()));
    Bytes b = ExtensibleFmtBody(uint16_t(s.nChannels), uint32_t(s.nRate), uint16_t(s.format.Bits()),
                                !s.format.IsFloat());
    if (s.nValidBits)
        PutLe16(b, 18, uint16_t(s.nValidBits));
    if (s.dwChannelMask)
        PutLe32(b, 20, s.dwChannelMask);
    return b;
}

Bytes RecorderChunksBefore()
{
    Bytes bext(602, 0);
    const char szDesc[] = "field recorder take 7";
    std::memcpy(bext.data(), szDesc, sizeof szDesc - 1);
    bext[256 + 32] = 'Q'; // originator reference
    for (size_t i = 346; i < bext.size(); ++i)
        bext[i] = uint8_t(i * 31);
    const std::string strIxml = "<?xml version=\"1.0\"?><BWFXML><PROJECT>q</PROJECT></BWFXML>";
    Bytes ixml(strIxml.begin(), strIxml.end()); // odd length: a pad byte follows
    Bytes list = {'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 3, 0, 0, 0, 'r', 'e', 'c', 0};
    return Concat({Chunk("bext", bext), Chunk("iXML", ixml), Chunk("LIST", list)});
}

Bytes RecorderChunksAfter()
{
    // Two cue points, at frames 10 and 200, with their labels.
    Bytes cue = {2, 0, 0, 0};
    for (uint32_t nId : {1u, 2u}) {
        Bytes point(24, 0);
        PutLe32(point, 0, nId);
        PutLe32(point, 4, nId == 1 ? 10 : 200);
        std::memcpy(point.data() + 8, "data", 4);
        PutLe32(point, 20, nId == 1 ? 10 : 200);
        cue.insert(cue.end(), point.begin(), point.end());
    }
    Bytes labels = {'a', 'd', 't', 'l'};
    Bytes labl = Chunk("labl", {1, 0, 0, 0, 'i', 'n', 0});
    labels.insert(labels.end(), labl.begin(), labl.end());
    return Concat({Chunk("cue ", cue), Chunk("LIST", labels)});
}

Bytes MakeWave(const WaveShape& s, const Bytes& samples)
{
    const Bytes fmt = Chunk("fmt ", FmtBodyOf(s));
    if (s.layout == WaveLayoutKind::Recorder)
        return RiffFile(
            {RecorderChunksBefore(), fmt, Chunk("data", samples), RecorderChunksAfter()});
    return RiffFile({fmt, Chunk("data", samples)});
}
std::string WideCaseName(const testing::TestParamInfo<WideCase>& info)
{
    return std::string(std::get<0>(info.param).Name())
           + (std::get<1>(info.param) == 1 ? "Mono" : "Stereo")
           + (std::get<2>(info.param) ? "Vector" : "Portable");
}
} // namespace testing_support
