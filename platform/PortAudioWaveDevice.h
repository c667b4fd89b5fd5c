#pragma once

#include "platform/SpscRing.h"
#include "platform/WaveDevice.h"

#include <portaudio.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <semaphore.h>
#include <string>
#include <thread>

struct PaAlsaStreamInfo;

// The wave device layer on PortAudio's callback mode and its ALSA host API.
//
// Threads: the audio callback (PortAudio's) only copies between PortAudio's buffer and the queued
// headers; it takes queued headers from a lock-free ring and hands finished ones on through a
// second one, waking the notification thread with a semaphore. The notification thread (one per
// device object, living as long as it) delivers the notifications, so the owner's file reads and
// writes never run in the audio callback and may call back into the device. The API calls are
// serialised by m_mutex, which the callback never takes.
class PortAudioWaveDevice : public WaveDevice
{
public:
    explicit PortAudioWaveDevice(WaveDirection direction);
    ~PortAudioWaveDevice() override;

    int QueryFormat(const WaveFormat& format) override;
    int Open(const WaveFormat& format, WaveNotify pfnNotify, void* pInstance) override;
    int Prepare(WaveHdr* pHdr) override;
    int Unprepare(WaveHdr* pHdr) override;
    int Queue(WaveHdr* pHdr) override;
    int Start() override;
    int Stop() override;
    int Reset() override;
    int Close() override;
    bool IsOpen() const override;
    bool IsIdle() const override;
    int GetNumDevs() override;
    int GetCaps(WaveCaps* pCaps) override;

private:
    static constexpr unsigned long kFramesPerBuffer = 1024;
    // Single producer, single consumer. Producers of the pending ring are serialised by m_mutex;
    // the done ring's producer is the callback, or a reset once the stream has stopped.
    using HeaderRing = SpscRing<WaveHdr*, 64>;

    bool UsesDeviceString() const;
    PaDeviceIndex DefaultDevice() const;
    bool MakeParameters(const WaveFormat& format, PaStreamParameters* pParams,
                        PaAlsaStreamInfo* pAlsa);
    int QueryLocked(const WaveFormat& format);
    int StartLocked();
    void HaltLocked();
    void ReturnAllLocked();

    // The callback side.
    static int StreamCallback(const void* pInput, void* pOutput, unsigned long nFrames,
                              const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* pUser);
    WaveHdr* NextHeader();
    void Finish(WaveHdr* pHdr);
    void Play(uint8_t* pOut, uint32_t nBytes);
    void Capture(const uint8_t* pIn, uint32_t nBytes);

    void NotificationLoop();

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
