// SPDX-License-Identifier: MIT
#include "wavefile/CWaveFile.h"

#include "platform/Format.h"
#include "res/Strings.h"
#include "wavefile/WaveLayout.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

namespace {
bool IsId(const uint8_t* p, const char* id)
{
    return std::memcmp(p, id, 4) == 0;
}

void HeaderFromBytes(WaveHeader& h, const uint8_t* b)
{
    std::memcpy(h.riffId, b, 4);
    h.riffSize = Le32(b + 4);
    std::memcpy(h.waveId, b + 8, 4);
    std::memcpy(h.fmtId, b + 12, 4);
    h.fmtSize = Le32(b + 16);
    h.wFormatTag = Le16(b + 20);
    h.nChannels = Le16(b + 22);
    h.nSamplesPerSec = Le32(b + 24);
    h.nAvgBytesPerSec = Le32(b + 28);
    h.nBlockAlign = Le16(b + 32);
    h.wBitsPerSample = Le16(b + 34);
    h.cbSize = Le16(b + 36);
    std::memcpy(h.factId, b + 38, 4);
    h.factSize = Le32(b + 42);
    h.dwFrames = Le32(b + 46);
    std::memcpy(h.dataId, b + 50, 4);
    h.dataSize = Le32(b + 54);
}

void HeaderToBytes(const WaveHeader& h, uint8_t* b)
{
    std::memcpy(b, h.riffId, 4);
    Put32(b + 4, static_cast<uint32_t>(h.riffSize));
    std::memcpy(b + 8, h.waveId, 4);
    std::memcpy(b + 12, h.fmtId, 4);
    Put32(b + 16, h.fmtSize);
    Put16(b + 20, h.wFormatTag);
    Put16(b + 22, h.nChannels);
    Put32(b + 24, h.nSamplesPerSec);
    Put32(b + 28, h.nAvgBytesPerSec);
    Put16(b + 32, h.nBlockAlign);
    Put16(b + 34, h.wBitsPerSample);
    Put16(b + 36, h.cbSize);
    std::memcpy(b + 38, h.factId, 4);
    Put32(b + 42, h.factSize);
    Put32(b + 46, static_cast<uint32_t>(h.dwFrames));
    std::memcpy(b + 50, h.dataId, 4);
    Put32(b + 54, static_cast<uint32_t>(h.dataSize));
}

// Stores that opened a file in this process, by descriptor, so that a store attaching the
// descriptor shares the owner's layout.
std::mutex g_registryMutex;
std::map<int, std::weak_ptr<WaveLayout>> g_registry;

void Register(int fd, const std::shared_ptr<WaveLayout>& layout)
{
    std::lock_guard lock(g_registryMutex);
    g_registry[fd] = layout;
}

void Unregister(int fd)
{
    std::lock_guard lock(g_registryMutex);
    g_registry.erase(fd);
}

std::shared_ptr<WaveLayout> Lookup(int fd)
{
    std::lock_guard lock(g_registryMutex);
    auto it = g_registry.find(fd);
    return it == g_registry.end() ? nullptr : it->second.lock();
}

// The fixed fields of the 58-byte layout this program writes for a file of its own: PCM (or IEEE
// float, tag 3, which the layout's fact chunk suits), an 18-byte format chunk and a fact chunk;
// the sizes are the caller's.
void OwnLayout(WaveHeader& h, uint16_t nAlign)
{
    std::memcpy(h.riffId, "RIFF", 4);
    std::memcpy(h.waveId, "WAVE", 4);
    std::memcpy(h.fmtId, "fmt ", 4);
    std::memcpy(h.factId, "fact", 4);
    std::memcpy(h.dataId, "data", 4);
    h.fmtSize = 18;
    const int nTag = h.wFormatTag == 0xFFFE ? h.wSubFormat : h.wFormatTag;
    h.wFormatTag = nTag == 3 ? 3 : 1;
    h.cbSize = 0;
    h.factSize = 4;
    h.nBlockAlign = nAlign;
    h.nAvgBytesPerSec = nAlign * h.nSamplesPerSec;
}

// The own extensible layout of a new file: RIFF, a 40-byte extensible fmt chunk, data at 68.
void ExtensibleImage(const WaveHeader& h, uint16_t nAlign, uint8_t* b)
{
    std::memcpy(b, "RIFF", 4);
    Put32(b + 4, static_cast<uint32_t>(h.riffSize));
    std::memcpy(b + 8, "WAVEfmt ", 8);
    Put32(b + 16, 40);
    Put16(b + 20, 0xFFFE);
    Put16(b + 22, h.nChannels);
    Put32(b + 24, h.nSamplesPerSec);
    Put32(b + 28, nAlign * h.nSamplesPerSec);
    Put16(b + 32, nAlign);
    Put16(b + 34, h.wBitsPerSample);
    Put16(b + 36, 22);
    Put16(b + 38, h.wValidBits ? h.wValidBits : h.wBitsPerSample);
    // Front centre for mono, front left and right for stereo.
    Put32(b + 40, h.dwChannelMask ? h.dwChannelMask : h.nChannels == 1 ? 0x4 : 0x3);
    Put16(b + 44, h.wFormatTag == 0xFFFE ? h.wSubFormat : h.wFormatTag);
    std::memcpy(b + 46, kSubFormatGuidTail, 14);
    std::memcpy(b + 60, "data", 4);
    Put32(b + 64, static_cast<uint32_t>(h.dataSize));
}

// Whether a RIFF file can become RF64 in place (WaveLayout::nPlaceholderBody, headChunks).
bool CanBecomeRf64(const WaveLayout& lay)
{
    if (lay.bRf64)
        return false;
    if (lay.nPlaceholderBody >= 0)
        return true;
    const int64_t nPadding = lay.nDataOffset - 8 - lay.nPaddingPos;
    return !lay.headChunks.empty() && nPadding >= 36 && CWaveFile::IsValidPadding(nPadding - 36);
}

// The image of an own layout whose samples begin at nOffset (one of the two own sizes).
std::vector<uint8_t> OwnImage(WaveHeader& h, uint16_t nAlign, int nOffset)
{
    std::vector<uint8_t> image(static_cast<size_t>(nOffset));
    if (nOffset == CWaveFile::kExtensibleHeaderSize) {
        ExtensibleImage(h, nAlign, image.data());
    } else {
        OwnLayout(h, nAlign);
        HeaderToBytes(h, image.data());
    }
    return image;
}
} // namespace

