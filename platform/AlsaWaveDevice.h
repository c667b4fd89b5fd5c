// SPDX-License-Identifier: MIT
#pragma once

#include "platform/WaveDevice.h"

#include <chrono>
#include <memory>
#include <mutex>

// The wave device layer on alsa-lib's PCM interface, the device named by a device string
// ("default" when none is set).
//
// Every call into alsa-lib that may wait (opening, hardware set-up, transfers, draining,
// closing) runs on the device's transfer thread, one per open PCM; the caller waits for its
// answer at most kBound. A PCM that does not answer in time (a sound server that hangs, a file
// plug-in writing into a pipe nobody reads) is given up: its thread is left to end whenever
// alsa-lib returns, touching nothing but its own session, and the call fails. The transfer thread
// moves one period at a time between the queued headers and a buffer of the session, so a given
// up PCM never touches the owner's buffers. Finished headers go to the notification thread,
// which lives as long as the device object and delivers them, so the owner's file work never
// runs on the transfer thread and may call back into the device. The API calls are serialised by
// m_mutex; the transfer thread never takes it.
// The PCM's name, its ALSA sample format and the open for a format are in AlsaPcm.h.
class AlsaWaveDevice : public WaveDevice
{
public:
    // The longest any call waits for the sound system. After WaveDevices::Interrupt, set-up
    // waits end at once and the others within kInterruptGrace.
    static constexpr std::chrono::milliseconds kBound{2000};
    static constexpr std::chrono::milliseconds kInterruptGrace{500};

    explicit AlsaWaveDevice(WaveDirection direction);
    ~AlsaWaveDevice() override;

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

    struct Session;
    struct Notifier;

private:
    // Under m_mutex. Stops the transfer (output: what ALSA holds is played first; input: at
    // once) and, with bReturnAll, sends back every queued header; the current input header
    // comes back with what it holds either way. A PCM that does not answer is given up.
    int HaltLocked(bool bReturnAll);
    void AbandonLocked();
    void Deliver(WaveHdr* pHdr);

    mutable std::mutex m_mutex;
    std::shared_ptr<Session> m_pSession; // the open PCM, null while closed
    std::shared_ptr<Notifier> m_pNotifier;
    WaveNotify m_pfnNotify = nullptr;
    void* m_pInstance = nullptr;
};
