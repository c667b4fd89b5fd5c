#pragma once

#include "platform/CFile.h"

#include <cstdint>
#include <string>
#include <vector>

// The 58-byte header image, in two pieces that are read and written separately:
// bytes 0..37 (RIFF, WAVE, the 18-byte fmt chunk) and bytes 38..57 (fact and data chunk headers).
struct WaveHeader
{
    // first piece, bytes 0..37
    char riffId[4];
    uint32_t riffSize;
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
    uint32_t dwFrames;
    char dataId[4];
    uint32_t dataSize;
};

// The wave file store: reads and writes one wave file on disk by byte offsets counted from the
// first sample byte, moves frames inside the file and converts frames to another format. It never
// holds more than one block of the file in memory.
//
// Files of the program's own layout (fmt of 18 bytes, fact, data at 58) are read and written as
// they are. Files of another layout (44-byte header, chunks before or after the data) keep their
// layout: m_nDataOffset is where their samples begin, the header write updates their own size
// fields in place, and chunks after the data follow the data through every edit.
class CWaveFile : public CFile
{
public:
    CWaveFile();
    ~CWaveFile() override;

    // Opens by path (modes 0, 2, 0x1002) and reads the header; returns the result of the open.
    bool OpenWave(const std::string& strPath, unsigned nOpenFlags);
    // Borrows a descriptor of another store; reads no header and never closes it.
    bool AttachHandle(int hFile);

    bool ReadHeader();
    bool WriteHeader(bool bFromFileLength);

    int ReadData(void* pBuf, int nOffset, int nCount);        // bytes read, -1 when not open
    int WriteData(const void* pBuf, int nOffset, int nCount); // 1, -1 when not open
    bool MoveFrames(int nSrc, int nFrames, int nDst);
    bool ReserveBuffer(int nBytes);

    int SetConversion(int nFrames, int nRate, int8_t nChannels, int8_t nBits);
    int GetConvertedSize(int nFrames) const;
    int ReadConverted(void* pDst, int nSrcFrame, int nFrames); // bytes stored, -1 on failure

    // Sets the length of the whole file (header included), as the range delete and the shrinking
    // paste do; chunks after the data move to the new end of the data.
    void SetLength(int64_t nNewLength) override;

    // Why a document would refuse this file; empty when it can be edited. Only meaningful after
    // ReadHeader on a file opened by path.
    std::string CheckEditable() const;

    WaveHeader m_header{};
    int m_nDataOffset = 58;
    bool m_bOpen = false;
    bool m_bOwnsHandle = false;
    uint8_t* m_pBuffer = nullptr;
    int m_nBufferSize = 0;
    int m_nSrcRate = 0, m_nSrcChannels = 0, m_nSrcBits = 0;
    int m_nDstRate = 0, m_nDstChannels = 0, m_nDstBits = 0;
};