CWaveFile::CWaveFile() : m_pBuffer(new uint8_t[1]) {}

std::vector<uint8_t> CWaveFile::OwnHeaderImage(const WaveHeader& format, int64_t nDataBytes)
{
    WaveHeader h = format;
    const uint16_t nAlign = static_cast<uint16_t>(::BytesPerFrame(h.nChannels, h.wBitsPerSample));
    const int nOffset = OwnHeaderSize(SampleFormat::FromWave(
        h.wFormatTag == 0xFFFE ? h.wSubFormat : h.wFormatTag, h.wBitsPerSample));
    h.riffSize = static_cast<uint64_t>(nOffset - 8 + nDataBytes);
    h.dataSize = static_cast<uint64_t>(nDataBytes);
    h.dwFrames = nAlign ? static_cast<uint64_t>(nDataBytes / nAlign) : 0;
    return OwnImage(h, nAlign, nOffset);
}

int CWaveFile::OwnHeaderSize(SampleFormat format)
{
    // Readers expect an extensible header for integer samples wider than 16 bits; IEEE float
    // has its own tag, 3, in the 58-byte layout with its fact chunk.
    return !format.IsFloat() && format.Bits() > 16 ? kExtensibleHeaderSize : kHeaderSize;
}

CWaveFile::~CWaveFile()
{
    if (m_bOwnsHandle && m_hFile >= 0)
        Unregister(m_hFile);
    delete[] m_pBuffer;
}

bool CWaveFile::OpenWave(const std::string& strPath, unsigned nOpenFlags)
{
    if (!Open(strPath, nOpenFlags))
        return false;
    m_bOwnsHandle = true;
    m_bOpen = true;
    m_pLayout = std::make_shared<WaveLayout>();
    Register(m_hFile, m_pLayout);
    ReadHeader();
    return true;
}

bool CWaveFile::AttachHandle(int hFile)
{
    // A file this store opened itself is closed first: dropping its descriptor would keep the
    // file open, and locked, until the process ends.
    if (m_bOwnsHandle)
        Close();
    bool bSameHandle = m_bOpen && m_hFile == hFile;
    AttachDescriptor(hFile);
    m_bOpen = true;
    std::shared_ptr<WaveLayout> layout = Lookup(hFile);
    if (layout) {
        if (layout != m_pLayout) {
            m_pLayout = layout;
            std::lock_guard lock(layout->mutex);
            m_nDataOffset = layout->nDataOffset;
        }
    } else if (!m_pLayout || !bSameHandle) {
        m_pLayout = std::make_shared<WaveLayout>();
        m_pLayout->nDataOffset = m_nDataOffset;
        m_pLayout->nPaddingPos = m_nDataOffset - 8;
    }
    return true;
}

