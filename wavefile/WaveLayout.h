// SPDX-License-Identifier: MIT
#pragma once

#include "wavefile/CWaveFile.h"

#include <cstdint>
#include <mutex>
#include <vector>

// Shared between the store that opened a file and the stores that borrow its descriptor. Every
// member is guarded by mutex: the audio engine writes through its borrowed store on the sound
// device's thread while the document's store reads on the user-interface thread.
struct WaveLayout
{
    std::recursive_mutex mutex;
    bool bOwn = true; // the program's 58-byte layout: the header image is written whole
    int64_t nDataOffset = CWaveFile::kHeaderSize;
    int64_t nFactPos = -1;   // file offset of a fact chunk's frame count, -1 when there is none
    bool bTracksEnd = false; // chunks follow the data: the data end is nDataEnd, not the file end
    int64_t nDataEnd = 0;    // bytes of sample data, while bTracksEnd
    std::vector<uint8_t> trailer;
    int64_t nTrailerAt = -1; // file offset where the trailer lies intact on disk, -1 when unknown
    bool bTrailerTooBig = false; // chunks after the data beyond kMaxTrailer: never loaded
    // A JUNK chunk right before the data chunk: room left by edits that moved the samples' start.
    // nPaddingPos is where it (or, with none, the data chunk header) begins; its bytes run from
    // there to the data chunk header.
    int64_t nPaddingPos = CWaveFile::kHeaderSize - 8;
    bool bOwnChunks = true; // fmt and fact as in the 58-byte layout: own again without padding
    // RF64 or BW64: the RIFF and data sizes and the frame count live in the ds64 chunk (its chunk
    // header at nDs64Pos); their 32-bit fields say 0xFFFFFFFF.
    bool bRf64 = false;
    int64_t nDs64Pos = -1;
    // How a RIFF file becomes RF64 when it grows past the longest RIFF, its samples staying where
    // they are: ds64 in the place of the JUNK chunk first after WAVE (its body, 28 bytes or
    // more), or else the chunks between WAVE and the padding (headChunks) moved up by the 36 bytes
    // of a ds64 chunk that the padding gives. Neither when nPlaceholderBody < 0 and headChunks is
    // empty.
    int64_t nPlaceholderBody = -1;
    std::vector<uint8_t> headChunks;
};
