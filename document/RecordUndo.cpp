// SPDX-License-Identifier: MIT
#include "document/RecordUndo.h"

#include "platform/CFileException.h"
#include "wavefile/RiffScan.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

void RecordUndo::Begin(CWaveFile& wave, const std::string& strPath, int64_t nFrom, int64_t nOldEnd)
{
    End();
    if (!m_data.OpenWave(strPath,
                         CFile::modeCreate | CFile::modeReadWrite | CFile::modeStateFile)) {
        const int err = m_data.GetOpenError();
        throw CFileException(CFileException::opOpen, strPath, err ? err : EIO);
    }
    m_data.SetSampleFormat(wave.GetSampleFormat(), wave.m_header.nChannels,
                           wave.m_header.nSamplesPerSec);
    m_pWave = &wave;
    // Taken now: the user's thread reads through the same store while Save runs, and a recording
    // never moves the samples' start.
    m_nDataOffset = wave.m_nDataOffset;
    m_nFrom = nFrom;
    m_nOldEnd = std::max(nOldEnd, nFrom);
    m_nSavedEnd = nFrom;
    try {
        m_data.WriteHeader(true);
        m_data.Sync();
    } catch (...) {
        m_data.Close();
        throw;
    }
}

bool RecordUndo::Save(int64_t nPosition, int64_t n)
{
    if (!m_data.IsOpen())
        return true;
    const int64_t nFrom = std::max(nPosition, m_nSavedEnd);
    const int64_t nTo = std::min(nPosition + n, m_nOldEnd);
    if (nFrom >= nTo)
        return true; // past the old end, or saved already
    if (nPosition > m_nSavedEnd)
        return false; // a gap would leave old bytes unsaved
    try {
        m_data.CopyRange(*m_pWave, m_nDataOffset + nFrom, nTo - nFrom,
                         m_data.m_nDataOffset + (nFrom - m_nFrom));
        // The samples first, then the count that names them: a count on disk never names bytes
        // that are not.
        m_data.Sync();
        m_data.WriteHeader(true);
        m_data.Sync();
    } catch (const CFileException&) {
        // The data keeps only the frames its count names: bytes of the failed copy behind them
        // would shift the frames that the history finds from the data's end.
        try {
            m_data.SetLength(m_data.m_nDataOffset + (m_nSavedEnd - m_nFrom));
            m_data.WriteHeader(true);
            m_data.Sync();
        } catch (const CFileException&) {
        }
        return false;
    }
    m_nSavedEnd = nTo;
    return true;
}

int64_t RecordUndo::End()
{
    const int64_t nSaved = m_nSavedEnd - m_nFrom;
    m_data.Close();
    m_pWave = nullptr;
    m_nDataOffset = m_nFrom = m_nOldEnd = m_nSavedEnd = 0;
    return nSaved;
}

int64_t RecordUndo::RecoverFrames(const std::string& strPath, int nFrameBytes)
{
    try {
        CFile f;
        if (!f.Open(strPath, CFile::modeReadWrite | CFile::modeStateFile) || nFrameBytes <= 0)
            return -1;
        // The data file is a new file in one of the own layouts, told apart by its fmt chunk.
        uint8_t header[CWaveFile::kExtensibleHeaderSize] = {};
        const int nGot = f.Read(header, sizeof header, 0);
        const int nHeader =
            Le32(header + 16) == 40 ? CWaveFile::kExtensibleHeaderSize : CWaveFile::kHeaderSize;
        if (nGot < nHeader || std::memcmp(header, "RIFF", 4) != 0
            || std::memcmp(header + nHeader - 8, "data", 4) != 0)
            return -1;
        const int64_t nCounted = Le32(header + nHeader - 4);
        const int64_t nLength = f.GetLength();
        const int64_t nFrames = std::min(nCounted, nLength - nHeader) / nFrameBytes;
        const int64_t nBytes = nFrames * nFrameBytes;
        if (nLength == nHeader + nBytes && nCounted == nBytes)
            return nFrames;
        f.SetLength(nHeader + nBytes);
        f.Close();
        CWaveFile wave;
        if (!wave.OpenWave(strPath, CFile::modeReadWrite | CFile::modeStateFile))
            return -1;
        wave.WriteHeader(true);
        wave.Sync();
        return nFrames;
    } catch (const CFileException&) {
        return -1;
    }
}