void CWaveFile::CopyLayoutFrom(const CWaveFile& owner)
{
    if (!owner.m_pLayout || owner.m_pLayout == m_pLayout)
        return;
    m_pLayout = owner.m_pLayout;
    m_nDataOffset = owner.m_nDataOffset;
}

void CWaveFile::Close()
{
    if (m_bOwnsHandle && m_hFile >= 0)
        Unregister(m_hFile);
    // A closed store refuses transfers as one that was never opened, rather than raising on a
    // stale descriptor.
    m_bOpen = false;
    m_bOwnsHandle = false;
    CFile::Close();
}

int CWaveFile::BytesPerFrame() const
{
    return ::BytesPerFrame(m_header.nChannels, m_header.wBitsPerSample);
}

SampleFormat CWaveFile::GetSampleFormat() const
{
    const int nTag = m_header.wFormatTag == 0xFFFE ? m_header.wSubFormat : m_header.wFormatTag;
    return SampleFormat::FromWave(nTag, m_header.wBitsPerSample);
}

void SetWaveFormat(WaveHeader& h, SampleFormat format, int nChannels, uint32_t nRate)
{
    h.wFormatTag = static_cast<uint16_t>(format.Tag());
    h.wSubFormat = 0;
    h.nChannels = static_cast<uint16_t>(nChannels);
    h.nSamplesPerSec = nRate;
    h.wBitsPerSample = static_cast<uint16_t>(format.Bits());
    h.nBlockAlign = static_cast<uint16_t>(format.FrameBytes(nChannels));
    h.nAvgBytesPerSec = h.nBlockAlign * nRate;
}

void CWaveFile::SetSampleFormat(SampleFormat format, int nChannels, uint32_t nRate)
{
    SetWaveFormat(m_header, format, nChannels, nRate);
    // A file made here and still without a header takes the layout of its format; a borrowed
    // descriptor or a file with a header keeps the one it has.
    if (!m_bOwnsHandle || !m_pLayout || m_scan.bRiff || GetLength() != 0)
        return;
    WaveLayout& lay = *m_pLayout;
    std::lock_guard lock(lay.mutex);
    const int nOffset = OwnHeaderSize(format);
    lay.bOwn = true;
    lay.bOwnChunks = nOffset == kHeaderSize;
    lay.nDataOffset = nOffset;
    lay.nPaddingPos = nOffset - 8;
    m_nDataOffset = nOffset;
}

void CWaveFile::TakeLayout(WaveLayout& lay, const RiffScan& scan)
{
    lay.bOwn = true;
    lay.nDataOffset = kHeaderSize;
    lay.nFactPos = -1;
    lay.bTracksEnd = false;
    lay.nDataEnd = 0;
    lay.trailer.clear();
    lay.nTrailerAt = -1;
    lay.nPaddingPos = kHeaderSize - 8;
    lay.bOwnChunks = true;
    lay.bTrailerTooBig = false;
    lay.bRf64 = false;
    lay.nDs64Pos = -1;
    lay.nPlaceholderBody = -1;
    lay.headChunks.clear();
    if (!scan.bData)
        return;

    lay.bRf64 = scan.bRf64;
    lay.nDs64Pos = scan.nDs64Pos;

    lay.nDataOffset = scan.DataOffset();
    lay.nPaddingPos = scan.nJunkPos >= 0 ? scan.nJunkPos : scan.nDataPos;
    lay.bOwnChunks =
        scan.nFmtPos == 12 && scan.nFmtSize == 18 && scan.nFactPos == 38 && scan.nFactSize == 4;
    lay.bOwn = lay.bOwnChunks && scan.nDataPos == 50 && !scan.bRf64;
    if (scan.nFactPos >= 0 && scan.nFactSize >= 4)
        lay.nFactPos = scan.nFactPos + 8;
    if (!scan.bRf64 && scan.nFirstJunkBody >= kDs64Body && scan.nFirstJunkBody <= kMaxPlaceholder) {
        lay.nPlaceholderBody = scan.nFirstJunkBody;
    } else if (!scan.bRf64 && lay.nPaddingPos > 12 && lay.nPaddingPos - 12 <= kMaxHeadChunks
               && scan.nDataPos - lay.nPaddingPos >= kDs64Body + 8) {
        lay.headChunks.resize(static_cast<size_t>(lay.nPaddingPos - 12));
        const int nGot = Read(lay.headChunks.data(), static_cast<int>(lay.headChunks.size()), 12);
        if (nGot != static_cast<int>(lay.headChunks.size()))
            lay.headChunks.clear();
    }
    if (!scan.bPadOnly && !scan.bTrailer)
        return;

    lay.bTracksEnd = true;
    lay.nDataEnd = scan.nDataSize;
    lay.nTrailerAt = scan.nTrailerPos;
    if (scan.bPadOnly)
        return; // the pad is no sample
    int64_t nTrailerBytes = scan.nFileLength - scan.nTrailerPos;
    if (nTrailerBytes > kMaxTrailer) {
        lay.bTrailerTooBig = true;
        return;
    }
    lay.trailer.resize(static_cast<size_t>(nTrailerBytes));
    int nGot = Read(lay.trailer.data(), static_cast<int>(nTrailerBytes), scan.nTrailerPos);
    lay.trailer.resize(static_cast<size_t>(nGot));
}

