// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Builds RIFF/WAVE files of any layout in memory, for tests of files the program did not write.
namespace testing_support {
using Bytes = std::vector<uint8_t>;

void PutLe16(Bytes& v, size_t at, uint16_t x);
void PutLe32(Bytes& v, size_t at, uint32_t x);
uint16_t GetLe16(const Bytes& v, size_t at);
uint32_t GetLe32(const Bytes& v, size_t at);

// One chunk: id, size, body and the pad byte after an odd-sized body.
Bytes Chunk(const std::string& strId, const Bytes& body);
// A data chunk header claiming nSize bytes, without its body.
Bytes ChunkHeader(const std::string& strId, uint32_t nSize);
// The 16-byte PCM fmt body (nBlockAlign < 0: channels * bits / 8).
Bytes FmtBody(uint16_t wTag, uint16_t nChannels, uint32_t nRate, uint16_t nBits,
              int nBlockAlign = -1);
// The 40-byte WAVE_FORMAT_EXTENSIBLE fmt body with the PCM or the IEEE float sub-format.
Bytes ExtensibleFmtBody(uint16_t nChannels, uint32_t nRate, uint16_t nBits, bool bPcm);
// "RIFF" <size of the rest> "WAVE" followed by the given chunks.
Bytes RiffFile(const std::vector<Bytes>& chunks);
// The same as RF64 (or BW64): the ds64 chunk first, with the RIFF and data sizes and the frames
// of a block align of nBlockAlign, the 32-bit sizes of RIFF, data and fact 0xFFFFFFFF; chunks
// named in `sized` also get 0xFFFFFFFF, their sizes going into the chunk table.
Bytes Rf64File(const std::vector<Bytes>& chunks, int nBlockAlign, const char* pszForm = "RF64",
               const std::vector<std::string>& sized = {});
void PutLe64(Bytes& v, size_t at, uint64_t x);
uint64_t GetLe64(const Bytes& v, size_t at);
// The common 44-byte layout: fmt of 16 bytes, then data.
Bytes Wave44(uint32_t nRate, uint16_t nChannels, uint16_t nBits, const Bytes& samples);
Bytes Concat(const std::vector<Bytes>& parts);
} // namespace testing_support
