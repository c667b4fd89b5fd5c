// SPDX-License-Identifier: MIT
// Preloaded into a program (LD_PRELOAD) to time how long it takes to hand its first buffer to
// ALSA: on the first snd_pcm_writei (or snd_pcm_mmap_commit, for a layer that writes through
// ALSA's mmap interface) it appends the milliseconds since QORIN_BENCH_T0 (nanoseconds of
// CLOCK_MONOTONIC, set by exec_mark or by the program itself) to the file QORIN_BENCH_MARK, once
// for each value of QORIN_BENCH_T0.
#include <alsa/asoundlib.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <mutex>
#include <string>

namespace {
std::mutex g_mutex;
std::string g_strMarked; // the QORIN_BENCH_T0 marked last

void Mark()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    std::lock_guard lock(g_mutex);
    const char* pszT0 = std::getenv("QORIN_BENCH_T0");
    const char* pszFile = std::getenv("QORIN_BENCH_MARK");
    if (!pszT0 || !pszFile || g_strMarked == pszT0)
        return;
    g_strMarked = pszT0;
    const double dNow = double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
    if (FILE* pFile = std::fopen(pszFile, "a")) {
        std::fprintf(pFile, "%.3f\n", (dNow - std::strtod(pszT0, nullptr)) / 1e6);
        std::fclose(pFile);
    }
}
} // namespace

extern "C" snd_pcm_sframes_t snd_pcm_writei(snd_pcm_t* pPcm, const void* pBuf,
                                            snd_pcm_uframes_t nFrames)
{
    using Fn = snd_pcm_sframes_t (*)(snd_pcm_t*, const void*, snd_pcm_uframes_t);
    static const Fn pfnNext = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "snd_pcm_writei"));
    Mark();
    return pfnNext(pPcm, pBuf, nFrames);
}

extern "C" snd_pcm_sframes_t snd_pcm_mmap_commit(snd_pcm_t* pPcm, snd_pcm_uframes_t nOffset,
                                                 snd_pcm_uframes_t nFrames)
{
    using Fn = snd_pcm_sframes_t (*)(snd_pcm_t*, snd_pcm_uframes_t, snd_pcm_uframes_t);
    static const Fn pfnNext = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "snd_pcm_mmap_commit"));
    Mark();
    return pfnNext(pPcm, nOffset, nFrames);
}