bool CWaveFile::ReadHeader()
{
    if (!m_bOpen)
        return false;
    uint8_t work[150] = {};
    Read(work, sizeof work, 0);
    HeaderFromBytes(m_header, work);

    bool bFound = false;
    for (int p = 0; p <= 142 && !bFound; ++p) {
        if (IsId(work + p, "data")) {
            m_header.dataSize = Le32(work + p + 4);
            bFound = true;
        }
    }
    if (!bFound)
        m_header.dataSize = Le32(work + 40);

    if (!m_pLayout)
        m_pLayout = std::make_shared<WaveLayout>();
    WaveLayout& lay = *m_pLayout;
    std::lock_guard lock(lay.mutex);
    int64_t nFileLength = GetLength();
    m_scan =
        ScanRiff([this](void* p, int n, int64_t nPos) { return Read(p, n, nPos); }, nFileLength);
    TakeLayout(lay, m_scan);
    m_nDataOffset = lay.nDataOffset;
    // The fmt and data chunks as the walk found them win over the fixed places of the 150-byte
    // scan, so that files with chunks before fmt or data are read rightly.
    if (m_scan.bFmt && !m_scan.bDamaged) {
        m_header.wFormatTag = m_scan.wFormatTag;
        m_header.nChannels = m_scan.nChannels;
        m_header.nSamplesPerSec = m_scan.nSamplesPerSec;
        m_header.nAvgBytesPerSec = m_scan.nAvgBytesPerSec;
        m_header.nBlockAlign = m_scan.nBlockAlign;
        m_header.wBitsPerSample = m_scan.wBitsPerSample;
    }
    m_header.wSubFormat = m_scan.wSubFormat;
    m_header.wValidBits = m_scan.wValidBits;
    m_header.dwChannelMask = m_scan.dwChannelMask;
    if (m_scan.bData)
        m_header.dataSize = m_scan.nDataHeld;
    // A data size larger than the file holds is cut to what it holds.
    int64_t nAvail = std::max<int64_t>(0, nFileLength - m_nDataOffset);
    if (m_header.dataSize > uint64_t(nAvail))
        m_header.dataSize = static_cast<uint64_t>(nAvail);
    if (m_header.wBitsPerSample == 0)
        m_header.wBitsPerSample = 16;

    // Samples that a killed recorder left behind a stale data size count, in whole frames. A
    // partial frame after them is no sample: the store's data ends before it, and the next
    // header write cuts it.
    m_nLeftoverLength = 0;
    const int64_t B = BytesPerFrame();
    if (m_scan.nLeftover > 0 && B > 0
        && nFileLength <= (lay.bRf64 ? kMaxRf64Length : kMaxRiffLength)) {
        const int64_t nHeld = std::max<int64_t>(0, nFileLength - m_nDataOffset);
        const int64_t nWhole = nHeld / B * B;
        if (nWhole > m_scan.nDataSize) {
            m_nLeftoverLength = nWhole - m_scan.nDataSize;
            m_header.dataSize = static_cast<uint64_t>(nWhole);
            if (nWhole < nHeld) {
                lay.bTracksEnd = true;
                lay.nDataEnd = nWhole;
                lay.nTrailerAt = -1;
            }
        }
    }
    return true;
}

