// SPDX-License-Identifier: MIT
// The drawing of files of every sample format, per byte of samples read: the column-cache refill
// of a 1000-column view at zoom -500 (the peak display) and -50 (the level display), from the
// page cache, and the summary's build without a cache file, each in elapsed and in processor time
// (which a busy machine disturbs less); the process's peak resident memory.
//   formats_draw make FILE FORMAT MIB   writes a stereo 48 kHz file of MIB MiB of noise
//   formats_draw draw FILE              prints "name: value" lines of the figures
#include "BenchFiles.h"
#include "ViewRig.h"
#include "document/CKelvoraDoc.h"
#include "platform/SampleFormat.h"
#include "waveview/CKelvoraView.h"
#include "waveview/SurfaceHost.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {
using Bench::Median;
using Bench::Now;

constexpr int kWidth = 1000, kHeight = 300;

double CpuMs(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Per MiB: elapsed and processor milliseconds.
struct Cost
{
    double dWall = 0, dCpu = 0;
};

// Noise over the whole range (floats within -1 .. 1), written in blocks of a few MiB.
bool Make(const std::string& strPath, SampleFormat f, int64_t nMB)
{
    CWaveFile wave;
    if (!wave.OpenWave(strPath, CFile::modeCreate | CFile::modeReadWrite))
        return false;
    wave.SetSampleFormat(f, 2, 48000);
    const int64_t nFrameBytes = f.FrameBytes(2);
    const int64_t nBytes = nMB * 1024 * 1024 / nFrameBytes * nFrameBytes;
    std::vector<uint8_t> block(size_t(4 * 1024 * 1024 / nFrameBytes * nFrameBytes));
    std::mt19937 rng(7);
    for (int64_t at = 0; at < nBytes; at += int64_t(block.size())) {
        const size_t n = size_t(std::min<int64_t>(int64_t(block.size()), nBytes - at));
        for (size_t i = 0; i < n; i += size_t(f.Bytes()))
            f.Write(block.data() + i, std::uniform_real_distribution<double>(-1, 1)(rng));
        wave.Write(block.data(), int(n), wave.m_nDataOffset + at);
    }
    wave.WriteHeader(true);
    return fdatasync(wave.GetHandle()) == 0;
}

struct Rig : Bench::ViewRig
{
    explicit Rig(const std::string& strPath) : ViewRig(strPath, kWidth, kHeight) {}
};

// Per MiB of samples a refill of the view reads at the zoom, over stretches spread through the
// file (each read once before, so all from the page cache).
Cost RefillPerMiB(Rig& rig, int16_t nZoom)
{
    const int64_t nFrameBytes = rig.doc.GetSampleFormat().FrameBytes(rig.doc.m_nChannels);
    const int64_t nFrames = rig.doc.m_nDataLength / nFrameBytes;
    const int64_t nSpan = int64_t(kWidth) * -nZoom;
    rig.doc.SetZoom(nZoom);
    std::vector<double> wall, cpu;
    for (int round = 0; round < 4; ++round) {
        double dWall = 0, dCpu = 0;
        int64_t nRead = 0;
        for (int64_t s = 0; s + nSpan <= nFrames; s += nSpan) {
            rig.doc.m_nDisplayStart = int32_t(s);
            const double t0 = Now(), c0 = CpuMs(CLOCK_THREAD_CPUTIME_ID);
            rig.view.RefillColumnCache();
            dCpu += CpuMs(CLOCK_THREAD_CPUTIME_ID) - c0;
            dWall += Now() - t0;
            nRead += nSpan * nFrameBytes;
        }
        if (round > 0) {
            wall.push_back(dWall / (double(nRead) / 1048576));
            cpu.push_back(dCpu / (double(nRead) / 1048576));
        }
    }
    return {Median(wall), Median(cpu)};
}

// The summary's worker threads count in the process's processor time.
Cost SummaryPerMiB(Rig& rig)
{
    std::vector<double> wall, cpu;
    for (int i = 0; i < 3; ++i) {
        int hFile = rig.doc.m_wave.GetHandle();
        const double t0 = Now(), c0 = CpuMs(CLOCK_PROCESS_CPUTIME_ID);
        rig.doc.m_summary.Start(hFile, rig.doc.m_wave.m_nDataOffset, rig.doc.m_nDataLength,
                                rig.doc.m_nChannels, rig.doc.GetSampleFormat(), std::string());
        while (!rig.doc.m_summary.IsComplete())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        const double dMiB = double(rig.doc.m_nDataLength) / 1048576;
        wall.push_back((Now() - t0) / dMiB);
        cpu.push_back((CpuMs(CLOCK_PROCESS_CPUTIME_ID) - c0) / dMiB);
    }
    return {Median(wall), Median(cpu)};
}

void Print(const char* pszName, Cost c)
{
    std::printf("%s_ms_per_mib: %.4f\n%s_cpu_ms_per_mib: %.4f\n", pszName, c.dWall, pszName,
                c.dCpu);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "make") == 0) {
        const SampleFormat f = SampleFormat::FromName(argv[3]);
        return f.IsKnown() && Make(argv[2], f, std::atoll(argv[4])) ? 0 : 1;
    }
    if (argc != 3 || std::strcmp(argv[1], "draw") != 0) {
        std::fprintf(stderr, "usage: formats_draw make FILE FORMAT MIB | draw FILE\n");
        return 2;
    }
    Rig rig(argv[2]);
    if (rig.doc.m_nDataLength <= 0)
        return 1;
    std::vector<char> all(1 << 20);
    int fd = open(argv[2], O_RDONLY);
    while (read(fd, all.data(), all.size()) > 0) {
    }
    close(fd);
    std::printf("format: %s\n", rig.doc.GetSampleFormat().Name());
    Print("refill_500", RefillPerMiB(rig, -500));
    Print("refill_50", RefillPerMiB(rig, -50));
    Print("summary", SummaryPerMiB(rig));
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("peak_rss_kib: %ld\n", ru.ru_maxrss);
    return 0;
}
