// SPDX-License-Identifier: MIT
#pragma once

#include "platform/CFile.h"
#include "platform/Pcm.h"
#include "platform/SampleFormat.h"
#include "wavefile/RiffScan.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The 58-byte header image, in two pieces that are read and written separately:
// bytes 0..37 (RIFF, WAVE, the 18-byte fmt chunk) and bytes 38..57 (fact and data chunk headers).
// The struct is not the byte image itself (its members are aligned); the store converts.
struct WaveHeader
{
    // first piece, bytes 0..37
    char riffId[4];
    uint64_t riffSize; // the sizes as the file means them, wider than their 32-bit fields
    char waveId[4];
    char fmtId[4];
    uint32_t fmtSize;
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
    // second piece, bytes 38..57
    char factId[4];
    uint32_t factSize;
    uint64_t dwFrames;
    char dataId[4];
    uint64_t dataSize;
    // Beyond the image, of an extensible fmt chunk (wFormatTag 0xFFFE): its sub-format's tag (1
    // integer PCM, 3 IEEE float), the bits that carry the signal and the channel mask. A new
    // file of an extensible layout takes the last two from here (0: the bits and the mask of
    // its channels).
    uint16_t wSubFormat;
    uint16_t wValidBits;
    uint32_t dwChannelMask;
};

// A header's format fields for a sample format: tag (1, or 3 for float), channels, rate, bits,
// block align, bytes a second; no sub-format.
void SetWaveFormat(WaveHeader& h, SampleFormat format, int nChannels, uint32_t nRate);

// Bytes that belong at one place of a file: a header field, the header image, the chunks after the
// data.
struct FilePatch
{
    int64_t nPos = 0;
    std::vector<uint8_t> bytes;
};

// Where a file's samples and size fields lie. Shared by the store that opened the file and every
// store that borrows its descriptor, so that all of them agree on the data end. Defined in
// WaveLayout.h, which only the store's files include.
struct WaveLayout;

// The wave file store: reads and writes one wave file on disk by byte offsets counted from the
// first sample byte, moves frames inside the file and converts frames to another format. It never
// holds more than one block of the file in memory.
//
// Files of the program's own layout (fmt of 18 bytes, fact, data at 58) are read and written as
// they are; a new file of 24 or 32 bits gets the own extensible layout instead (an extensible fmt
// of 40 bytes, data at 68), which is written whole only until the file is opened again. Files of
// another layout (44-byte header, chunks before or after the data) keep their layout: m_nDataOffset
// is where their samples begin, the header write updates their own size fields in place (RIFF size,
// data size, a fact chunk's frame count) and never writes the 58-byte image over them. Chunks after
// the data (the "trailer", at most kMaxTrailer bytes) are kept in memory and put back, byte for
// byte, right after the sample data by every header write; for such files the store tracks the data
// end itself, ReadData never returns trailer bytes and the data size is that end, not the file
// length minus the data offset. A padding chunk (JUNK) right before the data chunk is room an edit
// left by moving the samples' start; a file of the own layout with padding is written as another
// layout until its padding is gone.
//
// Borrowed descriptors: AttachHandle picks up the layout of the store in this process that opened
// the descriptor; CopyLayoutFrom does the same from a given store. Either way the two stores then
// share one layout (data offset, data end, trailer), so a recording through the borrowing store
// moves the trailer that the owning store knows of.
//
// Implemented in CWaveFile.cpp (open, header, layout, data transfers, moves), CWaveFilePadding.cpp
// (the padding chunk and the moves of the samples' start) and CWaveFileConvert.cpp (the
// converting reads, through ConvertFrames of platform/SampleFormat.h).
class CWaveFile : public CFile
{
public:
    CWaveFile();
    ~CWaveFile() override;

    // Opens by path (modes 0, 2, 0x1002) and reads the header; returns the result of the open.
    bool OpenWave(const std::string& strPath, unsigned nOpenFlags);
    // Borrows a descriptor of another store; reads no header and never closes it.
    bool AttachHandle(int hFile);
    // Shares the layout (data offset, data end, trailer) of the store that owns the descriptor
    // this store borrowed. Needed only when that store is not the one that opened it here.
    void CopyLayoutFrom(const CWaveFile& owner);