void CWaveFile::PlaceTrailer(WaveLayout& lay)
{
    int64_t nEnd = m_nDataOffset + lay.nDataEnd;
    int64_t nAt = nEnd + (lay.nDataEnd & 1);
    if (lay.nTrailerAt != nAt) {
        std::vector<uint8_t> bytes;
        bytes.reserve(lay.trailer.size() + 1);
        if (nAt != nEnd)
            bytes.push_back(0); // RIFF pad byte after odd-sized data
        bytes.insert(bytes.end(), lay.trailer.begin(), lay.trailer.end());
        Write(bytes.data(), static_cast<int>(bytes.size()), nEnd);
        lay.nTrailerAt = nAt;
    }
    int64_t nTotal = nAt + static_cast<int64_t>(lay.trailer.size());
    if (GetLength() != nTotal)
        CFile::SetLength(nTotal);
}

bool CWaveFile::WriteHeader(bool bFromFileLength)
{
    if (!m_bOpen)
        return false;
    WaveLayout& lay = *m_pLayout;
    std::lock_guard lock(lay.mutex);
    m_nDataOffset = lay.nDataOffset;

    int64_t nTotal, nData;
    if (lay.bTracksEnd && !lay.bTrailerTooBig) {
        nData = bFromFileLength ? lay.nDataEnd : int64_t(m_header.dataSize);
        nTotal = m_nDataOffset + nData + (nData & 1) + int64_t(lay.trailer.size());
        if (bFromFileLength)
            PlaceTrailer(lay);
    } else {
        nTotal = bFromFileLength ? GetLength() : int64_t(m_header.dataSize) + m_nDataOffset;
        if (nTotal < m_nDataOffset)
            nTotal = m_nDataOffset;
        nData = nTotal - m_nDataOffset;
    }

    uint16_t nAlign = static_cast<uint16_t>(BytesPerFrame());
    uint32_t nFrames = nAlign ? static_cast<uint32_t>(nData / nAlign) : 0;
    m_header.riffSize = static_cast<uint64_t>(nTotal - 8);
    m_header.dataSize = static_cast<uint64_t>(nData);
    m_header.dwFrames = nFrames;

    if (lay.bOwn) {
        // One write: a process killed around it leaves the old header or the new one, never
        // a RIFF size that agrees with the file beside a data size that lags behind it.
        std::vector<uint8_t> image = OwnImage(m_header, nAlign, static_cast<int>(m_nDataOffset));
        Write(image.data(), static_cast<int>(image.size()), 0);
    } else if (lay.bRf64) {
        // As below, the RIFF size last; the 32-bit fields say "see ds64".
        uint8_t v[4], d[24];
        Put32(v, 0xFFFFFFFF);
        Put64(d, m_header.riffSize);
        Put64(d + 8, m_header.dataSize);
        Put64(d + 16, nAlign ? static_cast<uint64_t>(nData / nAlign) : 0);
        Write(v, 4, m_nDataOffset - 4);
        if (lay.nFactPos >= 0)
            Write(v, 4, lay.nFactPos);
        Write(d + 8, 16, lay.nDs64Pos + 16);
        Write(v, 4, 4);
        Write(d, 8, lay.nDs64Pos + 8);
    } else {
        // The RIFF size goes last: until it agrees with the file's length, a later open takes
        // samples behind a stale data size as samples.
        uint8_t v[4];
        Put32(v, static_cast<uint32_t>(m_header.dataSize));
        Write(v, 4, m_nDataOffset - 4);
        if (lay.nFactPos >= 0) {
            Put32(v, nFrames);
            Write(v, 4, lay.nFactPos);
        }
        Put32(v, static_cast<uint32_t>(m_header.riffSize));
        Write(v, 4, 4);
    }
    return true;
}

void CWaveFile::PlanHeader(int64_t nData, std::vector<FilePatch>& patches,
                           int64_t& nFileLength) const
{
    PlanHeaderAt(-1, nData, patches, nFileLength);
}

void CWaveFile::PlanLayout(int64_t nPadding, int64_t nData, std::vector<FilePatch>& patches,
                           int64_t& nFileLength) const
{
    PlanHeaderAt(nPadding, nData, patches, nFileLength);
}

