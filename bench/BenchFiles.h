// SPDX-License-Identifier: MIT
#pragma once

// What the benchmarks on large files share: a clock, a median, and a 16-bit stereo 44.1 kHz file
// of real samples written to disk.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace Bench {
inline double Now()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

inline void Put32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// nDataBytes of samples, each Sample(index in the file, a fresh pseudo-random number), not a
// sparse hole, so reads and reductions do their full work; synced, so a cold round can drop the
// pages again.
template <class Fn> bool WriteStereo16(const std::string& strPath, int64_t nDataBytes, Fn Sample)
{
    unsigned char h[58] = {};
    auto id = [&](int at, const char* s) { std::copy(s, s + 4, h + at); };
    id(0, "RIFF");
    Put32(h + 4, uint32_t(50 + nDataBytes));
    id(8, "WAVE");
    id(12, "fmt ");
    Put32(h + 16, 18);
    h[20] = 1;
    h[22] = 2;
    Put32(h + 24, 44100);
    Put32(h + 28, 44100 * 4);
    h[32] = 4;
    h[34] = 16;
    id(38, "fact");
    Put32(h + 42, 4);
    Put32(h + 46, uint32_t(nDataBytes / 4));
    id(50, "data");
    Put32(h + 54, uint32_t(nDataBytes));
    int fd = open(strPath.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    if (fd < 0 || write(fd, h, 58) != 58)
        return false;
    std::vector<int16_t> block(1 << 21);
    uint32_t x = 12345;
    for (int64_t done = 0; done < nDataBytes; done += int64_t(block.size()) * 2) {
        for (size_t i = 0; i < block.size(); ++i) {
            x = x * 1664525u + 1013904223u;
            block[i] = Sample(done / 2 + int64_t(i), x);
        }
        if (write(fd, block.data(), block.size() * 2) != ssize_t(block.size() * 2))
            return false;
    }
    return fdatasync(fd) == 0 && close(fd) == 0;
}
} // namespace Bench
