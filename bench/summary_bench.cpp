// SPDX-License-Identifier: MIT
// The summary on a 1.9 GiB stereo file: its build against a plain sequential read of the file
// (as `cat FILE > /dev/null` reads it), warm and cold; the longest repaint of the overview and of
// a coarse waveform while it builds; the open of a cached summary up to a drawn overview; a full
// redraw of a 1920-column view zoomed out to the whole file; the cache file's size.
// Prints one "name: value" line per figure.
#include "BenchFiles.h"
#include "ViewRig.h"
#include "document/CKelvoraDoc.h"
#include "waveview/CKelvoraView.h"
#include "waveview/OverviewStrip.h"
#include "waveview/SurfaceHost.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
using Bench::Median;
using Bench::Now;

constexpr int kWidth = 1920, kHeight = 300;

void DropCache(const std::string& strPath)
{
    int fd = open(strPath.c_str(), O_RDONLY);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
}

// What cat does: read() in 128 KiB pieces to the end.
double CatTime(const std::string& strPath)
{
    std::vector<char> buffer(128 * 1024);
    double t0 = Now();
    int fd = open(strPath.c_str(), O_RDONLY);
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    while (read(fd, buffer.data(), buffer.size()) > 0) {
    }
    close(fd);
    return Now() - t0;
}

struct Rig : Bench::ViewRig
{
    explicit Rig(const std::string& strPath) : ViewRig(strPath, kWidth, kHeight) {}
};

// Builds the summary (no cache when bCache is false); returns the time to completion and the
// longest repaint of overview plus coarse waveform meanwhile.
double Build(Rig& rig, bool bCache, double& dLongestRepaint)
{
    SurfaceDC strip(kWidth, 44);
    OverviewStrip overview;
    rig.view.ShowWholeFile();
    double t0 = Now();
    int hFile = rig.doc.m_wave.GetHandle();
    rig.doc.m_summary.Start(hFile, rig.doc.m_wave.m_nDataOffset, rig.doc.m_nDataLength,
                            rig.doc.m_nChannels, rig.doc.GetSampleFormat(),
                            bCache ? WaveSummary::CachePathFor(hFile) : std::string());
    dLongestRepaint = 0;
    while (!rig.doc.m_summary.IsComplete()) {
        double a = Now();
        overview.Draw(strip, rig.doc, rig.view.FramesVisible(kWidth), false);
        rig.view.RefillColumnCache();
        rig.view.Redraw();
        dLongestRepaint = std::max(dLongestRepaint, Now() - a);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    return Now() - t0;
}
} // namespace

int main(int argc, char** argv)
{
    std::string strDir = argc > 1 ? argv[1] : "/tmp";
    int64_t nMB = argc > 2 ? std::atoll(argv[2]) : 1900;
    std::string strPath = strDir + "/qorin-summary-bench.wav";
    setenv("QORIN_STATE_DIR", (strDir + "/state").c_str(), 1);
    // Loudness that changes along the file, so the overview has something to show.
    auto sample = [](int64_t nSample, uint32_t x) {
        int nRange = 1 + int(nSample / 4000000 % 32) * 1000;
        return int16_t(int(x >> 16) % nRange);
    };
    if (!Bench::WriteStereo16(strPath, nMB * 1024 * 1024, sample)) {
        std::fprintf(stderr, "cannot write %s\n", strPath.c_str());
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the cache takes settled files

    double dRepaint = 0, dMaxRepaint = 0;
    CatTime(strPath);
    std::vector<double> warmCat, warmBuild, coldCat, coldBuild;
    for (int i = 0; i < 3; ++i) {
        warmCat.push_back(CatTime(strPath));
        Rig rig(strPath);
        warmBuild.push_back(Build(rig, false, dRepaint));
        dMaxRepaint = std::max(dMaxRepaint, dRepaint);
    }
    for (int i = 0; i < 2; ++i) {
        DropCache(strPath);
        coldCat.push_back(CatTime(strPath));
        DropCache(strPath);
        Rig rig(strPath);
        coldBuild.push_back(Build(rig, false, dRepaint));
        dMaxRepaint = std::max(dMaxRepaint, dRepaint);
    }
    std::printf("file: %lld MiB, 16-bit stereo\n", static_cast<long long>(nMB));
    std::printf("warm: cat %.0f ms, summary %.0f ms, ratio %.2f (limit 1.20)\n", Median(warmCat),
                Median(warmBuild), Median(warmBuild) / Median(warmCat));
    std::printf("cold: cat %.0f ms, summary %.0f ms, ratio %.2f (limit 1.20)\n", Median(coldCat),
                Median(coldBuild), Median(coldBuild) / Median(coldCat));
    std::printf("longest repaint of overview and coarse view while building: %.1f ms (limit 20)\n",
                dMaxRepaint);

    std::string strCache;
    {
        Rig rig(strPath);
        Build(rig, true, dRepaint);
        strCache = WaveSummary::CachePathFor(rig.doc.m_wave.GetHandle());
    }
    struct stat st
    {
    };
    stat(strCache.c_str(), &st);
    std::printf("cache file: %lld bytes, 1/%.0f of the data\n", static_cast<long long>(st.st_size),
                double(nMB * 1024 * 1024) / double(std::max<off_t>(st.st_size, 1)));
    std::vector<double> cached;
    for (int i = 0; i < 5; ++i) {
        double t0 = Now();
        Rig rig(strPath);
        SurfaceDC strip(kWidth, 44);
        OverviewStrip overview;
        int hFile = rig.doc.m_wave.GetHandle();
        rig.doc.m_summary.Start(hFile, rig.doc.m_wave.m_nDataOffset, rig.doc.m_nDataLength,
                                rig.doc.m_nChannels, rig.doc.GetSampleFormat(),
                                WaveSummary::CachePathFor(hFile));
        while (!rig.doc.m_summary.IsComplete())
            std::this_thread::yield();
        overview.Draw(strip, rig.doc, rig.view.FramesVisible(kWidth), false);
        cached.push_back(Now() - t0);
        if (!rig.doc.m_summary.LoadedFromCache())
            std::printf("(the cache was not used)\n");

        if (i == 4) {
            rig.view.ShowWholeFile();
            std::vector<double> redraw;
            for (int k = 0; k < 21; ++k) {
                double a = Now();
                rig.view.RefillColumnCache();
                rig.view.PaintAll();
                redraw.push_back(Now() - a);
            }
            std::printf("whole file in %d columns (zoom 1/%lld): full redraw %.2f ms (limit 5)\n",
                        kWidth, static_cast<long long>(-rig.doc.ViewZoom()), Median(redraw));
        }
    }
    std::printf("open with a cached summary to a drawn overview: %.1f ms (limit 50)\n",
                Median(cached));
    unlink(strCache.c_str());
    unlink(strPath.c_str());
    return 0;
}
