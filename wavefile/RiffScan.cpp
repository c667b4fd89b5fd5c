// SPDX-License-Identifier: MIT
#include "wavefile/RiffScan.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr int kMaxChunks = 4096;

bool IsId(const uint8_t* p, const char* id)
{
    return std::memcmp(p, id, 4) == 0;
}

void ReadFmt(RiffScan& scan, const RiffReadAt& readAt, int64_t pos, uint32_t nSize)
{
    scan.nFmtPos = pos;
    scan.nFmtSize = nSize;
    uint8_t fmt[40] = {};
    int nGot = readAt(fmt, static_cast<int>(std::min<uint32_t>(nSize, 40)), pos + 8);
    if (nSize < 16 || nGot < 16)
        return;
    scan.bFmt = true;
    scan.wFormatTag = Le16(fmt);
    scan.nChannels = Le16(fmt + 2);
    scan.nSamplesPerSec = Le32(fmt + 4);
    scan.nAvgBytesPerSec = Le32(fmt + 8);
    scan.nBlockAlign = Le16(fmt + 12);
    scan.wBitsPerSample = Le16(fmt + 14);
    if (scan.wFormatTag == 0xFFFE && nGot >= 40) {
        scan.wValidBits = Le16(fmt + 18);
        scan.dwChannelMask = Le32(fmt + 20);
        if (std::memcmp(fmt + 26, kSubFormatGuidTail, 14) == 0)
            scan.wSubFormat = Le16(fmt + 24);
    }
}

// True when the chunks from pos on chain exactly to the end of the file (a missing last pad
// byte allowed), each with a printable id.
bool ChainsToTheEnd(const RiffReadAt& readAt, int64_t pos, int64_t nFileLength)
{
    for (int nChunks = 0; pos + 8 <= nFileLength; ++nChunks) {
        uint8_t ch[8];
        if (nChunks >= kMaxChunks || readAt(ch, 8, pos) < 8)
            return false;
        for (int i = 0; i < 4; ++i) {
            if (ch[i] < 0x20 || ch[i] > 0x7E)
                return false;
        }
        uint32_t nSize = Le32(ch + 4);
        pos += 8 + int64_t(nSize) + (nSize & 1);
    }
    return pos == nFileLength || pos == nFileLength + 1;
}
} // namespace

RiffScan ScanRiff(const RiffReadAt& readAt, int64_t nFileLength)
{
    RiffScan scan;
    scan.nFileLength = nFileLength;
    uint8_t riff[12];
    if (readAt(riff, 12, 0) < 12 || !IsId(riff, "RIFF") || !IsId(riff + 8, "WAVE"))
        return scan;
    scan.bRiff = true;
    scan.nRiffSize = Le32(riff + 4);

    // Only chunk headers are read and bodies skipped, so the scan costs the same for any size.
    int64_t pos = 12;
    for (int nChunks = 0; pos + 8 <= nFileLength; ++nChunks) {
        uint8_t ch[8];
        if (nChunks >= kMaxChunks || readAt(ch, 8, pos) < 8) {
            scan.bDamaged = true;
            break;
        }
        uint32_t nSize = Le32(ch + 4);
        if (IsId(ch, "data")) {
            scan.nDataPos = pos;
            scan.nDataSize = nSize;
            break;
        }
        scan.nJunkPos = IsId(ch, "JUNK") ? pos : -1;
        int64_t nBodyEnd = pos + 8 + nSize;
        if (nBodyEnd > nFileLength) {
            scan.bDamaged = true;
            break;
        }
        if (IsId(ch, "fmt ") && scan.nFmtPos < 0) {
            ReadFmt(scan, readAt, pos, nSize);
        } else if (IsId(ch, "fact") && scan.nFactPos < 0) {
            scan.nFactPos = pos;
            scan.nFactSize = nSize;
        }
        pos = nBodyEnd + (nSize & 1);
    }
    if (scan.nDataPos < 0 || !scan.bFmt) {
        scan.bDamaged = true;
        return scan;
    }

    scan.bData = true;
    int64_t nAvail = nFileLength - scan.DataOffset();
    scan.nDataHeld = static_cast<uint32_t>(std::min<int64_t>(scan.nDataSize, nAvail));
    if (scan.nDataSize > nAvail)
        return scan;

    // Chunks after the data count as such only when they chain exactly to the end of the file;
    // anything else behind the data (say, samples a crash left beyond a stale size) stays data.
    int64_t nTrailerPos = scan.DataOffset() + int64_t(scan.nDataSize) + (scan.nDataSize & 1);
    if (nTrailerPos == nFileLength && (scan.nDataSize & 1)) {
        scan.bPadOnly = true;
        scan.nTrailerPos = nTrailerPos;
        return scan;
    }
    if (nTrailerPos + 8 > nFileLength || !ChainsToTheEnd(readAt, nTrailerPos, nFileLength)) {
        int64_t nBehind = nAvail - scan.nDataSize;
        if (nBehind > 0 && int64_t(scan.nRiffSize) + 8 != nFileLength)
            scan.nLeftover = nBehind;
        return scan;
    }
    scan.bTrailer = true;
    scan.nTrailerPos = nTrailerPos;
    return scan;
}