void CWaveFile::PlanHeaderAt(int64_t nPadding, int64_t nData, std::vector<FilePatch>& patches,
                             int64_t& nFileLength) const
{
    patches.clear();
    WaveLayout& lay = *m_pLayout;
    std::lock_guard lock(lay.mutex);
    // nPadding < 0: the layout as it is.
    const int64_t nOffset = nPadding < 0 ? m_nDataOffset : lay.nPaddingPos + nPadding + 8;
    const bool bOwn = nPadding < 0 ? lay.bOwn : lay.bOwnChunks && nOffset == kHeaderSize;
    FilePatch chunks;
    if (lay.bTracksEnd && !lay.bTrailerTooBig) {
        chunks.nPos = nOffset + nData;
        if (nData & 1)
            chunks.bytes.push_back(0);
        chunks.bytes.insert(chunks.bytes.end(), lay.trailer.begin(), lay.trailer.end());
        nFileLength = chunks.nPos + static_cast<int64_t>(chunks.bytes.size());
    } else {
        nFileLength = nOffset + nData;
    }

    WaveHeader h = m_header;
    uint16_t nAlign = static_cast<uint16_t>(BytesPerFrame());
    uint32_t nFrames = nAlign ? static_cast<uint32_t>(nData / nAlign) : 0;
    h.riffSize = static_cast<uint64_t>(nFileLength - 8);
    h.dataSize = static_cast<uint64_t>(nData);
    h.dwFrames = nFrames;
    auto field = [&](int64_t nPos, uint32_t v) {
        FilePatch p{nPos, std::vector<uint8_t>(4)};
        Put32(p.bytes.data(), v);
        patches.push_back(std::move(p));
    };
    const uint32_t nFields = lay.bRf64 ? 0xFFFFFFFF : 0;
    auto ds64 = [&] {
        FilePatch p{lay.nDs64Pos + 8, std::vector<uint8_t>(24)};
        Put64(p.bytes.data(), h.riffSize);
        Put64(p.bytes.data() + 8, h.dataSize);
        Put64(p.bytes.data() + 16, nAlign ? static_cast<uint64_t>(nData / nAlign) : 0);
        patches.push_back(std::move(p));
    };
    if (nPadding < 0 && nFileLength > kMaxRiffLength && CanBecomeRf64(lay)) {
        // RIFF becomes RF64: the form and the 32-bit sizes say "see ds64", and ds64 goes first
        // after WAVE, into the placeholder or ahead of the chunks there, which move up into the
        // padding. The samples stay where they are.
        patches.push_back(FilePatch{0, {'R', 'F', '6', '4', 0xFF, 0xFF, 0xFF, 0xFF}});
        std::vector<uint8_t> ds(8 + kDs64Body, 0);
        std::memcpy(ds.data(), "ds64", 4);
        Put32(ds.data() + 4, kDs64Body);
        Put64(ds.data() + 8, h.riffSize);
        Put64(ds.data() + 16, h.dataSize);
        Put64(ds.data() + 24, nAlign ? static_cast<uint64_t>(nData / nAlign) : 0);
        if (lay.nPlaceholderBody >= 0) {
            ds.resize(static_cast<size_t>(8 + lay.nPlaceholderBody));
            Put32(ds.data() + 4, static_cast<uint32_t>(lay.nPlaceholderBody));
            patches.push_back(FilePatch{12, std::move(ds)});
            if (lay.nFactPos >= 0)
                field(lay.nFactPos, 0xFFFFFFFF);
        } else {
            std::vector<uint8_t> image = ds;
            image.insert(image.end(), lay.headChunks.begin(), lay.headChunks.end());
            const int64_t nFact = lay.nFactPos - 12 + int64_t(ds.size());
            if (lay.nFactPos >= 0 && nFact + 4 <= int64_t(image.size()))
                Put32(image.data() + nFact, 0xFFFFFFFF);
            const int64_t nRest = nOffset - 8 - lay.nPaddingPos - int64_t(ds.size());
            if (nRest > 0) {
                const uint8_t junk[8] = {'J', 'U', 'N', 'K'};
                image.insert(image.end(), junk, junk + 8);
                Put32(image.data() + image.size() - 4, static_cast<uint32_t>(nRest - 8));
            }
            patches.push_back(FilePatch{12, std::move(image)});
        }
        field(nOffset - 4, 0xFFFFFFFF);
    } else if (bOwn) {
        patches.push_back(FilePatch{0, OwnImage(h, nAlign, static_cast<int>(nOffset))});
    } else if (lay.bRf64 && nPadding < 0) {
        field(4, nFields);
        ds64();
        if (lay.nFactPos >= 0)
            field(lay.nFactPos, nFields);
        field(m_nDataOffset - 4, nFields);
    } else if (nPadding < 0) {
        field(4, static_cast<uint32_t>(h.riffSize));
        field(m_nDataOffset - 4, static_cast<uint32_t>(h.dataSize));
        if (lay.nFactPos >= 0)
            field(lay.nFactPos, nFrames);
    } else {
        // In file order: the sizes, the padding chunk's header, the data chunk's header.
        field(4, lay.bRf64 ? nFields : static_cast<uint32_t>(h.riffSize));
        if (lay.bRf64)
            ds64();
        if (lay.nFactPos >= 0)
            field(lay.nFactPos, lay.bRf64 ? nFields : nFrames);
        auto chunk = [&](int64_t nPos, const char* id, uint32_t nSize) {
            FilePatch p{nPos, std::vector<uint8_t>(8)};
            std::memcpy(p.bytes.data(), id, 4);
            Put32(p.bytes.data() + 4, nSize);
            patches.push_back(std::move(p));
        };
        if (nPadding > 0)
            chunk(lay.nPaddingPos, "JUNK", static_cast<uint32_t>(nPadding - 8));
        chunk(nOffset - 8, "data", lay.bRf64 ? nFields : static_cast<uint32_t>(h.dataSize));
    }
    if (!chunks.bytes.empty())
        patches.push_back(std::move(chunks));
}