    // ReadHeader fills m_header by the 150-byte scan, then walks the RIFF chunks (ScanRiff, their
    // headers only): where it finds fmt and data, their fields and the data chunk's size win, and
    // m_nDataOffset becomes where the samples begin. A data size larger than the file holds is cut
    // to what it holds; a bits field of 0 reads as 16. The walk also reads the trailer into memory.
    bool ReadHeader();
    // WriteHeader(true) takes the data size from the file length (or the tracked data end, and
    // then puts the trailer back behind it); WriteHeader(false) from m_header.dataSize, changing
    // neither the file length nor the trailer.
    bool WriteHeader(bool bFromFileLength);
    // What WriteHeader(true) would leave once the file holds nDataBytes of sample data, without
    // writing anything: the header fields (the whole image for the program's own layout), the
    // chunks after the data at their new place (with the pad byte after odd-sized data), and the
    // file's length then. Header patches come first; the chunks, if any, last.
    void PlanHeader(int64_t nDataBytes, std::vector<FilePatch>& patches,
                    int64_t& nFileLength) const;
    // The same for the layout with a padding of nPadding bytes (a valid length), the samples then
    // beginning nPadding + 8 bytes after the padding start: the sizes, the padding and data chunk
    // headers, in file order, then the chunks after the data.
    void PlanLayout(int64_t nPadding, int64_t nDataBytes, std::vector<FilePatch>& patches,
                    int64_t& nFileLength) const;

    int ReadData(void* pBuf, int64_t nOffset, int nCount); // bytes read, -1 when not open
    [[nodiscard]] bool WriteData(const void* pBuf, int64_t nOffset,
                                 int nCount); // false when not open
    bool MoveFrames(int64_t nSrc, int nFrames, int64_t nDst);
    bool ReserveBuffer(int nBytes);

    // The sample format of m_header's tag (an extensible one's sub-format) and bits (None for a
    // pair without one), and m_header's format fields set for a format (SetWaveFormat). On a
    // file this store has just created (empty, no header yet) it also sets the layout the file
    // will have: the 58-byte one, or the extensible one for integer samples wider than 16 bits
    // (OwnHeaderSize).
    SampleFormat GetSampleFormat() const;
    void SetSampleFormat(SampleFormat format, int nChannels, uint32_t nRate);

    // The target of the converting reads; the source is m_header's format. Returns
    // GetConvertedSize(nFrames). The form with a bit count takes integer PCM of that many bits.
    int64_t SetConversion(int64_t nFrames, int nRate, int nChannels, SampleFormat format);
    int64_t SetConversion(int64_t nFrames, int nRate, int nChannels, int nBits);
    // Bytes nFrames source frames give in the target format (0 for a format without a rule).
    int64_t GetConvertedSize(int64_t nFrames) const;
    // The bytes ReadConverted stores for nFrames frames of a known format, without reading; at
    // most GetConvertedSize(nFrames).
    int64_t GetConvertedBytes(int64_t nFrames) const;
    int ReadConverted(void* pDst, int64_t nSrcFrame, int nFrames); // bytes stored, -1 on failure

    // After a data write that failed part way (a full disk): the whole frames that reached the
    // file past the data end stay samples, a partial frame after them goes, and the header is
    // made to match. Returns the bytes of sample data then, -1 when not open.
    int64_t KeepWholeFrames();

    // Sets the length of the whole file (header included), as the range delete and the shrinking
    // paste do; chunks after the data move to the new end of the data.
    void SetLength(int64_t nNewLength) override;
    void Close() override;

    // Why a document would refuse this file, as one Japanese line from res/Strings.h; empty when
    // it can be edited. Refused: no RIFF/WAVE, a RIFF file past kMaxRiffLength, a damaged chunk
    // structure (no fmt or data chunk, a chunk running past the end), anything but integer PCM or
    // IEEE float (tags 1 and 3, or the extensible tag with either sub-format), channels other than
    // 1 or 2, a tag and bits without a sample format, a block align other than channels x bytes per
    // sample, a rate of 0, a trailer beyond kMaxTrailer.
    // Reflects the last ReadHeader.
    std::string CheckEditable() const;

    // Bytes of sample data as the next header write will record them: the tracked data end for a
    // file with chunks after its data, otherwise the file length minus m_nDataOffset (at least 0).
    // -1 when not open.
    int64_t GetDataLength() const;
    // True when the file is in the program's own 58-byte layout (or too short to hold any).
    bool IsOwnLayout() const;
    // Bytes of the chunks kept after the sample data (0 for most files).
    int64_t GetTrailerLength() const;
    // Bytes of whole frames that the last ReadHeader found behind the data chunk's stated end,
    // its last chunk, in a file whose RIFF size disagrees with its length (what a recorder
    // killed before its header write leaves), and took as samples; 0 for most files.
    int64_t GetLeftoverLength() const { return m_nLeftoverLength; }

