// SPDX-License-Identifier: MIT
// The store's fixed costs: opening a file (1 MiB against 2 GiB, sparse, with chunks before and
// after the data) and the header rewrite that follows every WriteData, in microseconds per call.
#include "wavefile/CWaveFile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

double MicrosSince(Clock::time_point t0, int nCalls)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / nCalls;
}

void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

// RIFF/WAVE with fmt, a LIST chunk, data of nData bytes (left sparse) and a LIST after the data.
bool MakeFile(const std::string& strPath, int64_t nData)
{
    std::vector<uint8_t> h(12 + 24 + 40 + 8, 0);
    std::copy_n("RIFF", 4, h.begin());
    std::copy_n("WAVEfmt ", 8, h.begin() + 8);
    Put32(h, 16, 16);
    const uint8_t fmt[16] = {1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0};
    std::copy_n(fmt, 16, h.begin() + 20);
    std::copy_n("LIST", 4, h.begin() + 36);
    Put32(h, 40, 32);
    std::copy_n("data", 4, h.begin() + 76);
    Put32(h, 80, static_cast<uint32_t>(nData));
    std::vector<uint8_t> tail(8 + 32, 'x');
    std::copy_n("LIST", 4, tail.begin());
    Put32(tail, 4, 32);
    Put32(h, 4, static_cast<uint32_t>(h.size() + nData + tail.size() - 8));
    FILE* f = std::fopen(strPath.c_str(), "wb");
    if (!f)
        return false;
    std::fwrite(h.data(), 1, h.size(), f);
    std::fseek(f, static_cast<long>(h.size() + nData), SEEK_SET);
    std::fwrite(tail.data(), 1, tail.size(), f);
    return std::fclose(f) == 0;
}
} // namespace

int main()
{
    const char* pszTmp = std::getenv("TMPDIR");
    std::string strDir = std::string(pszTmp ? pszTmp : "/tmp") + "/qorin-store-bench-XXXXXX";
    if (!mkdtemp(strDir.data()))
        return 1;
    const int kOpens = 2000, kWrites = 20000;
    for (int64_t nData : {int64_t(1) << 20, (int64_t(1) << 31) - 200}) {
        std::string strPath = strDir + "/f.wav";
        if (!MakeFile(strPath, nData))
            return 1;
        auto t0 = Clock::now();
        for (int i = 0; i < kOpens; ++i) {
            CWaveFile wave;
            wave.OpenWave(strPath, CFile::modeRead);
        }
        std::printf("open, %5lld MiB, chunks before and after the data: %.1f us\n",
                    static_cast<long long>(nData >> 20), MicrosSince(t0, kOpens));
        unlink(strPath.c_str());
    }
    for (bool bOwn : {true, false}) {
        std::string strPath = strDir + "/w.wav";
        CWaveFile wave;
        if (bOwn) {
            wave.OpenWave(strPath, CFile::modeCreate | CFile::modeReadWrite);
            wave.m_header.nChannels = 2;
            wave.m_header.nSamplesPerSec = 44100;
            wave.m_header.wBitsPerSample = 16;
            wave.WriteHeader(true);
        } else {
            MakeFile(strPath, 4096);
            wave.OpenWave(strPath, CFile::modeReadWrite);
        }
        uint8_t frame[4] = {1, 2, 3, 4};
        auto t0 = Clock::now();
        for (int i = 0; i < kWrites; ++i)
            if (!wave.WriteData(frame, (i % 1024) * 4, 4))
                return 1;
        std::printf("WriteData of one frame with its header rewrite, %s: %.2f us\n",
                    bOwn ? "own layout" : "chunks before and after the data",
                    MicrosSince(t0, kWrites));
        wave.Close();
        unlink(strPath.c_str());
    }
    rmdir(strDir.c_str());
    return 0;
}
