// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The format of one sample of wave data, and every rule that depends on it: bytes per sample, the
// zero line, a sample read into the common wide value and written back, the playback volume and
// its full scale, the form the waveform's reducers take, and (ConvertFrames) the one conversion
// between two formats. Nothing else looks at a bit count to decide how to treat a sample, so a
// new format is a codec in SampleFormat.cpp, its Id here, and the cases of its tests.
//
// The wide value is a double on the scale where full scale is 1: the integer sample of b bits
// with code c (for 8-bit samples the byte minus 128, so that 128 is the zero line) reads as
// c / 2^(b - 1); an IEEE float sample reads as its value. A double holds every integer sample of
// up to 32 bits exactly, and floats of 32 and 64 bits as they are, so that a conversion through
// it loses only what the target's own rounding drops.
class SampleFormat
{
public:
    enum class Id : uint8_t
    {
        None,    // a tag and bit count the program has no format for
        Pcm8,    // unsigned bytes around 128
        Pcm16,   // signed little-endian
        Pcm24,   // signed little-endian, packed in 3 bytes
        Pcm32,   // signed little-endian
        Float32, // IEEE float, little-endian
        Float64,
    };
    // What the waveform view's column reducers and the overview summary read: 8-bit samples as
    // they are stored, by rules of their own; 16-bit samples as they are stored; every other
    // format as Read16 narrows it to 16 bits (the reducers have kernels of their own for each,
    // which narrow in their registers), so that it draws exactly as the 16-bit file ConvertFrames
    // would make of it.
    enum class DrawForm : uint8_t
    {
        Offset8,
        Signed16,
        Packed24,
        Signed32,
        Float32,
        Float64,
    };

    constexpr SampleFormat() = default;
    constexpr explicit SampleFormat(Id id) : m_id(id) {}
    static constexpr SampleFormat Pcm8() { return SampleFormat(Id::Pcm8); }
    static constexpr SampleFormat Pcm16() { return SampleFormat(Id::Pcm16); }
    static constexpr SampleFormat Pcm24() { return SampleFormat(Id::Pcm24); }
    static constexpr SampleFormat Pcm32() { return SampleFormat(Id::Pcm32); }
    static constexpr SampleFormat Float32() { return SampleFormat(Id::Float32); }
    static constexpr SampleFormat Float64() { return SampleFormat(Id::Float64); }
    // Integer PCM (format tag 1) of nBits bits a sample; None for a count without a format.
    static SampleFormat FromBits(int nBits);
    // The format of a wave format's tag (1 integer PCM, 3 IEEE float; for the extensible tag the
    // caller passes its sub-format's) and bits.
    static SampleFormat FromWave(int nFormatTag, int nBits);
    // By Name(); None for any other text.
    static SampleFormat FromName(const std::string& strName);
    // Every known format, in the order of the bit counts (integer before float).
    static const SampleFormat* All(size_t* pCount);

    Id GetId() const { return m_id; }
    bool IsKnown() const { return m_id != Id::None; }
    bool IsFloat() const { return m_id == Id::Float32 || m_id == Id::Float64; }
    bool operator==(const SampleFormat&) const = default;

    int Tag() const;          // the fmt chunk's format tag: 1 or 3; 0 for None
    int Bits() const;         // the fmt chunk's bits per sample; 0 for None
    int Bytes() const;        // bytes a sample takes; 0 for None
    const char* Name() const; // "pcm8", "pcm16", "pcm24", "pcm32", "float32", "float64"; ""
    DrawForm Draw() const;    // Signed16 for None
    int FrameBytes(int nChannels) const { return Bytes() * nChannels; }

    // The zero line: the byte every byte of a silent sample holds (0x80 for 8 bits, else 0).
    uint8_t ZeroByte() const;
    void FillZero(void* pSamples, size_t nSamples) const;

    // One sample as the wide value, and back. Write takes the largest code at or below x (for a
    // value of a wider integer format: the arithmetic shift right), limited to the format's
    // range; NaN writes the zero line; a float format stores x rounded to its precision. Read
    // gives 0 and Write writes nothing for None.
    double Read(const void* pSample) const;
    void Write(void* pSample, double x) const;
    // nSamples samples as values in single precision (the resampler's), and such values written
    // by ConvertFrames' rule from a float format: rounded to nearest for an integer format,
    // limited to its range, the samples limited added to *pClipped when it is given.
    void ReadFloats(const void* pSamples, float* pOut, size_t nSamples) const;
    void WriteFloats(const float* pIn, void* pSamples, size_t nSamples,
                     int64_t* pClipped = nullptr) const;
    // One sample on the 16-bit scale, as ConvertFrames to Pcm16 gives it: what the waveform and
    // the level meter show of it (the top 16 bits of an integer sample; a float x as
    // round(x x 32768), ties away from zero, limited to -32768 .. 32767, NaN as 0).
    int Read16(const void* pSample) const;
    // The same for nSamples samples into pOut; with bVector, AVX2 where the processor has it
    // (the same values: a test compares both).
    void Read16(const void* pSamples, size_t nSamples, int16_t* pOut, bool bVector = true) const;

    // Playback. The engine's silence byte, also the level its volume scales around (127 for 8
    // bits, not the zero line; 0 otherwise). ScaleVolume: each of nSamples samples becomes that
    // level plus its distance from it x nPercent / 100, truncated toward zero, limited to the
    // full scale (for 8 bits the bytes 0 and 255, for b bits otherwise -(2^(b-1) - 1) and
    // 2^(b-1) - 1); a float x becomes x x nPercent / 100 limited to -1 .. 1 (NaN to 0).
    // IsFullScale: the sample lies at or past that limit.
    uint8_t PlaybackSilenceByte() const;
    void ScaleVolume(void* pSamples, size_t nSamples, int nPercent) const;
    bool IsFullScale(const void* pSample) const;

private:
    Id m_id = Id::None;
};

// The one conversion between sample formats: nFrames frames of nSrcChannels interleaved samples
// of format src at pSrc become nFrames frames of nDstChannels samples of format dst at pDst (which
// must not overlap pSrc unless both formats and channel counts are the same).
//   - Integer to integer: a widening shifts left, a narrowing is the arithmetic shift right
//     (16 -> 8: (s >> 8) + 128, 8 -> 16: (b - 128) x 256, 24 -> 16: s >> 8), so that widening and
//     narrowing again gives back the same bytes.
//   - Integer to float: the code / 2^(bits - 1), exact but for 32-bit codes into float32, which
//     round to nearest (ties to even). Float64 to float32 rounds to nearest.
//   - Float to integer: x x 2^(bits - 1) rounded to nearest (ties away from zero), limited to the
//     format's range; NaN gives the zero line, infinities the ends of the range. *pClipped (when
//     given) grows by the samples that were limited.
//   - Mono to stereo: the converted sample in both channels. Stereo to mono between integer
//     formats: both samples taken to the wider of the two, their sum halved there, truncated
//     toward zero, then converted to dst; with a float on either side the mean of the two wide
//     values, converted as above.
// Returns false, writing nothing, where CanConvert does.
bool ConvertFrames(const void* pSrc, SampleFormat src, int nSrcChannels, void* pDst,
                   SampleFormat dst, int nDstChannels, size_t nFrames, int64_t* pClipped = nullptr);
// Whether ConvertFrames has a rule for the pair: both formats known, 1 or 2 channels each.
bool CanConvert(SampleFormat src, int nSrcChannels, SampleFormat dst, int nDstChannels);