    // Padding: a JUNK chunk right before the data chunk, the room an edit leaves when it moves
    // the samples' start instead of their end (readers skip it). Its length counts the whole
    // chunk, header included: the bytes from GetPaddingStart() to the data chunk header. A file
    // without one has padding 0, and its padding would start where its data chunk header lies.
    int64_t GetPaddingLength() const;
    int64_t GetPaddingStart() const;
    // A padding length a file can take: none, or a whole chunk of even size.
    static bool IsValidPadding(int64_t nBytes)
    {
        return nBytes == 0 || (nBytes >= 8 && nBytes % 2 == 0);
    }
    // Makes the padding nBytes long, so that the samples begin nBytes + 8 bytes after the padding
    // start; the data's end stays where it is in the file. Moves no samples: the caller has put
    // them where the new start is. Rewrites the JUNK and data chunk headers and the sizes. False,
    // changing nothing, for an invalid length or a start past the data's end.
    bool SetPadding(int64_t nBytes);
    // Removes whole file-system blocks of the padding from the file (the samples and what follows
    // them move down with the blocks; only the samples before the first boundary, less than a
    // block, are copied) and rewrites the headers: the padding is then under a block plus a chunk
    // header. Returns the bytes removed: 0 when no whole block can go or the file system refuses.
    int64_t CollapsePadding();
    // The bytes CollapsePadding would remove from a file of that layout.
    static int64_t CollapsibleBytes(int64_t nPaddingStart, int64_t nDataOffset, int64_t nFileLength,
                                    int64_t nBlock);
    // Adds nBytes (whole blocks) to the padding by inserting blocks at the first block boundary
    // at or after the padding start; the samples before that boundary (less than a block) are
    // copied up behind the new blocks. False, changing nothing, when the file system refuses.
    bool InsertPadding(int64_t nBytes);
    // Gives the blocks inside the padding chunk's body back to the file system (punched holes;
    // the file's length stays). Returns the bytes punched, 0 when refused or none fit.
    int64_t PunchPadding();

    // The program's header image of a new file in the format of h (tag, channels, rate, bits,
    // and for the extensible layout valid bits and mask) holding nDataBytes of samples: what
    // WriteHeader(true) writes once they are on disk, for a writer that cannot seek back (a
    // pipe). OwnHeaderSize(format) bytes: 58, or 68 for the extensible layout.
    static std::vector<uint8_t> OwnHeaderImage(const WaveHeader& h, int64_t nDataBytes);
    static int OwnHeaderSize(SampleFormat format);

    static constexpr int kHeaderSize = 58;
    static constexpr int kExtensibleHeaderSize = 68;
    static constexpr int64_t kMaxTrailer = 16 * 1024 * 1024;
    // The longest RIFF file: its 32-bit sizes must stay below 0xFFFFFFFF, the value that says
    // "unknown".
    static constexpr int64_t kMaxRiffLength = 0xFFFFFFFF;
    // The longest RF64 file: far beyond any disk, with room for the sums of offsets.
    static constexpr int64_t kMaxRf64Length = int64_t(1) << 62;
    // A padding chunk's body: its size field is 32 bits.
    static constexpr int64_t kMaxPaddingBody = 0xFFFFFFFE;
    // The longest this file may become in its layout: kMaxRiffLength for RIFF, kMaxRf64Length for
    // RF64 and BW64.
    int64_t MaxLength() const;
    // An RF64 or BW64 file (EBU Tech 3306, ITU-R BS.2088): its sizes live in the ds64 chunk first
    // after WAVE; they are written there, and the layout (its chunk table, its other chunks) stays.
    bool IsRf64() const;
    // The longest a tail-side edit may make this file: beyond kMaxRiffLength where the RIFF file
    // has the room to become RF64 in place (a JUNK chunk first after WAVE, or padding of 36
    // bytes or more before the data), else MaxLength().
    int64_t GrowthLimit() const;
    // The ds64 chunk's body without a chunk table, and the bounds of what makes room for it.
    static constexpr int64_t kDs64Body = 28;
    static constexpr int64_t kMaxPlaceholder = 4096;
    static constexpr int64_t kMaxHeadChunks = 1 << 16;

    WaveHeader m_header{};
    int64_t m_nDataOffset = 58;
    bool m_bOpen = false;
    bool m_bOwnsHandle = false;
    uint8_t* m_pBuffer = nullptr;
    int m_nBufferSize = 0;
    int m_nSrcRate = 0, m_nSrcChannels = 0;
    int m_nDstRate = 0, m_nDstChannels = 0;
    SampleFormat m_srcFormat, m_dstFormat;
    // Samples the converting reads limited to the target's range (a float beyond full scale into
    // an integer format), added up until the caller resets it.
    int64_t m_nClipped = 0;

private:
    // The layout the store needs from what the scan found; loads the trailer.
    void TakeLayout(WaveLayout& layout, const RiffScan& scan);
    void PlaceTrailer(WaveLayout& layout);
    void WritePaddingHeaders(WaveLayout& layout, int64_t nPadding);
    void PlanHeaderAt(int64_t nPadding, int64_t nDataBytes, std::vector<FilePatch>& patches,
                      int64_t& nFileLength) const;
    int BytesPerFrame() const;

    std::shared_ptr<WaveLayout> m_pLayout;
    RiffScan m_scan; // of the last ReadHeader, for CheckEditable
    int64_t m_nLeftoverLength = 0;
};
