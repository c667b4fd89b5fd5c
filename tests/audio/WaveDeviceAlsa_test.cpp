// SPDX-License-Identifier: MIT
// The ALSA wave device on its null device (no sound server needed): buffers come back in
// order on the layer's notification thread, the notification may queue the next buffer and
// reset and close the device, and a reset returns every queued buffer.
#include "platform/UserSettings.h"
#include "platform/WaveDevice.h"
#include "tests/support/TestFiles.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace {
// A device that never answers holds a test only so long.
const bool kBounded = testing_support::BoundEachTest(120);

WaveFormat Format(uint32_t nRate, uint16_t nChannels, uint16_t nBits)
{
    WaveFormat f;
    f.nChannels = nChannels;
    f.nSamplesPerSec = nRate;
    f.wBitsPerSample = nBits;
    f.nBlockAlign = uint16_t(nChannels * nBits / 8);
    f.nAvgBytesPerSec = f.nBlockAlign * nRate;
    return f;
}

template <typename Pred> bool WaitFor(Pred pred)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pred() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return pred();
}

class NullDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("QORIN_AUDIO_OUTPUT", "null", 1);
        setenv("QORIN_AUDIO_INPUT", "null", 1);
    }
    void TearDown() override
    {
        unsetenv("QORIN_AUDIO_OUTPUT");
        unsetenv("QORIN_AUDIO_INPUT");
    }
};

struct Recorder
{
    std::mutex mutex;
    std::vector<WaveHdr*> back; // in the order they came back
    std::vector<uint32_t> recorded;
    std::thread::id thread;
    int nRequeues = 0; // buffers the notification still queues again
    bool bCloseAtEnd = false;
    std::atomic<bool> bClosed{false};
};

void Notify(WaveDevice* pDevice, unsigned nMsg, void* pInstance, WaveHdr* pHdr)
{
    auto* r = static_cast<Recorder*>(pInstance);
    std::lock_guard lock(r->mutex);
    if (nMsg != WaveMsg::OutDone && nMsg != WaveMsg::InData)
        return;
    r->back.push_back(pHdr);
    r->recorded.push_back(pHdr->dwBytesRecorded);
    r->thread = std::this_thread::get_id();
    if (r->bClosed)
        return;
    if (r->nRequeues > 0) {
        --r->nRequeues;
        pDevice->Unprepare(pHdr);
        pDevice->Prepare(pHdr);
        EXPECT_EQ(pDevice->Queue(pHdr), 0);
    } else if (r->bCloseAtEnd) {
        r->bClosed = true;
        pDevice->Reset();
        pDevice->Close();
    }
}

TEST_F(NullDevice, OutputBuffersComeBackInOrderOnTheNotificationThread)
{
    auto pDevice = CreateAlsaDevice(WaveDirection::Output);
    const WaveFormat f = Format(44100, 2, 16);
    ASSERT_EQ(pDevice->QueryFormat(f), 0);
    Recorder r;
    r.nRequeues = 6;
    r.bCloseAtEnd = true;
    ASSERT_EQ(pDevice->Open(f, Notify, &r), 0);
    std::vector<uint8_t> data[2] = {std::vector<uint8_t>(8192, 1), std::vector<uint8_t>(8192, 2)};
    WaveHdr hdr[2];
    {
        // As the engine's start does: the unpaced device may finish the first buffer before the
        // second is queued, and its notification must not requeue it ahead of the second.
        std::lock_guard lock(r.mutex);
        for (int i = 0; i < 2; ++i) {
            hdr[i].lpData = data[i].data();
            hdr[i].dwBufferLength = uint32_t(data[i].size());
            ASSERT_EQ(pDevice->Prepare(&hdr[i]), 0);
            ASSERT_EQ(pDevice->Queue(&hdr[i]), 0);
        }
    }
    // Closed from inside its own notification; the reset's buffer still comes back after that.
    ASSERT_TRUE(WaitFor([&] { return pDevice->IsIdle(); }));
    std::lock_guard lock(r.mutex);
    ASSERT_EQ(r.back.size(), 8u);
    for (size_t k = 0; k < r.back.size(); ++k)
        EXPECT_EQ(r.back[k], &hdr[k % 2]) << k;
    EXPECT_NE(r.thread, std::this_thread::get_id());
    EXPECT_TRUE(hdr[0].dwFlags & WaveHdrFlags::Done);
    EXPECT_FALSE(hdr[0].dwFlags & WaveHdrFlags::InQueue);
}

