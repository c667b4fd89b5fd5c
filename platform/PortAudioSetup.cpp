// SPDX-License-Identifier: MIT
#include "platform/PortAudioSetup.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace {
std::mutex g_paMutex;
bool g_bPaReady = false; // under g_paMutex
int g_nOpenStreams = 0;  // under g_paMutex

void SilentAlsaErrors(const char*, int, const char*, int, const char*, ...) {}
void SilentJackMessage(const char*) {}

void SilenceChatter()
{
    snd_lib_error_set_handler(SilentAlsaErrors);
    setenv("JACK_NO_START_SERVER", "1", 0);
    // libjack comes in with PortAudio's JACK host API; reaching it through the dynamic linker
    // keeps Qorin free of a JACK dependency of its own.
    using SetFn = void (*)(void (*)(const char*));
    for (const char* pszName : {"jack_set_error_function", "jack_set_info_function"}) {
        if (auto pfn = reinterpret_cast<SetFn>(dlsym(RTLD_DEFAULT, pszName)))
            pfn(SilentJackMessage);
    }
}

// PortAudio's ALSA host opens every PCM the configuration defines to list it as a device. The
// converter plug-ins of libasound2-plugins (a52, upmix, rate converters, ...) are no devices to
// play a file on, and opening them maps libavcodec and friends: 15 MiB of resident memory. They
// are left out of the configuration while PortAudio builds its list; the next open reloads the
// whole configuration, so a device string may still name them.
void HideConverterPlugins()
{
    static const char* const kHidden[] = {"a52",     "upmix",      "vdownmix",  "speex",
                                          "lavrate", "samplerate", "speexrate", "jack",
                                          "oss",     "usbstream"};
    if (snd_config_update() < 0 || !snd_config)
        return;
    snd_config_t* pPcm = nullptr;
    if (snd_config_search(snd_config, "pcm", &pPcm) < 0)
        return;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, pPcm)
    {
        snd_config_t* pNode = snd_config_iterator_entry(i);
        const char* pszId = nullptr;
        if (snd_config_get_id(pNode, &pszId) < 0 || !pszId)
            continue;
        for (const char* pszHidden : kHidden) {
            if (std::strncmp(pszId, pszHidden, std::strlen(pszHidden)) == 0) {
                snd_config_delete(pNode);
                break;
            }
        }
    }
}

// The stream stdio's stderr points to while a QuietCall lives: it drops what the quiet thread
// writes and hands every other thread's output on to the real stderr. Made once and never
// closed, since a thread may still write through it after stderr has been put back.
thread_local bool t_bQuiet = false;
std::atomic<FILE*> g_pRealStderr{nullptr};

ssize_t FilterWrite(void*, const char* pBuf, size_t nSize)
{
    if (t_bQuiet)
        return ssize_t(nSize);
    FILE* pReal = g_pRealStderr.load(std::memory_order_acquire);
    size_t nDone = std::fwrite(pBuf, 1, nSize, pReal);
    std::fflush(pReal);
    return nDone == 0 && nSize > 0 ? -1 : ssize_t(nDone);
}

FILE* Filter(FILE* pReal)
{
    static FILE* const pFilter = [pReal] {
        g_pRealStderr.store(pReal, std::memory_order_release);
        cookie_io_functions_t io{};
        io.write = FilterWrite;
        FILE* p = fopencookie(nullptr, "w", io);
        if (p)
            std::setvbuf(p, nullptr, _IONBF, 0); // as unbuffered as stderr itself
        return p;
    }();
    return pFilter;
}
} // namespace

namespace PortAudioSetup {
std::mutex& Mutex()
{
    return g_paMutex;
}

bool Ensure()
{
    if (g_bPaReady)
        return true;
    SilenceChatter();
    HideConverterPlugins();
    QuietCall quiet;
    g_bPaReady = Pa_Initialize() == paNoError;
    snd_config_update_free_global();
    return g_bPaReady;
}

void Reinitialise()
{
    if (!g_bPaReady || g_nOpenStreams > 0)
        return;
    Pa_Terminate();
    g_bPaReady = false;
    Ensure();
}

void StreamOpened()
{
    ++g_nOpenStreams;
}

void StreamClosed()
{
    --g_nOpenStreams;
}

int ResultOf(PaError err)
{
    switch (err) {
    case paNoError:
        return WaveResult::NoError;
    case paInvalidDevice:
        return WaveResult::BadDeviceId;
    case paDeviceUnavailable:
        return WaveResult::Allocated;
    case paHostApiNotFound:
    case paNotInitialized:
        return WaveResult::NoDriver;
    case paInsufficientMemory:
        return WaveResult::NoMem;
    case paInvalidChannelCount:
    case paInvalidSampleRate:
    case paSampleFormatNotSupported:
    case paBadIODeviceCombination:
        return WaveResult::BadFormat;
    default:
        return WaveResult::Error;
    }
}

int ClassifyOpenFailure(const std::string& strDevice, WaveDirection direction)
{
    snd_pcm_t* pPcm = nullptr;
    const int err = snd_pcm_open(&pPcm, strDevice.c_str(),
                                 direction == WaveDirection::Output ? SND_PCM_STREAM_PLAYBACK
                                                                    : SND_PCM_STREAM_CAPTURE,
                                 SND_PCM_NONBLOCK);
    if (err >= 0) {
        snd_pcm_close(pPcm);
        return WaveResult::BadFormat;
    }
    switch (-err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return WaveResult::BadDeviceId;
    case EBUSY:
    case EAGAIN:
        return WaveResult::Allocated;
    case ENOMEM:
        return WaveResult::NoMem;
    default:
        return WaveResult::NoDriver;
    }
}

QuietCall::QuietCall()
{
    if (std::getenv("QORIN_AUDIO_DEBUG"))
        return;
    FILE* pFilter = Filter(stderr);
    if (!pFilter)
        return;
    std::fflush(stderr);
    m_pSaved = stderr;
    t_bQuiet = true;
    stderr = pFilter;
}

QuietCall::~QuietCall()
{
    if (!m_pSaved)
        return;
    stderr = m_pSaved;
    t_bQuiet = false;
}
} // namespace PortAudioSetup
