// SPDX-License-Identifier: MIT
#include "wavefile/CWaveFile.h"

#include <algorithm>
#include <climits>
#include <cstring>

// The converting reads: source frames of the file's format, at a rate step, to another rate,
// channel count and sample format. The samples themselves go through ConvertFrames.

int64_t CWaveFile::SetConversion(int64_t nFrames, int nRate, int nChannels, SampleFormat format)
{
    m_nDstRate = nRate;
    m_nDstChannels = nChannels;
    m_dstFormat = format;
    m_nSrcRate = static_cast<int>(m_header.nSamplesPerSec);
    m_nSrcChannels = m_header.nChannels;
    m_srcFormat = GetSampleFormat();
    return GetConvertedSize(nFrames);
}

int64_t CWaveFile::SetConversion(int64_t nFrames, int nRate, int nChannels, int nBits)
{
    return SetConversion(nFrames, nRate, nChannels, SampleFormat::FromBits(nBits));
}

int64_t CWaveFile::GetConvertedSize(int64_t nFrames) const
{
    if (m_nSrcRate <= 0 || nFrames <= 0 || m_nDstRate <= 0)
        return 0;
    // frames x rate in 128 bits: 2^40 frames times a rate of 2^32 passes 64.
    const __int128 nOut = static_cast<__int128>(nFrames) * m_nDstRate / m_nSrcRate;
    const __int128 nBytes = nOut * m_dstFormat.FrameBytes(m_nDstChannels);
    return static_cast<int64_t>(std::clamp<__int128>(nBytes, 0, INT64_MAX));
}

int64_t CWaveFile::GetConvertedBytes(int64_t nFrames) const
{
    int nOutB = m_dstFormat.FrameBytes(m_nDstChannels);
    if (m_nSrcRate <= 0 || m_nDstRate <= 0 || nFrames <= 0 || nOutB <= 0)
        return 0;
    // The converting read's accumulator carries its remainder, so its frames add up to the
    // truncated product.
    int64_t nStep = std::min<int64_t>(int64_t(m_nDstRate) * 10000 / m_nSrcRate, INT_MAX);
    const int64_t nOut =
        std::min<int64_t>(static_cast<int64_t>(std::min<__int128>(
                              static_cast<__int128>(nFrames) * nStep / 10000, INT64_MAX)),
                          GetConvertedSize(nFrames) / nOutB);
    return nOut * nOutB;
}

int CWaveFile::ReadConverted(void* pDst, int64_t nSrcFrame, int nFrames)
{
    if (!m_bOpen)
        return -1;
    int64_t B = BytesPerFrame();
    // Formats the conversion has no rule for give nothing, and need no read.
    if (!CanConvert(m_srcFormat, m_nSrcChannels, m_dstFormat, m_nDstChannels) || m_nSrcRate <= 0
        || m_nDstRate <= 0 || m_srcFormat.FrameBytes(m_nSrcChannels) != B)
        return 0;
    int64_t nBytes = int64_t(std::max(nFrames, 0)) * B;
    if (nBytes > INT_MAX || nSrcFrame < 0)
        return -1;
    if (!ReserveBuffer(static_cast<int>(nBytes)))
        return -1;
    int nRead = ReadData(m_pBuffer, nSrcFrame * B, static_cast<int>(nBytes));
    if (nRead == -1)
        return -1;
    // Frames past what the file holds convert as silence rather than stale buffer contents.
    if (nBytes > nRead)
        std::memset(m_pBuffer + nRead, m_srcFormat.ZeroByte(), static_cast<size_t>(nBytes - nRead));

    const int64_t nStep = std::min<int64_t>(int64_t(m_nDstRate) * 10000 / m_nSrcRate, INT_MAX);
    const int nOutB = m_dstFormat.FrameBytes(m_nDstChannels);
    uint8_t* out = static_cast<uint8_t*>(pDst);
    // Target frames made from consecutive source frames are converted in one run: source frames
    // [nRunFrom, nRunFrom + nRun) become the nRun target frames before nOut.
    int64_t nOut = 0, nRunFrom = 0, nRun = 0;
    auto flush = [&] {
        if (nRun > 0)
            ConvertFrames(m_pBuffer + nRunFrom * B, m_srcFormat, m_nSrcChannels,
                          out + (nOut - nRun) * nOutB, m_dstFormat, m_nDstChannels, size_t(nRun),
                          &m_nClipped);
        nRun = 0;
    };
    auto emit = [&](int64_t nFrame) {
        if (nRun == 0 || nFrame != nRunFrom + nRun) {
            flush();
            nRunFrom = nFrame;
        }
        ++nRun;
        ++nOut;
    };

    // The truncated step never gives more than GetConvertedSize; the cap only guards the caller's
    // buffer where that size itself was cut to 2^31 bytes.
    const int64_t nMaxFrames = GetConvertedSize(nFrames) / nOutB;
    int64_t nAcc = 0;
    for (int k = 0; k < nFrames; ++k) {
        nAcc += nStep;
        int64_t r = std::min(nAcc / 10000, nMaxFrames - nOut);
        for (int64_t j = 0; j < r; ++j)
            emit(std::min<int64_t>(k + j, nFrames - 1));
        nAcc -= (nAcc / 10000) * 10000;
    }
    flush();
    return static_cast<int>(nOut * nOutB);
}