TEST_F(NullDevice, InputFillsBuffersAndResetReturnsTheRest)
{
    auto pDevice = CreateAlsaDevice(WaveDirection::Input);
    const WaveFormat f = Format(22050, 1, 16);
    ASSERT_EQ(pDevice->QueryFormat(f), 0);
    Recorder r;
    ASSERT_EQ(pDevice->Open(f, Notify, &r), 0);
    std::vector<uint8_t> small(4410, 0xAA), large(64 << 20, 0xAA);
    WaveHdr hdr[2];
    hdr[0].lpData = small.data();
    hdr[0].dwBufferLength = uint32_t(small.size());
    hdr[1].lpData = large.data();
    hdr[1].dwBufferLength = uint32_t(large.size());
    for (WaveHdr& h : hdr) {
        ASSERT_EQ(pDevice->Prepare(&h), 0);
        ASSERT_EQ(pDevice->Queue(&h), 0);
    }
    // Nothing is recorded before Start.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    {
        std::lock_guard lock(r.mutex);
        EXPECT_TRUE(r.back.empty());
    }
    ASSERT_EQ(pDevice->Start(), 0);
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard lock(r.mutex);
        return !r.back.empty();
    }));
    EXPECT_EQ(pDevice->Reset(), 0);
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard lock(r.mutex);
        return r.back.size() == 2;
    }));
    EXPECT_EQ(pDevice->Close(), 0);
    EXPECT_TRUE(WaitFor([&] { return pDevice->IsIdle(); }));
    std::lock_guard lock(r.mutex);
    EXPECT_EQ(r.back[0], &hdr[0]);
    EXPECT_EQ(r.recorded[0], small.size());
    EXPECT_EQ(r.back[1], &hdr[1]);
    EXPECT_LE(r.recorded[1], large.size());
    EXPECT_EQ(r.recorded[1] % f.nBlockAlign, 0u);
}

TEST_F(NullDevice, OperationsOnAClosedDeviceFail)
{
    auto pDevice = CreateAlsaDevice(WaveDirection::Output);
    WaveHdr hdr;
    uint8_t b[4] = {};
    hdr.lpData = b;
    hdr.dwBufferLength = 4;
    EXPECT_EQ(pDevice->Prepare(&hdr), 0);
    EXPECT_EQ(pDevice->Queue(&hdr), WaveResult::InvalidHandle);
    EXPECT_EQ(pDevice->Reset(), WaveResult::InvalidHandle);
    EXPECT_EQ(pDevice->Close(), WaveResult::InvalidHandle);
    EXPECT_TRUE(pDevice->IsIdle());
}

// The settings file as the editor's QSettings writes it, read anew at every open.
TEST(WaveDeviceNames, EnvironmentWinsOverTheSetting)
{
    testing_support::TempDir dir;
    UserSettings::SetPath(dir.File("Qorin.conf"));
    unsetenv("QORIN_AUDIO_OUTPUT");
    unsetenv("QORIN_AUDIO_INPUT");
    EXPECT_EQ(WaveDevices::DeviceName(WaveDirection::Output), "");
    std::ofstream(dir.File("Qorin.conf")) << "[Audio]\nOutput=hw:1\nInput=\"plughw:2,0\"\n";
    EXPECT_EQ(WaveDevices::DeviceName(WaveDirection::Output), "hw:1");
    setenv("QORIN_AUDIO_OUTPUT", "null", 1);
    setenv("QORIN_AUDIO_INPUT", "", 1); // empty: the setting still holds
    EXPECT_EQ(WaveDevices::DeviceName(WaveDirection::Output), "null");
    EXPECT_EQ(WaveDevices::DeviceName(WaveDirection::Input), "plughw:2,0");
    unsetenv("QORIN_AUDIO_OUTPUT");
    unsetenv("QORIN_AUDIO_INPUT");
    UserSettings::SetPath("");
}
} // namespace

namespace {
TEST(WaveDeviceQuery, MissingDeviceIsNotReportedAsAFormatProblem)
{
    setenv("QORIN_AUDIO_INPUT", "qorin_no_such_device", 1);
    auto pDevice = CreateAlsaDevice(WaveDirection::Input);
    EXPECT_EQ(pDevice->QueryFormat(Format(44100, 2, 16)), WaveResult::BadDeviceId);
    WaveFormat f = Format(44100, 2, 16);
    Recorder r;
    EXPECT_NE(pDevice->Open(f, Notify, &r), 0);
    EXPECT_FALSE(pDevice->IsOpen());
    unsetenv("QORIN_AUDIO_INPUT");
}
TEST_F(NullDevice, CapabilitiesNameTheDeviceAndTheFormatsItTakes)
{
    for (WaveDirection d : {WaveDirection::Output, WaveDirection::Input}) {
        auto pDevice = CreateAlsaDevice(d);
        EXPECT_EQ(pDevice->GetNumDevs(), 1) << "a device string names one device";
        WaveCaps caps;
        ASSERT_EQ(pDevice->GetCaps(&caps), 0);
        EXPECT_EQ(caps.strName, "null");
        EXPECT_EQ(caps.wChannels, 2);
        EXPECT_TRUE(caps.dwFormats & WaveCapsFormats::Bit(2, true, true))
            << "44100 Hz 16-bit stereo";
        EXPECT_TRUE(caps.dwFormats & WaveCapsFormats::Bit(0, false, false))
            << "11025 Hz 8-bit mono";
    }
}
} // namespace