int CWaveFile::ReadData(void* pBuf, int64_t nOffset, int nCount)
{
    if (!m_bOpen)
        return -1;
    if (nCount < 0)
        nCount = 0;
    int64_t nPos;
    {
        WaveLayout& lay = *m_pLayout;
        std::lock_guard lock(lay.mutex);
        // A store borrowing the descriptor follows an edit that moved the samples' start.
        m_nDataOffset = lay.nDataOffset;
        nPos = m_nDataOffset + nOffset;
        if (lay.bTracksEnd)
            nCount = static_cast<int>(std::clamp<int64_t>(lay.nDataEnd - nOffset, 0, nCount));
    }
    return Read(pBuf, nCount, nPos);
}

bool CWaveFile::WriteData(const void* pBuf, int64_t nOffset, int nCount)
{
    if (!m_bOpen)
        return false;
    if (nCount < 0)
        nCount = 0;
    if (nCount > 0) {
        WaveLayout& lay = *m_pLayout;
        std::lock_guard lock(lay.mutex);
        m_nDataOffset = lay.nDataOffset;
        int64_t nPos = m_nDataOffset + nOffset;
        int64_t nEnd = nOffset + nCount;
        if (lay.bTracksEnd && nEnd > lay.nDataEnd) {
            // The write reaches into the trailer's bytes on disk; the header write puts the
            // trailer back behind the new end. A gap before the write must not keep old trailer
            // bytes as samples.
            lay.nTrailerAt = -1;
            int64_t nGap = std::min<int64_t>(nOffset - lay.nDataEnd,
                                             1 + static_cast<int64_t>(lay.trailer.size()));
            if (nGap > 0) {
                std::vector<uint8_t> zeros(static_cast<size_t>(nGap), 0);
                Write(zeros.data(), static_cast<int>(nGap), m_nDataOffset + lay.nDataEnd);
            }
            Write(pBuf, nCount, nPos);
            lay.nDataEnd = nEnd;
        } else {
            Write(pBuf, nCount, nPos);
        }
    }
    WriteHeader(true);
    return true;
}

void CWaveFile::SetLength(int64_t nNewLength)
{
    if (m_pLayout) {
        WaveLayout& lay = *m_pLayout;
        std::lock_guard lock(lay.mutex);
        if (lay.bTracksEnd && !lay.bTrailerTooBig) {
            int64_t nEnd = std::max<int64_t>(0, nNewLength - m_nDataOffset);
            if (nEnd > lay.nDataEnd) {
                std::vector<uint8_t> zeros(
                    static_cast<size_t>(
                        std::min<int64_t>(nEnd - lay.nDataEnd, 1 + int64_t(lay.trailer.size()))),
                    0);
                Write(zeros.data(), static_cast<int>(zeros.size()), m_nDataOffset + lay.nDataEnd);
            }
            if (nEnd != lay.nDataEnd)
                lay.nTrailerAt = -1;
            lay.nDataEnd = nEnd;
            PlaceTrailer(lay);
            return;
        }
    }
    CFile::SetLength(nNewLength);
}

int64_t CWaveFile::KeepWholeFrames()
{
    if (!m_bOpen)
        return -1;
    WaveLayout& lay = *m_pLayout;
    std::lock_guard lock(lay.mutex);
    // A file with chunks after its data gets them back behind its known end instead: how far
    // the failed write reached into their place is not known.
    const int64_t B = BytesPerFrame();
    if (B > 0 && (!lay.bTracksEnd || lay.trailer.empty()) && !lay.bTrailerTooBig) {
        const int64_t nData = std::max<int64_t>(0, GetLength() - m_nDataOffset);
        const int64_t nWhole = nData / B * B;
        if (!lay.bTracksEnd) {
            if (nWhole != nData)
                CFile::SetLength(m_nDataOffset + nWhole);
        } else if (nWhole > lay.nDataEnd + (lay.nDataEnd & 1)) {
            lay.nDataEnd = nWhole; // beyond a pad byte: what the write left
            lay.nTrailerAt = -1;
        }
    }
    WriteHeader(true);
    return GetDataLength();
}

