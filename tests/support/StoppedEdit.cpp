// SPDX-License-Identifier: MIT
#include "tests/support/StoppedEdit.h"

#include "document/CKelvoraDoc.h"
#include "platform/CFileException.h"
#include "platform/FileFaults.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WaveContent.h"

#include <cerrno>

namespace testing_support {
std::vector<uint8_t> StopDeletePartWay(const std::string& strPath, int nLeft, int nRight,
                                       int nWritesDone)
{
    std::vector<uint8_t> samples = ParseWave(ReadBytes(strPath)).samples;
    CKelvoraDoc doc;
    doc.OnOpenDocument(strPath);
    if (!doc.OpenWaveFile(strPath))
        return {};
    const int nFrameBytes = doc.m_nChannels * doc.m_nBitsPerSample / 8;
    const int64_t nData = doc.m_wave.m_nDataOffset;
    doc.m_nLeft = nLeft;
    doc.m_nRight = nRight;
    const int hFile = doc.m_wave.GetHandle();
    int nWrites = 0;
    FileFaults::Install([&](FileFaults::Op op, int fd, int64_t nPos, int64_t) {
        const bool bData = op == FileFaults::Op::Write && fd == hFile && nPos >= nData;
        return bData && nWrites++ >= nWritesDone ? ENOSPC : 0;
    });
    try {
        doc.OnEditDelete();
    } catch (const CFileException&) {
    }
    FileFaults::Clear();
    samples.erase(samples.begin() + nLeft * nFrameBytes, samples.begin() + nRight * nFrameBytes);
    return samples;
}
} // namespace testing_support
