// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// What a wave file holds for any reader, apart from where its samples begin: an edit may move
// either side, so two files with the same content can differ in a padding chunk before the data.
namespace testing_support {
struct WaveContent
{
    std::vector<uint8_t> before;  // the chunks before the data, less a `JUNK` right before it
    std::vector<uint8_t> fmt;     // the `fmt ` body
    std::vector<uint8_t> samples; // the `data` body
    std::vector<uint8_t> after;   // the bytes after the data chunk, its pad byte excluded
    int64_t nDataOffset = 0;      // where the samples begin
    int64_t nPadding = 0;         // bytes of the `JUNK` chunk right before the data, whole
    std::vector<uint8_t> padding; // its body
    std::string strError;         // empty when the chunk chain is valid
};

// Walks the chunks as any reader does: each in place at an even offset, the chain ending exactly
// at the file's end (the last chunk's pad byte may be missing), the RIFF size that length (for
// RF64 and BW64 the sizes of ds64 and its table, the 32-bit ones 0xFFFFFFFF).
WaveContent ParseWave(const std::vector<uint8_t>& file);

// Success when `actual` is a valid wave file with the same chunks before the data (padding
// aside), format, samples and bytes after the data as `expected`.
testing::AssertionResult SameWaveContent(const std::vector<uint8_t>& actual,
                                         const std::vector<uint8_t>& expected);
testing::AssertionResult SameWaveFile(const std::string& strActual, const std::string& strExpected);
} // namespace testing_support
