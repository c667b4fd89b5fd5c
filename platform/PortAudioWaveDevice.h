// SPDX-License-Identifier: MIT
#pragma once

#include "platform/SpscRing.h"
#include "platform/WaveDevice.h"

#include <portaudio.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <semaphore.h>
#include <string>
#include <thread>

struct PaAlsaStreamInfo;

// The wave device layer on PortAudio's blocking streams and its ALSA host API.
//
// Threads (two per device object, living as long as it): the transfer thread writes the queued
// headers' frames to the stream or reads them from it, a period at a time, blocking in PortAudio
// until the device takes or gives them; it takes queued headers from a lock-free ring and hands
// finished ones on through a second one, waking the notification thread with a semaphore. With
// no header queued it sleeps until one is, so an unpaced device (ALSA's null or file device)
// gets every buffer without a gap and nothing ever spins. The notification thread delivers the
// notifications, so the owner's file reads and writes never run on the transfer thread and may
// call back into the device. The API calls are serialised by m_mutex, which the transfer thread
// never takes; it takes m_ioMutex only between chunks.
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
    // its consumer and the done ring's producer is the transfer thread, or the API thread while
    // the transfer thread waits halted.
    using HeaderRing = SpscRing<WaveHdr*, 64>;

    bool UsesDeviceString() const;
    PaDeviceIndex DefaultDevice() const;
    bool MakeParameters(const WaveFormat& format, PaStreamParameters* pParams,
                        PaAlsaStreamInfo* pAlsa);
    int QueryLocked(const WaveFormat& format);
    int StartLocked();
    void HaltLocked();
    void ReturnAllLocked();

    void WakeTransfer();
    void TransferLoop();
    void TransferChunk();
    void Finish(WaveHdr* pHdr);

    void NotificationLoop();

    mutable std::mutex m_mutex;
    PaStream* m_pStream = nullptr;
    bool m_bRunning = false;
    std::string m_strDeviceString;
    WaveFormat m_format;
    WaveNotify m_pfnNotify = nullptr;
    void* m_pInstance = nullptr;

    HeaderRing m_pending; // queued, waiting for the transfer thread
    HeaderRing m_done;    // finished, waiting for the notification thread
    // The header in transfer (or a halted stream's) and its bytes done: the transfer thread's
    // while m_bIoRun or m_bIoBusy, else the API thread's.
    std::atomic<WaveHdr*> m_pCurrent{nullptr};
    uint32_t m_nCurrentPos = 0;

    std::mutex m_ioMutex; // guards the three flags below
    std::condition_variable m_ioCv;
    bool m_bIoRun = false;  // the stream runs: transfer what is queued
    bool m_bIoBusy = false; // a chunk is in transfer, outside m_ioMutex
    bool m_bIoQuit = false;
    std::thread m_ioThread;

    sem_t m_sem;
    std::atomic<bool> m_bDelivering{false};
    std::atomic<bool> m_bQuit{false};
    std::thread m_thread;
};
