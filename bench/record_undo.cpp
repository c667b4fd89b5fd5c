// SPDX-License-Identifier: MIT
// The cost of keeping a recording undoable, per recorded buffer: the save of the old frames under
// it (copied into the undo data file, flushed, its header written and flushed) before the buffer
// is written over them, against the buffer's own write and the half second the device takes to
// fill the next one. A minute recorded over a file of 44100 Hz 16-bit stereo, in the engine's
// buffers of 98304 bytes.
#include "BenchFiles.h"
#include "document/RecordUndo.h"
#include "wavefile/CWaveFile.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

int main()
{
    const char* pszTmp = std::getenv("TMPDIR");
    std::string strDir = std::string(pszTmp ? pszTmp : "/tmp") + "/qorin-record-bench-XXXXXX";
    if (!mkdtemp(strDir.data()))
        return 1;
    const std::string strWave = strDir + "/a.wav", strData = strDir + "/undo.wav";
    constexpr int nBuffer = 98304;          // 0.557 s of sound
    constexpr int64_t nData = 120 * 176400; // two minutes
    constexpr int nBuffers = 108;           // a minute
    if (!Bench::WriteStereo16(strWave, nData, [](int64_t, uint32_t x) { return int16_t(x >> 16); }))
        return 1;
    CWaveFile wave;
    if (!wave.OpenWave(strWave, CFile::modeReadWrite))
        return 1;
    std::vector<uint8_t> buf(nBuffer, 0x5A);
    std::vector<double> saves, writes;
    RecordUndo undo;
    undo.Begin(wave, strData, 0, nData);
    for (int i = 0; i < nBuffers; ++i) {
        const int nPos = i * nBuffer;
        const double t0 = Bench::Now();
        if (!undo.Save(nPos, nBuffer))
            return 1;
        const double t1 = Bench::Now();
        if (!wave.WriteData(buf.data(), nPos, nBuffer))
            return 1;
        writes.push_back(Bench::Now() - t1);
        saves.push_back(t1 - t0);
    }
    undo.End();
    wave.Close();
    const double dMax = *std::max_element(saves.begin(), saves.end());
    std::printf("record a minute over samples, %d buffers of %d bytes (557 ms each):\n", nBuffers,
                nBuffer);
    std::printf("  undo save per buffer: median %.2f ms, max %.2f ms (%.1f %% of a buffer)\n",
                Bench::Median(saves), dMax, dMax * 100 / 557);
    std::printf("  the buffer's own write: median %.2f ms\n", Bench::Median(writes));
    std::remove(strWave.c_str());
    std::remove(strData.c_str());
    rmdir(strDir.c_str());
    return 0;
}
