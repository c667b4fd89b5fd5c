// SPDX-License-Identifier: MIT
// The waveform view's speed on a 1 GiB stereo file at zoom -500 in a 1920-column view: one
// column cache refill against a plain pread of the same bytes, and a repaint that needs no
// refill. Prints one "name: value" line per figure.
#include "BenchFiles.h"
#include "document/CKelvoraDoc.h"
#include "waveview/CKelvoraView.h"
#include "waveview/SurfaceHost.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
using Bench::Median;
using Bench::Now;

constexpr int64_t kDataBytes = 1LL << 30;
constexpr int kWidth = 1920, kHeight = 300, kZoom = -500;

// Drops the cached pages of a byte range, so the next read goes to the disk.
void DropCache(int fd, int64_t nPos, int64_t nLength)
{
    posix_fadvise(fd, nPos, nLength, POSIX_FADV_DONTNEED);
}
} // namespace

int main(int argc, char** argv)
{
    std::string strDir = argc > 1 ? argv[1] : "/tmp";
    std::string strPath = strDir + "/qorin-view-bench.wav";
    auto sample = [](int64_t, uint32_t x) { return int16_t(x >> 16); };
    if (!Bench::WriteStereo16(strPath, kDataBytes, sample)) {
        std::fprintf(stderr, "cannot write %s\n", strPath.c_str());
        return 1;
    }

    IdlePanel panel;
    BlankScale scale;
    SurfaceHost host(kWidth, kHeight);
    CKelvoraView view(&host);
    CKelvoraDoc doc; // goes first, detaching the views
    doc.AddView(&panel);
    doc.AddView(&scale);
    doc.AddView(&view);
    doc.SetZoom(kZoom);
    doc.OnOpenDocument(strPath);
    doc.OpenPendingWave();
    if (doc.m_nDataLength <= 0) {
        std::fprintf(stderr, "cannot open %s\n", strPath.c_str());
        return 1;
    }
    view.PaintAll();

    const int nFrames = kWidth * -kZoom; // frames behind the columns
    const int nBytes = nFrames * 4;
    std::vector<char> buffer(size_t(nBytes) + 4096);
    int fd = open(strPath.c_str(), O_RDONLY);
    const int64_t nMax = view.MaxDisplayStart();
    std::vector<double> tRefill, tRead, tRepaint, tColdRefill, tColdRead;
    for (int i = 0; i < 41; ++i) {
        // Starts spread over the file, aligned to the columns as the cache aligns them.
        int nStart = int(int64_t(nMax) * ((i * 37) % 41) / 41) / 500 * 500;
        double t0 = Now();
        if (pread(fd, buffer.data(), size_t(nBytes), 58 + int64_t(nStart) * 4) != nBytes)
            return 1;
        double t1 = Now();
        doc.m_nDisplayStart = nStart;
        view.RefillColumnCache();
        double t2 = Now();
        view.Redraw(); // the cache is current: no frame is read
        double t3 = Now();
        if (i > 0) { // the first round warms buffers and the page cache
            tRead.push_back(t1 - t0);
            tRefill.push_back(t2 - t1);
            tRepaint.push_back(t3 - t2);
        }
    }
    for (int i = 0; i < 21; ++i) {
        int nStart = int(int64_t(nMax) * ((i * 13) % 21) / 21) / 500 * 500 + 500;
        int64_t nPos = 58 + int64_t(nStart) * 4;
        DropCache(fd, nPos, nBytes);
        double t0 = Now();
        if (pread(fd, buffer.data(), size_t(nBytes), nPos) != nBytes)
            return 1;
        double t1 = Now();
        DropCache(fd, nPos, nBytes);
        double t2 = Now();
        doc.m_nDisplayStart = nStart;
        view.RefillColumnCache();
        double t3 = Now();
        tColdRead.push_back(t1 - t0);
        tColdRefill.push_back(t3 - t2);
    }
    close(fd);
    unlink(strPath.c_str());

    double dRead = Median(tRead), dRefill = Median(tRefill), dRepaint = Median(tRepaint);
    std::printf("file: 1 GiB, 16-bit stereo; zoom %d; view %d x %d columns\n", kZoom, kWidth,
                kHeight);
    std::printf("frames read per refill: %d (%d bytes)\n", nFrames, nBytes);
    std::printf("page cache warm: pread of those bytes (median ms): %.3f\n", dRead);
    std::printf("page cache warm: cache refill (median ms): %.3f\n", dRefill);
    std::printf("page cache warm: refill / pread: %.2f (aim <= 1.5)\n", dRefill / dRead);
    double dColdRead = Median(tColdRead), dColdRefill = Median(tColdRefill);
    std::printf("from disk: pread of those bytes (median ms): %.3f\n", dColdRead);
    std::printf("from disk: cache refill (median ms): %.3f\n", dColdRefill);
    std::printf("from disk: refill / pread: %.2f (aim <= 1.5)\n", dColdRefill / dColdRead);
    std::printf("repaint without refill (median ms): %.3f (aim < 2)\n", dRepaint);
    return 0;
}
