// SPDX-License-Identifier: MIT
// The wave device layer on PortAudio's callback mode and its ALSA host API.
//
// Threads: the audio callback (PortAudio's) only copies between PortAudio's buffer and the queued
// headers; it takes queued headers from a lock-free ring and hands finished ones on through a
// second one, waking the notification thread with a semaphore. The notification thread (one per
// device object, living as long as it) delivers the notifications, so the owner's file reads and
// writes never run in the audio callback and may call back into the device. The API calls are
// serialised by a mutex the callback never takes.
#include "platform/WaveDevice.h"

#include <alsa/asoundlib.h>
#include <pa_linux_alsa.h>
#include <portaudio.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <sched.h>
#include <semaphore.h>
#include <thread>
#include <unistd.h>

namespace {
// Single producer, single consumer. Producers of the pending ring are serialised by the device's
// mutex; the done ring's producer is the callback, or a reset once the stream has stopped.
class HeaderRing
{
public:
    bool Push(WaveHdr* pHdr)
    {
        const unsigned nTail = m_nTail.load(std::memory_order_relaxed);
        const unsigned nNext = (nTail + 1) % kSize;
        if (nNext == m_nHead.load(std::memory_order_acquire))
            return false;
        m_slots[nTail] = pHdr;
        m_nTail.store(nNext, std::memory_order_release);
        return true;
    }
    bool Empty() const
    {
        return m_nHead.load(std::memory_order_acquire) == m_nTail.load(std::memory_order_acquire);
    }
    WaveHdr* Pop()
    {
        const unsigned nHead = m_nHead.load(std::memory_order_relaxed);
        if (nHead == m_nTail.load(std::memory_order_acquire))
            return nullptr;
        WaveHdr* pHdr = m_slots[nHead];
        m_nHead.store((nHead + 1) % kSize, std::memory_order_release);
        return pHdr;
    }

private:
    static constexpr unsigned kSize = 64;
    std::array<WaveHdr*, kSize> m_slots{};
    std::atomic<unsigned> m_nHead{0};
    std::atomic<unsigned> m_nTail{0};
};

void SilentAlsaErrors(const char*, int, const char*, int, const char*, ...) {}
void SilentJackMessage(const char*) {}

// Debian's PortAudio reports every failed ALSA call on stderr ("Expression ... failed"); a
// device that is not there is an answer here, not an error to print. Fd 2 points to /dev/null
// around PortAudio's calls (taken under g_paMutex, so they never nest), unless
// QORIN_AUDIO_DEBUG is set.
class QuietStderr
{
public:
    QuietStderr()
    {
        if (std::getenv("QORIN_AUDIO_DEBUG"))
            return;
        std::fflush(stderr);
        m_nSaved = dup(STDERR_FILENO);
        const int nNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (m_nSaved < 0 || nNull < 0) {
            if (nNull >= 0)
                close(nNull);
            return;
        }
        dup2(nNull, STDERR_FILENO);
        close(nNull);
    }
    ~QuietStderr()
    {
        if (m_nSaved < 0)
            return;
        std::fflush(stderr);
        dup2(m_nSaved, STDERR_FILENO);
        close(m_nSaved);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int m_nSaved = -1;
};

// PortAudio answers "illegal combination of devices" for every ALSA device string it cannot
// open, so ALSA itself is asked whether the device is there before the format is blamed.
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

// PortAudio is initialised once per process, on first use. ALSA's and JACK's complaints about
// devices and servers that are not there go nowhere instead of onto stderr.
std::mutex g_paMutex;
bool g_bPaReady = false;
int g_nOpenStreams = 0;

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

bool EnsurePortAudio()
{
    if (g_bPaReady)
        return true;
    SilenceChatter();
    HideConverterPlugins();
    QuietStderr quiet;
    g_bPaReady = Pa_Initialize() == paNoError;
    snd_config_update_free_global();
    return g_bPaReady;
}

// A sound server started after initialisation is only seen after a new initialisation, which
// is only allowed while no stream is open.
void ReinitialisePortAudio()
{
    if (!g_bPaReady || g_nOpenStreams > 0)
        return;
    Pa_Terminate();
    g_bPaReady = false;
    EnsurePortAudio();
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

uint64_t NowMicroseconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

class PortAudioWaveDevice : public WaveDevice
{
public:
    explicit PortAudioWaveDevice(WaveDirection direction) : WaveDevice(direction)
    {
        sem_init(&m_sem, 0, 0);
    }

    ~PortAudioWaveDevice() override
    {
        Close();
        if (m_thread.joinable()) {
            m_bQuit = true;
            sem_post(&m_sem);
            m_thread.join();
        }
        sem_destroy(&m_sem);
    }

    int QueryFormat(const WaveFormat& format) override
    {
        std::lock_guard paLock(g_paMutex);
        int nResult = QueryLocked(format);
        if (nResult != 0 && !UsesDeviceString()) {
            ReinitialisePortAudio();
            nResult = QueryLocked(format);
        }
        return nResult;
    }

    int Open(const WaveFormat& format, WaveNotify pfnNotify, void* pInstance) override
    {
        std::lock_guard lock(m_mutex);
        if (m_pStream)
            return WaveResult::Allocated;
        if (format.wFormatTag != 1 || format.nBlockAlign == 0)
            return WaveResult::BadFormat;
        std::lock_guard paLock(g_paMutex);
        if (!EnsurePortAudio())
            return WaveResult::NoDriver;
        PaStreamParameters params;
        PaAlsaStreamInfo alsa;
        if (!MakeParameters(format, &params, &alsa))
            return WaveResult::BadDeviceId;
        m_format = format;
        m_pfnNotify = pfnNotify;
        m_pInstance = pInstance;
        m_pCurrent = nullptr;
        m_nCurrentPos = 0;
        m_bAbort = false;
        m_nWaitLimitUs = std::min<uint64_t>(
            20000, 500000ull * kFramesPerBuffer / std::max<uint32_t>(1, format.nSamplesPerSec));
        const bool bOutput = Direction() == WaveDirection::Output;
        PaError err =
            Pa_OpenStream(&m_pStream, bOutput ? nullptr : &params, bOutput ? &params : nullptr,
                          format.nSamplesPerSec, kFramesPerBuffer, paClipOff | paDitherOff,
                          &PortAudioWaveDevice::StreamCallback, this);
        if (err != paNoError) {
            m_pStream = nullptr;
            return ResultOf(err);
        }
        ++g_nOpenStreams;
        m_bRunning = false;
        if (!m_thread.joinable())
            m_thread = std::thread([this] { NotificationLoop(); });
        return WaveResult::NoError;
    }

    int Prepare(WaveHdr* pHdr) override
    {
        std::lock_guard lock(m_mutex);
        if (!pHdr || !pHdr->lpData)
            return WaveResult::Error;
        pHdr->dwFlags |= WaveHdrFlags::Prepared;
        return WaveResult::NoError;
    }

    int Unprepare(WaveHdr* pHdr) override
    {
        std::lock_guard lock(m_mutex);
        if (!pHdr)
            return WaveResult::Error;
        if (pHdr->dwFlags & WaveHdrFlags::InQueue)
            return WaveResult::StillPlaying;
        pHdr->dwFlags &= ~WaveHdrFlags::Prepared;
        return WaveResult::NoError;
    }

    int Queue(WaveHdr* pHdr) override
    {
        std::lock_guard lock(m_mutex);
        if (!m_pStream)
            return WaveResult::InvalidHandle;
        if (!(pHdr->dwFlags & WaveHdrFlags::Prepared))
            return WaveResult::Unprepared;
        if (pHdr->dwFlags & WaveHdrFlags::InQueue)
            return WaveResult::StillPlaying;
        pHdr->dwFlags = (pHdr->dwFlags | WaveHdrFlags::InQueue) & ~WaveHdrFlags::Done;
        pHdr->dwBytesRecorded = 0;
        if (!m_pending.Push(pHdr)) {
            pHdr->dwFlags &= ~WaveHdrFlags::InQueue;
            return WaveResult::NoMem;
        }
        // Output plays from the first queued buffer on, input waits for Start.
        if (Direction() == WaveDirection::Output && !m_bRunning)
            return StartLocked();
        return WaveResult::NoError;
    }

    int Start() override
    {
        std::lock_guard lock(m_mutex);
        if (!m_pStream)
            return WaveResult::InvalidHandle;
        return m_bRunning ? WaveResult::NoError : StartLocked();
    }

    int Stop() override
    {
        std::lock_guard lock(m_mutex);
        if (!m_pStream)
            return WaveResult::InvalidHandle;
        HaltLocked();
        // The buffer being filled comes back with what it holds; empty ones stay queued.
        if (Direction() == WaveDirection::Input && m_pCurrent) {
            m_pCurrent->dwBytesRecorded = m_nCurrentPos;
            m_done.Push(m_pCurrent);
            m_pCurrent = nullptr;
            m_nCurrentPos = 0;
            sem_post(&m_sem);
        }
        return WaveResult::NoError;
    }

    int Reset() override
    {
        std::lock_guard lock(m_mutex);
        if (!m_pStream)
            return WaveResult::InvalidHandle;
        HaltLocked();
        ReturnAllLocked();
        return WaveResult::NoError;
    }

    int Close() override
    {
        std::lock_guard lock(m_mutex);
        if (!m_pStream)
            return WaveResult::InvalidHandle;
        HaltLocked();
        ReturnAllLocked();
        std::lock_guard paLock(g_paMutex);
        Pa_CloseStream(m_pStream);
        m_pStream = nullptr;
        --g_nOpenStreams;
        return WaveResult::NoError;
    }

    bool IsOpen() const override
    {
        std::lock_guard lock(m_mutex);
        return m_pStream != nullptr;
    }

    bool IsIdle() const override
    {
        std::lock_guard lock(m_mutex);
        return m_pStream == nullptr && !m_bDelivering.load() && m_done.Empty();
    }

    int GetNumDevs() override
    {
        std::lock_guard paLock(g_paMutex);
        if (!EnsurePortAudio())
            return 0;
        if (UsesDeviceString())
            return 1;
        const bool bOutput = Direction() == WaveDirection::Output;
        int nCount = 0;
        for (int i = 0, n = Pa_GetDeviceCount(); i < n; ++i) {
            const PaDeviceInfo* pInfo = Pa_GetDeviceInfo(i);
            if (pInfo && (bOutput ? pInfo->maxOutputChannels : pInfo->maxInputChannels) > 0)
                ++nCount;
        }
        return nCount;
    }

    int GetCaps(WaveCaps* pCaps) override
    {
        std::lock_guard paLock(g_paMutex);
        if (!EnsurePortAudio())
            return WaveResult::NoDriver;
        const bool bOutput = Direction() == WaveDirection::Output;
        pCaps->strName = WaveDevices::DeviceName(Direction());
        pCaps->wChannels = 2;
        if (!UsesDeviceString()) {
            const PaDeviceIndex nDevice = DefaultDevice();
            const PaDeviceInfo* pInfo = nDevice == paNoDevice ? nullptr : Pa_GetDeviceInfo(nDevice);
            if (!pInfo)
                return WaveResult::BadDeviceId;
            pCaps->strName = pInfo->name;
            pCaps->wChannels =
                uint16_t(bOutput ? pInfo->maxOutputChannels : pInfo->maxInputChannels);
        }
        pCaps->dwFormats = 0;
        const uint32_t kRates[] = {11025, 22050, 44100};
        for (int r = 0; r < 3; ++r) {
            for (int nStereo = 0; nStereo < 2; ++nStereo) {
                for (int n16 = 0; n16 < 2; ++n16) {
                    WaveFormat f;
                    f.nChannels = uint16_t(nStereo + 1);
                    f.nSamplesPerSec = kRates[r];
                    f.wBitsPerSample = n16 ? 16 : 8;
                    f.nBlockAlign = uint16_t(f.nChannels * f.wBitsPerSample / 8);
                    f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
                    if (QueryLocked(f) == 0)
                        pCaps->dwFormats |= WaveCapsFormats::Bit(r, nStereo, n16);
                }
            }
        }
        return WaveResult::NoError;
    }

private:
    static constexpr unsigned long kFramesPerBuffer = 1024;

    bool UsesDeviceString() const { return !WaveDevices::DeviceName(Direction()).empty(); }

    PaDeviceIndex DefaultDevice() const
    {
        return Direction() == WaveDirection::Output ? Pa_GetDefaultOutputDevice()
                                                    : Pa_GetDefaultInputDevice();
    }

    // With no sound server PortAudio may list no default device; ALSA's "default" then stands in.
    bool MakeParameters(const WaveFormat& format, PaStreamParameters* pParams,
                        PaAlsaStreamInfo* pAlsa)
    {
        std::memset(pParams, 0, sizeof(*pParams));
        pParams->channelCount = format.nChannels;
        pParams->sampleFormat = format.wBitsPerSample == 8 ? paUInt8 : paInt16;
        if (format.wBitsPerSample != 8 && format.wBitsPerSample != 16)
            return false;
        m_strDeviceString = WaveDevices::DeviceName(Direction());
        PaDeviceIndex nDevice = paNoDevice;
        if (m_strDeviceString.empty()) {
            nDevice = DefaultDevice();
            if (nDevice == paNoDevice)
                m_strDeviceString = "default";
        }
        if (nDevice != paNoDevice) {
            const PaDeviceInfo* pInfo = Pa_GetDeviceInfo(nDevice);
            if (!pInfo)
                return false;
            pParams->device = nDevice;
            pParams->suggestedLatency = Direction() == WaveDirection::Output
                                            ? pInfo->defaultHighOutputLatency
                                            : pInfo->defaultHighInputLatency;
            return true;
        }
        PaAlsa_InitializeStreamInfo(pAlsa);
        pAlsa->deviceString = m_strDeviceString.c_str();
        pParams->device = paUseHostApiSpecificDeviceSpecification;
        pParams->suggestedLatency = 0.1;
        pParams->hostApiSpecificStreamInfo = pAlsa;
        return true;
    }

    int QueryLocked(const WaveFormat& format)
    {
        if (!EnsurePortAudio())
            return WaveResult::NoDriver;
        if (format.wFormatTag != 1 || format.nChannels == 0)
            return WaveResult::BadFormat;
        PaStreamParameters params;
        PaAlsaStreamInfo alsa;
        if (!MakeParameters(format, &params, &alsa))
            return WaveResult::BadFormat;
        const bool bOutput = Direction() == WaveDirection::Output;
        QuietStderr quiet;
        PaError err = Pa_IsFormatSupported(bOutput ? nullptr : &params, bOutput ? &params : nullptr,
                                           format.nSamplesPerSec);
        if (err == paFormatIsSupported)
            return WaveResult::NoError;
        if (err == paBadIODeviceCombination && !m_strDeviceString.empty())
            return ClassifyOpenFailure(m_strDeviceString, Direction());
        return ResultOf(err);
    }

    int StartLocked()
    {
        m_bAbort = false;
        PaError err = Pa_StartStream(m_pStream);
        if (err != paNoError)
            return ResultOf(err);
        m_bRunning = true;
        return WaveResult::NoError;
    }

    // After this the callback no longer runs, so this thread may take over both rings' ends.
    void HaltLocked()
    {
        if (!m_bRunning)
            return;
        m_bAbort = true;
        // Output lets PortAudio play what it already holds (the end of the last buffer that
        // came back); input ends at once.
        if (Direction() == WaveDirection::Output)
            Pa_StopStream(m_pStream);
        else
            Pa_AbortStream(m_pStream);
        m_bRunning = false;
    }

    void ReturnAllLocked()
    {
        bool bAny = false;
        if (m_pCurrent) {
            m_pCurrent->dwBytesRecorded = Direction() == WaveDirection::Input ? m_nCurrentPos : 0;
            m_done.Push(m_pCurrent);
            m_pCurrent = nullptr;
            m_nCurrentPos = 0;
            bAny = true;
        }
        while (WaveHdr* pHdr = m_pending.Pop()) {
            pHdr->dwBytesRecorded = 0;
            m_done.Push(pHdr);
            bAny = true;
        }
        if (bAny)
            sem_post(&m_sem);
    }

    // The callback side: the next queued header, waiting a little when there is none yet, since
    // the notification thread may be about to queue it (an unpaced device such as ALSA's null or
    // file device finishes a buffer in microseconds). The wait is bounded by half a period: past
    // that the device would starve anyway.
    WaveHdr* NextHeader()
    {
        WaveHdr* pHdr = m_pending.Pop();
        if (pHdr)
            return pHdr;
        const uint64_t nEnd = NowMicroseconds() + m_nWaitLimitUs;
        while (!m_bAbort.load(std::memory_order_relaxed) && NowMicroseconds() < nEnd) {
            sched_yield();
            if ((pHdr = m_pending.Pop()))
                return pHdr;
        }
        return nullptr;
    }

    void Finish(WaveHdr* pHdr)
    {
        m_done.Push(pHdr);
        sem_post(&m_sem);
    }

    static int StreamCallback(const void* pInput, void* pOutput, unsigned long nFrames,
                              const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* pUser)
    {
        auto* pSelf = static_cast<PortAudioWaveDevice*>(pUser);
        const uint32_t nBytes = uint32_t(nFrames) * pSelf->m_format.nBlockAlign;
        if (pOutput)
            pSelf->Play(static_cast<uint8_t*>(pOutput), nBytes);
        else
            pSelf->Capture(static_cast<const uint8_t*>(pInput), nBytes);
        return paContinue;
    }

    void Play(uint8_t* pOut, uint32_t nBytes)
    {
        while (nBytes > 0) {
            if (!m_pCurrent) {
                m_pCurrent = NextHeader();
                m_nCurrentPos = 0;
                if (!m_pCurrent) {
                    std::memset(pOut, m_format.wBitsPerSample == 8 ? 128 : 0, nBytes);
                    return;
                }
            }
            const uint32_t nCopy = std::min(nBytes, m_pCurrent->dwBufferLength - m_nCurrentPos);
            std::memcpy(pOut, m_pCurrent->lpData + m_nCurrentPos, nCopy);
            pOut += nCopy;
            nBytes -= nCopy;
            m_nCurrentPos += nCopy;
            if (m_nCurrentPos >= m_pCurrent->dwBufferLength) {
                Finish(m_pCurrent);
                m_pCurrent = nullptr;
            }
        }
    }

    void Capture(const uint8_t* pIn, uint32_t nBytes)
    {
        while (nBytes > 0) {
            if (!m_pCurrent) {
                m_pCurrent = NextHeader();
                m_nCurrentPos = 0;
                if (!m_pCurrent)
                    return; // no buffer to record into: the sound is lost
            }
            const uint32_t nCopy = std::min(nBytes, m_pCurrent->dwBufferLength - m_nCurrentPos);
            if (pIn) {
                std::memcpy(m_pCurrent->lpData + m_nCurrentPos, pIn, nCopy);
                pIn += nCopy;
            } else {
                std::memset(m_pCurrent->lpData + m_nCurrentPos,
                            m_format.wBitsPerSample == 8 ? 128 : 0, nCopy);
            }
            nBytes -= nCopy;
            m_nCurrentPos += nCopy;
            if (m_nCurrentPos >= m_pCurrent->dwBufferLength) {
                m_pCurrent->dwBytesRecorded = m_nCurrentPos;
                Finish(m_pCurrent);
                m_pCurrent = nullptr;
            }
        }
    }

    void NotificationLoop()
    {
        const unsigned nMsg =
            Direction() == WaveDirection::Output ? WaveMsg::OutDone : WaveMsg::InData;
        while (true) {
            while (sem_wait(&m_sem) != 0 && errno == EINTR) {
            }
            if (m_bQuit)
                return;
            m_bDelivering = true;
            while (WaveHdr* pHdr = m_done.Pop()) {
                WaveNotify pfnNotify;
                void* pInstance;
                {
                    std::lock_guard lock(m_mutex);
                    pHdr->dwFlags = (pHdr->dwFlags & ~WaveHdrFlags::InQueue) | WaveHdrFlags::Done;
                    pfnNotify = m_pfnNotify;
                    pInstance = m_pInstance;
                }
                if (pfnNotify)
                    pfnNotify(this, nMsg, pInstance, pHdr);
            }
            m_bDelivering = false;
        }
    }

    mutable std::mutex m_mutex;
    PaStream* m_pStream = nullptr;
    bool m_bRunning = false;
    std::string m_strDeviceString;
    WaveFormat m_format;
    WaveNotify m_pfnNotify = nullptr;
    void* m_pInstance = nullptr;
    uint64_t m_nWaitLimitUs = 0;

    HeaderRing m_pending;          // queued, waiting for the callback
    HeaderRing m_done;             // finished, waiting for the notification thread
    WaveHdr* m_pCurrent = nullptr; // the callback's header (or a halted stream's)
    uint32_t m_nCurrentPos = 0;
    std::atomic<bool> m_bAbort{false};

    sem_t m_sem;
    std::atomic<bool> m_bDelivering{false};
    std::atomic<bool> m_bQuit{false};
    std::thread m_thread;
};
} // namespace

std::unique_ptr<WaveDevice> CreatePortAudioDevice(WaveDirection direction)
{
    return std::make_unique<PortAudioWaveDevice>(direction);
}