bool CWaveFile::ReserveBuffer(int nBytes)
{
    if (m_nBufferSize >= nBytes)
        return true;
    delete[] m_pBuffer;
    m_pBuffer = new (std::nothrow) uint8_t[static_cast<size_t>(nBytes)];
    m_nBufferSize = m_pBuffer ? nBytes : 0;
    return m_pBuffer != nullptr;
}

bool CWaveFile::MoveFrames(int64_t nSrc, int nFrames, int64_t nDst)
{
    int64_t B = BytesPerFrame();
    int64_t nBytes = int64_t(nFrames) * B;
    if (nBytes > INT_MAX || nSrc < 0 || nDst < 0)
        return false;
    if (!ReserveBuffer(static_cast<int>(nBytes)))
        return false;
    if (ReadData(m_pBuffer, nSrc * B, static_cast<int>(nBytes)) == -1)
        return false;
    if (!WriteData(m_pBuffer, nDst * B, static_cast<int>(nBytes)))
        return false;
    return true;
}

std::string CWaveFile::CheckEditable() const
{
    if (!m_bOpen || !m_pLayout)
        return Strings::kWaveNotWave;
    if (!m_scan.bRiff)
        return Strings::kWaveNotWave;
    if (m_scan.nFileLength > kMaxRiffLength && !m_scan.bRf64)
        return Strings::kWaveTooLarge;
    if (m_scan.bDamaged)
        return Strings::kWaveDamaged;
    std::string strCannot = Strings::kWaveCannotEdit;
    const int nTag = m_scan.wFormatTag == 0xFFFE ? m_scan.wSubFormat : m_scan.wFormatTag;
    if (nTag != 1 && nTag != 3)
        return strCannot + Format(Strings::kWaveDetailNotPcm, m_scan.wFormatTag);
    const int nChannels = m_header.nChannels;
    const SampleFormat format = GetSampleFormat();
    if (nChannels != 1 && nChannels != 2)
        return strCannot + Format(Strings::kWaveDetailChannels, nChannels);
    if (!format.IsKnown())
        return strCannot + Format(Strings::kWaveDetailBits, m_header.wBitsPerSample);
    if (m_header.nBlockAlign != format.FrameBytes(nChannels))
        return strCannot + Format(Strings::kWaveDetailBlockAlign, m_header.nBlockAlign);
    if (m_header.nSamplesPerSec == 0)
        return strCannot + Format(Strings::kWaveDetailRate, m_header.nSamplesPerSec);
    std::lock_guard lock(m_pLayout->mutex);
    if (m_pLayout->bTrailerTooBig)
        return strCannot + Strings::kWaveDetailTrailer;
    return {};
}

int64_t CWaveFile::GetDataLength() const
{
    if (!m_bOpen || !m_pLayout)
        return -1;
    {
        std::lock_guard lock(m_pLayout->mutex);
        if (m_pLayout->bTracksEnd)
            return m_pLayout->nDataEnd;
    }
    return std::max<int64_t>(0, GetLength() - m_nDataOffset);
}

int64_t CWaveFile::MaxLength() const
{
    if (!m_pLayout)
        return kMaxRiffLength;
    std::lock_guard lock(m_pLayout->mutex);
    return m_pLayout->bRf64 ? kMaxRf64Length : kMaxRiffLength;
}

int64_t CWaveFile::GrowthLimit() const
{
    if (!m_pLayout)
        return kMaxRiffLength;
    std::lock_guard lock(m_pLayout->mutex);
    return m_pLayout->bRf64 || CanBecomeRf64(*m_pLayout) ? kMaxRf64Length : kMaxRiffLength;
}

bool CWaveFile::IsRf64() const
{
    if (!m_pLayout)
        return false;
    std::lock_guard lock(m_pLayout->mutex);
    return m_pLayout->bRf64;
}

bool CWaveFile::IsOwnLayout() const
{
    if (!m_pLayout)
        return true;
    std::lock_guard lock(m_pLayout->mutex);
    return m_pLayout->bOwn;
}

int64_t CWaveFile::GetTrailerLength() const
{
    if (!m_pLayout)
        return 0;
    std::lock_guard lock(m_pLayout->mutex);
    return static_cast<int64_t>(m_pLayout->trailer.size());
}
