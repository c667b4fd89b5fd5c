// SPDX-License-Identifier: MIT
#include "wavefile/RiffScan.h"

#include <algorithm>
#include <cstring>
#include <vector>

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

// The sizes an RF64 file's ds64 table gives the chunks whose 32-bit size is 0xFFFFFFFF, taken in
// the order those chunks come.
struct SizeTable
{
    struct Entry
    {
        uint8_t id[4];
        uint64_t nSize;
    };
    std::vector<Entry> entries;
    size_t nUsed = 0;
    // The size of the next chunk of that id; false when the table has none.
    bool Take(const uint8_t* id, uint64_t& nSize)
    {
        while (nUsed < entries.size() && std::memcmp(entries[nUsed].id, id, 4) != 0)
            ++nUsed;
        if (nUsed == entries.size())
            return false;
        nSize = entries[nUsed++].nSize;
        return true;
    }
};

// True when the chunks from pos on chain exactly to the end of the file (a missing last pad
// byte allowed), each with a printable id.
bool ChainsToTheEnd(const RiffReadAt& readAt, int64_t pos, int64_t nFileLength, bool bRf64,
                    SizeTable table)
{
    for (int nChunks = 0; pos + 8 <= nFileLength; ++nChunks) {
        uint8_t ch[8];
        if (nChunks >= kMaxChunks || readAt(ch, 8, pos) < 8)
            return false;
        for (int i = 0; i < 4; ++i) {
            if (ch[i] < 0x20 || ch[i] > 0x7E)
                return false;
        }
        uint64_t nSize = Le32(ch + 4);
        if (bRf64 && nSize == 0xFFFFFFFF && !table.Take(ch, nSize))
            return false;
        if (nSize > uint64_t(nFileLength))
            return false;
        pos += 8 + int64_t(nSize) + int64_t(nSize & 1);
    }
    return pos == nFileLength || pos == nFileLength + 1;
}
} // namespace

RiffScan ScanRiff(const RiffReadAt& readAt, int64_t nFileLength)
{
    RiffScan scan;
    scan.nFileLength = nFileLength;
    uint8_t riff[12];
    if (readAt(riff, 12, 0) < 12 || !IsId(riff + 8, "WAVE"))
        return scan;
    const bool bRf64 = IsId(riff, "RF64") || IsId(riff, "BW64");
    if (!bRf64 && !IsId(riff, "RIFF"))
        return scan;
    scan.bRiff = true;
    scan.nRiffSize = Le32(riff + 4);

    // The 64-bit sizes, and the table of other chunks' sizes, of an RF64 or BW64 file.
    SizeTable table;
    uint64_t nDataSize64 = 0;
    if (bRf64) {
        uint8_t ds[36];
        if (readAt(ds, 36, 12) < 36 || !IsId(ds, "ds64") || Le32(ds + 4) < 28) {
            scan.bDamaged = true;
            return scan;
        }
        scan.bRf64 = true;
        scan.nDs64Pos = 12;
        scan.nRiffSize = Le64(ds + 8);
        nDataSize64 = Le64(ds + 16);
        const uint32_t nTable = std::min<uint32_t>(Le32(ds + 32), (Le32(ds + 4) - 28) / 12);
        for (uint32_t i = 0; i < std::min<uint32_t>(nTable, kMaxChunks); ++i) {
            uint8_t e[12];
            if (readAt(e, 12, 12 + 36 + 12 * int64_t(i)) < 12)
                break;
            SizeTable::Entry t;
            std::memcpy(t.id, e, 4);
            t.nSize = Le64(e + 4);
            table.entries.push_back(t);
        }
    }

    // Only chunk headers are read and bodies skipped, so the scan costs the same for any size.
    int64_t pos = 12;
    for (int nChunks = 0; pos + 8 <= nFileLength; ++nChunks) {
        uint8_t ch[8];
        if (nChunks >= kMaxChunks || readAt(ch, 8, pos) < 8) {
            scan.bDamaged = true;
            break;
        }
        uint64_t nSize = Le32(ch + 4);
        if (IsId(ch, "data")) {
            scan.nDataPos = pos;
            if (bRf64 && nSize == 0xFFFFFFFF)
                nSize = nDataSize64;
            else if (!bRf64 && nSize == 0xFFFFFFFF && scan.nRiffSize == 0xFFFFFFFF)
                scan.bUnknownSizes = true;
            scan.nDataSize = static_cast<int64_t>(std::min<uint64_t>(nSize, INT64_MAX / 2));
            break;
        }
        if (bRf64 && nSize == 0xFFFFFFFF && !IsId(ch, "ds64") && !table.Take(ch, nSize)) {
            scan.bDamaged = true;
            break;
        }
        scan.nJunkPos = IsId(ch, "JUNK") ? pos : -1;
        if (pos == 12 && IsId(ch, "JUNK"))
            scan.nFirstJunkBody = static_cast<int64_t>(nSize);
        if (nSize > uint64_t(nFileLength)) {
            scan.bDamaged = true;
            break;
        }
        int64_t nBodyEnd = pos + 8 + int64_t(nSize);
        if (nBodyEnd > nFileLength) {
            scan.bDamaged = true;
            break;
        }
        if (IsId(ch, "fmt ") && scan.nFmtPos < 0) {
            ReadFmt(scan, readAt, pos, static_cast<uint32_t>(std::min<uint64_t>(nSize, 0xFFFF)));
        } else if (IsId(ch, "fact") && scan.nFactPos < 0) {
            scan.nFactPos = pos;
            scan.nFactSize = static_cast<uint32_t>(std::min<uint64_t>(nSize, 0xFFFF));
        }
        pos = nBodyEnd + int64_t(nSize & 1);
    }
    if (scan.nDataPos < 0 || !scan.bFmt) {
        scan.bDamaged = true;
        return scan;
    }

    scan.bData = true;
    int64_t nAvail = nFileLength - scan.DataOffset();
    if (scan.bUnknownSizes) {
        // Every byte behind the data chunk's header is the recorder's.
        scan.nDataSize = 0;
        scan.nLeftover = nAvail;
        return scan;
    }
    scan.nDataHeld = std::min<int64_t>(scan.nDataSize, nAvail);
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
    if (nTrailerPos + 8 > nFileLength
        || !ChainsToTheEnd(readAt, nTrailerPos, nFileLength, bRf64, table)) {
        int64_t nBehind = nAvail - scan.nDataSize;
        if (nBehind > 0 && int64_t(scan.nRiffSize) + 8 != nFileLength)
            scan.nLeftover = nBehind;
        return scan;
    }
    scan.bTrailer = true;
    scan.nTrailerPos = nTrailerPos;
    return scan;
}
