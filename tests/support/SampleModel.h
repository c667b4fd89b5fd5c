// SPDX-License-Identifier: MIT
#pragma once

#include "platform/SampleFormat.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// The sample-format rules written out plainly, for tests to check the program's conversion,
// drawing and files against: integer codes shifted, floats scaled and rounded by hand in long
// double where the rule is exact. Also samples and wave files of every format.
namespace testing_support {
using Bytes = std::vector<uint8_t>;

// A sample as a number: the code of an integer format (for 8 bits the byte minus 128), the value
// of a float one.
struct SampleValue
{
    int64_t nCode = 0;
    long double x = 0;
};

SampleValue DecodeSample(SampleFormat f, const uint8_t* p);
void EncodeSample(SampleFormat f, const SampleValue& v, uint8_t* p);

// One sample from src into dst, as the conversion table states it; nClipped counts the samples
// limited to dst's range.
SampleValue PlainSample(SampleFormat src, SampleFormat dst, const SampleValue& v,
                        int64_t& nClipped);
// Stereo to mono: integers averaged on the wider grid (truncated toward zero); with a float on
// either side, the mean of the two values in double precision.
SampleValue PlainMean(SampleFormat src, SampleFormat dst, const SampleValue& l,
                      const SampleValue& r, int64_t& nClipped);
// Whole frames, at the same rate.
Bytes PlainConvert(const Bytes& src, SampleFormat sf, int nSrcChannels, SampleFormat df,
                   int nDstChannels, int64_t* pClipped = nullptr);

// Samples that reach every rule's corners, stored in format f: both ends of the range, the zero
// line, one code either side, ties of the float rounding on every grid, beyond full scale, NaN,
// infinities, denormals, and a fixed pseudo-random spread; whole frames of nChannels.
Bytes CornerSamples(SampleFormat f, int nChannels);

// nFrames frames whose every sample tells its frame and channel apart (so a misplaced block shows
// in the bytes), spread over the range: for 8 and 16 bits RampSamples; floats within -1 .. 1 on a
// grid float32 holds.
Bytes FormatRamp(SampleFormat f, int nChannels, int nFrames, int nFirstFrame = 0);

// Wave files as recorders and other programs write them.
enum class WaveLayoutKind
{
    Plain,      // the 44-byte layout: a fmt of 16 bytes (tag 1 or 3), then data
    Extensible, // WAVE_FORMAT_EXTENSIBLE fmt of 40 bytes
    Recorder,   // extensible, with bext, iXML and LIST before the data and cue and LIST after it
};
struct WaveShape
{
    SampleFormat format;
    int nChannels = 2;
    int nRate = 48000;
    WaveLayoutKind layout = WaveLayoutKind::Plain;
    int nValidBits = 0;         // extensible: 0 for the container's bits
    uint32_t dwChannelMask = 0; // extensible: 0 for the usual one of the channels
};
std::string Name(const WaveShape& s);
// The fmt chunk's body of such a file.
Bytes FmtBodyOf(const WaveShape& s);
Bytes MakeWave(const WaveShape& s, const Bytes& samples);
// The chunks a Recorder file holds before and after its data.
Bytes RecorderChunksBefore();
Bytes RecorderChunksAfter();

// Tables of the formats wider than 16 bits, in one or two channels, through the vector kernels
// or the portable ones, each checked against its 16-bit conversion; named "pcm24StereoVector".
using WideCase = std::tuple<SampleFormat, int, bool>;
inline auto WideCases()
{
    return testing::Combine(testing::Values(SampleFormat::Pcm24(), SampleFormat::Pcm32(),
                                            SampleFormat::Float32(), SampleFormat::Float64()),
                            testing::Values(1, 2), testing::Bool());
}
std::string WideCaseName(const testing::TestParamInfo<WideCase>& info);
} // namespace testing_support
