// SPDX-License-Identifier: MIT
#pragma once

#include "platform/WaveDevice.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace testing_support {
// A wave device that a test drives step by step: nothing happens until the test completes a
// buffer, and the notification then runs on the test's own thread, as the layer's notification
// thread would run it. A reset returns the queued buffers at once, like the wave-audio interface.
class TestWaveDevice : public WaveDevice
{
public:
    explicit TestWaveDevice(WaveDirection direction) : WaveDevice(direction) {}

    int QueryFormat(const WaveFormat& format) override;
    int Open(const WaveFormat& format, WaveNotify pfnNotify, void* pInstance) override;
    int Prepare(WaveHdr* pHdr) override;
    int Unprepare(WaveHdr* pHdr) override;
    int Queue(WaveHdr* pHdr) override;
    int Start() override;
    int Stop() override;
    int Reset() override;
    int Close() override;
    bool IsOpen() const override { return m_bOpen; }
    bool IsIdle() const override { return !m_bOpen; }
    int GetNumDevs() override { return 1; }
    int GetCaps(WaveCaps* pCaps) override;

    // Output: plays the first queued buffer: its bytes go to played, then the notification.
    // Input: fills the first queued buffer with bytes taken from input (zeros once it runs
    // out), then the notification. False when nothing is queued.
    bool CompleteNext();
    // Input: records n bytes into the first queued buffer, completing it (and the following
    // ones) as they fill up.
    void Record(int n);

    // What the test sets
    int nQueryResult = 0;
    int nOpenResult = 0;
    int nPrepareFailAt = -1; // the Prepare call (counted from 0 since Open) that fails
    int nQueueFailAt = -1;
    int nStartResult = 0;
    std::vector<uint8_t> input; // bytes the input device records from each Open on, in order

    // What the test reads
    WaveFormat format;
    std::deque<WaveHdr*> queued;
    std::vector<std::vector<uint8_t>> played; // output: every played buffer, in order
    std::vector<std::string> calls;           // "Open", "Queue", "Reset", ...
    int nOpens = 0;
    bool m_bOpen = false;
    bool bStarted = false;

private:
    void Notify(WaveHdr* pHdr);
    WaveNotify m_pfnNotify = nullptr;
    void* m_pInstance = nullptr;
    int m_nPrepares = 0;
    int m_nQueues = 0;
    size_t m_nInputPos = 0;
    uint32_t m_nPartial = 0; // input bytes already in the first queued buffer
};

// A factory for the engine that keeps the devices it makes where the test can reach them.
struct TestWaveDevices
{
    TestWaveDevice* pOut = nullptr;
    TestWaveDevice* pIn = nullptr;
    WaveDeviceFactory Factory();
};
} // namespace testing_support
