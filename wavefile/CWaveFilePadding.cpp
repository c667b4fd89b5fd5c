// SPDX-License-Identifier: MIT
#include "wavefile/CWaveFile.h"

#include "wavefile/RiffScan.h"
#include "wavefile/WaveLayout.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

// The padding chunk before the data: its length, and the moves of the samples' start that grow,
// shrink or punch it.

int64_t CWaveFile::GetPaddingLength() const
{
    if (!m_pLayout)
        return 0;
    std::lock_guard lock(m_pLayout->mutex);
    return std::max<int64_t>(0, m_pLayout->nDataOffset - 8 - m_pLayout->nPaddingPos);
}

int64_t CWaveFile::GetPaddingStart() const
{
    if (!m_pLayout)
        return kHeaderSize - 8;
    std::lock_guard lock(m_pLayout->mutex);
    return m_pLayout->nPaddingPos;
}

void CWaveFile::WritePaddingHeaders(WaveLayout& lay, int64_t nPadding)
{
    int64_t nOffset = lay.nPaddingPos + nPadding + 8;
    uint8_t ch[8];
    if (nPadding > 0) {
        std::memcpy(ch, "JUNK", 4);
        Put32(ch + 4, static_cast<uint32_t>(nPadding - 8));
        Write(ch, 8, lay.nPaddingPos);
    }
    std::memcpy(ch, "data", 4);
    Put32(ch + 4, 0); // the size follows in the header write
    Write(ch, 8, nOffset - 8);
    lay.nDataOffset = nOffset;
    m_nDataOffset = lay.nDataOffset;
    lay.bOwn = lay.bOwnChunks && nOffset == kHeaderSize;
    WriteHeader(true);
}

bool CWaveFile::SetPadding(int64_t nBytes)
{
    if (!m_bOpen || !IsValidPadding(nBytes))
        return false;
    WaveLayout& lay = *m_pLayout;
    std::lock_guard lock(lay.mutex);
    int64_t nOffset = lay.nPaddingPos + nBytes + 8;
    int64_t nDataEnd = lay.bTracksEnd ? m_nDataOffset + lay.nDataEnd : GetLength();
    if (nOffset > nDataEnd || nBytes - 8 > kMaxPaddingBody)
        return false;
    if (lay.bTracksEnd)
        lay.nDataEnd = nDataEnd - nOffset;
    WritePaddingHeaders(lay, nBytes);
    return true;
}

int64_t CWaveFile::CollapsibleBytes(int64_t nPaddingStart, int64_t nDataOffset, int64_t nFileLength,
                                    int64_t nBlock)
{
    // Collapse keeps the samples' place within a block: the lowest data offset it can reach is
    // the one after the format chunks that leaves a valid padding.
    int64_t nLowest = nPaddingStart + 8;
    int64_t nOffset = nDataOffset - (nDataOffset - nLowest) / nBlock * nBlock;
    if (!IsValidPadding(nOffset - 8 - nPaddingStart))
        nOffset += nBlock;
    // The range cut ends at the block boundary after the first sample; a range reaching the
    // file's end is refused.
    int64_t nRangeEnd = (nDataOffset + nBlock - 1) / nBlock * nBlock;
    if (nOffset >= nDataOffset || nRangeEnd >= nFileLength)
        return 0;
    return nDataOffset - nOffset;
}

int64_t CWaveFile::CollapsePadding()
{
    if (!m_bOpen)
        return 0;
    WaveLayout& lay = *m_pLayout;
    std::lock_guard lock(lay.mutex);
    const int64_t nBlock = GetBlockSize();
    const int64_t nPadding = m_nDataOffset - 8 - lay.nPaddingPos;
    const int64_t nRemoved = CollapsibleBytes(lay.nPaddingPos, m_nDataOffset, GetLength(), nBlock);
    if (nRemoved == 0)
        return 0;
    // The blocks cut run from the boundary after the new first sample; the samples before that
    // boundary (the residue, less than a block) are copied down into the padding first.
    const int64_t nNewOffset = m_nDataOffset - nRemoved;
    const int64_t nFrom = (nNewOffset + nBlock - 1) / nBlock * nBlock;
    const int64_t nResidue = nFrom - nNewOffset;
    // The copy may reach into the data chunk header: what it covers comes back if the file
    // system refuses the cut.
    std::vector<uint8_t> residue(static_cast<size_t>(nResidue)), covered(residue.size());
    if (nResidue > 0) {
        int nGot = Read(residue.data(), static_cast<int>(nResidue), m_nDataOffset);
        Read(covered.data(), static_cast<int>(nResidue), nNewOffset);
        Write(residue.data(), nGot, nNewOffset);
    }
    if (!CollapseRange(nFrom, nRemoved)) {
        Write(covered.data(), static_cast<int>(nResidue), nNewOffset);
        return 0;
    }
    lay.nDataOffset = nNewOffset;
    m_nDataOffset = lay.nDataOffset;
    if (lay.nTrailerAt >= 0)
        lay.nTrailerAt -= nRemoved;
    WritePaddingHeaders(lay, nPadding - nRemoved);
    return nRemoved;
}

bool CWaveFile::InsertPadding(int64_t nBytes)
{
    if (!m_bOpen || nBytes <= 0)
        return false;
    WaveLayout& lay = *m_pLayout;
    std::lock_guard lock(lay.mutex);
    const int64_t nBlock = GetBlockSize();
    const int64_t nPadding = m_nDataOffset - 8 - lay.nPaddingPos;
    int64_t nAt = (lay.nPaddingPos + nBlock - 1) / nBlock * nBlock;
    int64_t nResidue = std::max<int64_t>(0, nAt - m_nDataOffset);
    if (nBytes % nBlock != 0 || GetLength() + nBytes > MaxLength() || nAt >= GetLength()
        || nPadding + nBytes - 8 > kMaxPaddingBody)
        return false;
    std::vector<uint8_t> residue(static_cast<size_t>(nResidue));
    if (nResidue > 0 && Read(residue.data(), static_cast<int>(nResidue), m_nDataOffset) < nResidue)
        return false;
    if (!InsertRange(nAt, nBytes))
        return false;
    // The samples before the boundary stayed; they go behind the inserted blocks, in front of
    // the samples that moved with them.
    if (nResidue > 0)
        Write(residue.data(), static_cast<int>(nResidue), m_nDataOffset + nBytes);
    lay.nDataOffset += nBytes;
    m_nDataOffset = lay.nDataOffset;
    if (lay.nTrailerAt >= 0)
        lay.nTrailerAt += nBytes;
    WritePaddingHeaders(lay, nPadding + nBytes);
    return true;
}

int64_t CWaveFile::PunchPadding()
{
    if (!m_bOpen)
        return 0;
    WaveLayout& lay = *m_pLayout;
    std::lock_guard lock(lay.mutex);
    const int64_t nBlock = GetBlockSize();
    // Only the chunk's body: its header and the data chunk header stay readable.
    int64_t nFrom = (lay.nPaddingPos + 8 + nBlock - 1) / nBlock * nBlock;
    int64_t nTo = (m_nDataOffset - 8) / nBlock * nBlock;
    if (nTo <= nFrom || !PunchHole(nFrom, nTo - nFrom))
        return 0;
    return nTo - nFrom;
}
