// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>

// Little-endian fields of RIFF chunk headers and the fmt body, read and written.
inline uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline uint16_t Le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

inline void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline uint64_t Le64(const uint8_t* p)
{
    return uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32;
}

inline void Put64(uint8_t* p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void Put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// The GUIDs of the extensible format's sub-formats that stand for a wave format tag
// (KSDATAFORMAT_SUBTYPE_PCM, _IEEE_FLOAT, ...) after their first two bytes, the tag.
inline constexpr uint8_t kSubFormatGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                   0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// What a file's RIFF chunk structure says, found from its bytes alone: the walk reads chunk
// headers and the fmt body, never sample data, so its cost does not grow with the file. It holds
// no file and changes nothing; the store turns the result into its layout.
struct RiffScan
{
    int64_t nFileLength = 0;
    bool bRiff = false;    // "RIFF" (or "RF64", "BW64") ... "WAVE" at the start
    bool bDamaged = false; // no fmt or data chunk, a chunk running past the end, too many chunks
    uint64_t nRiffSize = 0;
    // RF64 and BW64 (EBU Tech 3306, ITU-R BS.2088): the ds64 chunk first after WAVE holds the
    // 64-bit RIFF and data sizes and the sample count; a 32-bit size of 0xFFFFFFFF means "see
    // ds64" (for the data chunk and fact) or its table (for other chunks, in their order).
    bool bRf64 = false;
    int64_t nDs64Pos = -1; // chunk header of the ds64 chunk
    // A RIFF file whose data chunk and RIFF sizes are 0xFFFFFFFF without a ds64 chunk (what some
    // recorders leave when they stop before their last header write): its data runs to the end.
    bool bUnknownSizes = false;

    bool bFmt = false; // a fmt chunk of at least 16 bytes
    int64_t nFmtPos = -1;
    uint32_t nFmtSize = 0;
    uint16_t wFormatTag = 0;
    // The extensible format (tag 0xFFFE, a fmt body of 40 bytes or more): its sub-format's tag
    // (1 PCM, 3 IEEE float; 0 for a GUID of no wave format tag), the bits that carry the signal
    // within the container and the speaker positions of the channels.
    uint16_t wSubFormat = 0;
    uint16_t wValidBits = 0;
    uint32_t dwChannelMask = 0;
    uint16_t nChannels = 0;
    uint32_t nSamplesPerSec = 0;
    uint32_t nAvgBytesPerSec = 0;
    uint16_t nBlockAlign = 0;
    uint16_t wBitsPerSample = 0;

    int64_t nFactPos = -1; // chunk header of the first fact chunk, -1 when there is none
    uint32_t nFactSize = 0;

    bool bData = false;    // a data chunk was found and the format is known
    int64_t nDataPos = -1; // chunk header of the data chunk
    int64_t nDataSize = 0; // as its header (or ds64) says, which may exceed what the file holds
    int64_t nDataHeld = 0; // the data size cut to what the file holds
    // A JUNK chunk right before the data chunk (the padding edits leave), -1 when there is none.
    int64_t nJunkPos = -1;
    // The body of a JUNK chunk first after WAVE (the place RF64 writers keep for ds64), -1 when
    // there is none.
    int64_t nFirstJunkBody = -1;

    // Behind the data: either nothing (or a lone pad byte), chunks that chain exactly to the end
    // of the file (the trailer), or bytes of no chunk, which stay samples.
    bool bPadOnly = false; // odd-sized data whose pad byte is the last byte of the file
    bool bTrailer = false; // chunks after the data, from nTrailerPos to the end of the file
    int64_t nTrailerPos = -1;
    // Bytes of no chunk behind the data chunk, its last chunk, while the RIFF size disagrees with
    // the file's length: what a recorder killed between its data and header writes leaves.
    int64_t nLeftover = 0;

    int64_t DataOffset() const { return nDataPos + 8; }
};

// Reads up to nCount bytes at nPos into pBuf; returns the bytes read (fewer at the end).
using RiffReadAt = std::function<int(void* pBuf, int nCount, int64_t nPos)>;

RiffScan ScanRiff(const RiffReadAt& readAt, int64_t nFileLength);
