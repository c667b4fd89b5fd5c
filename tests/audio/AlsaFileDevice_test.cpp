// SPDX-License-Identifier: MIT
// The real path: the engine on the ALSA wave device playing into ALSA's "file" device, which
// writes every frame it is given into a raw file. No sound server is needed. The device is not
// paced (seconds of sound pass in milliseconds), so only the bytes are checked, never the timing.
#include "audio/CWaveAudio.h"

#include "res/Strings.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace testing_support;

namespace {
struct PlayCase
{
    int nRate, nChannels, nBits;
    int nFrames;    // of the file
    int nFromFrame; // start of the playback
    int nVolume;
};

class AlsaFilePlayback : public ::testing::TestWithParam<PlayCase>
{
};

// What the rules give for the file: the data from the start position (byte 120 for a start at
// 0), scaled by the volume (clamped), padded with silence to a whole number of buffers.
std::vector<uint8_t> Expected(const PlayCase& c, const std::vector<uint8_t>& data, int nBuffer)
{
    const int nAlign = c.nChannels * c.nBits / 8;
    const size_t nFrom = c.nFromFrame == 0 ? 120 : size_t(c.nFromFrame) * nAlign;
    std::vector<uint8_t> v(data.begin() + long(nFrom), data.end());
    if (c.nVolume != 100) {
        if (c.nBits == 8) {
            for (uint8_t& b : v)
                b = uint8_t(std::clamp((int(b) - 127) * c.nVolume / 100 + 127, 0, 255));
        } else {
            for (size_t i = 0; i + 1 < v.size(); i += 2) {
                int s = int16_t(uint16_t(v[i] | v[i + 1] << 8));
                s = std::clamp(s * c.nVolume / 100, -32767, 32767);
                v[i] = uint8_t(s);
                v[i + 1] = uint8_t(s >> 8);
            }
        }
    }
    const size_t nBuffers = (v.size() + nBuffer - 1) / nBuffer;
    v.resize(nBuffers * nBuffer, c.nBits == 16 ? 0 : 127);
    return v;
}

TEST_P(AlsaFilePlayback, FileDeviceReceivesExactlyTheBuffersOfTheFile)
{
    const PlayCase& c = GetParam();
    TempDir dir;
    const std::string strWave = dir.File("a.wav");
    const std::string strOut = dir.File("out.raw");
    WriteRampWave(strWave, c.nRate, c.nChannels, c.nBits, c.nFrames);
    const std::vector<uint8_t> data = RampSamples(c.nFrames, c.nChannels, c.nBits);
    setenv("QORIN_AUDIO_OUTPUT", ("file:'" + strOut + "',raw").c_str(), 1);

    CWaveFile doc;
    ASSERT_TRUE(doc.OpenWave(strWave, 0));
    CWaveAudio audio;
    audio.SetFormat(int8_t(c.nBits), int8_t(c.nChannels), uint32_t(c.nRate));
    audio.AttachFile(doc);
    audio.m_nVolume = c.nVolume;
    audio.m_nPosition = c.nFromFrame * c.nChannels * c.nBits / 8;
    ASSERT_TRUE(audio.PreparePlayback());
    ASSERT_TRUE(audio.StartPlayback());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!audio.m_bFinished && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(audio.m_bFinished);
    audio.StopAndWait();
    unsetenv("QORIN_AUDIO_OUTPUT");

    const std::vector<uint8_t> expected = Expected(c, data, audio.m_nBufferBytes);
    const std::vector<uint8_t> out = ReadBytes(strOut);
    // A device may start on a stretch of its own silence; the grace buffer of silence
    // that follows the data may have gone out, wholly or in part, before the stop.
    const uint8_t nDeviceSilence = c.nBits == 16 ? 0 : 128;
    size_t nLead = 0;
    while (nLead < out.size() && out[nLead] == nDeviceSilence && nLead < 65536)
        ++nLead;
    ASSERT_GE(out.size(), nLead + expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin() + long(nLead)))
        << "lead " << nLead;
    const uint8_t nSilence = c.nBits == 16 ? 0 : 127;
    const size_t nTail = out.size() - nLead - expected.size();
    EXPECT_LE(nTail, size_t(audio.m_nBufferBytes) + 65536);
    EXPECT_TRUE(std::all_of(out.end() - long(nTail), out.end(),
                            [&](uint8_t b) { return b == nSilence || b == nDeviceSilence; }));
}

INSTANTIATE_TEST_SUITE_P(Formats, AlsaFilePlayback,
                         ::testing::Values(PlayCase{44100, 2, 16, 100000, 0, 100},
                                           PlayCase{11025, 1, 8, 30000, 1000, 150},
                                           PlayCase{22050, 1, 16, 40000, 7, 50},
                                           PlayCase{8000, 2, 8, 9000, 0, 100}));

// A device that stops answering: ALSA's file device writing into a FIFO. With no reader its
// set-up waits for one; with a reader that never reads, its writes wait once the pipe is full.
// Each step of the engine ends within the device's bound all the same and says why.
class BlockingFileDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_strFifo = m_dir.File("fifo");
        ASSERT_EQ(mkfifo(m_strFifo.c_str(), 0600), 0);
        setenv("QORIN_AUDIO_OUTPUT", ("file:'" + m_strFifo + "',raw").c_str(), 1);
        const std::string strWave = m_dir.File("a.wav");
        WriteRampWave(strWave, 44100, 2, 16, 44100 * 20);
        ASSERT_TRUE(m_doc.OpenWave(strWave, 0));
        m_audio.SetFormat(16, 2, 44100);
        m_audio.AttachFile(m_doc);
        m_audio.m_nVolume = 100;
    }
    void TearDown() override
    {
        unsetenv("QORIN_AUDIO_OUTPUT");
        if (m_nReader >= 0)
            close(m_nReader);
    }
    // Milliseconds fn took.
    template <typename Fn> static long long Took(Fn fn)
    {
        const auto start = std::chrono::steady_clock::now();
        fn();
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start)
            .count();
    }

    // The bound, with room for a loaded machine's scheduling.
    static constexpr long long kLimitMs = 2000 + 1500;
    AppRecorder m_app;
    TempDir m_dir;
    std::string m_strFifo;
    int m_nReader = -1;
    CWaveFile m_doc;
    CWaveAudio m_audio;
};

TEST_F(BlockingFileDevice, OpenWithoutAnswerFailsWithinTheBound)
{
    ASSERT_TRUE(m_audio.PreparePlayback());
    bool bStarted = true;
    EXPECT_LE(Took([&] { bStarted = m_audio.StartPlayback(); }), kLimitMs);
    EXPECT_FALSE(bStarted);
    EXPECT_EQ(m_audio.m_nMode, EngineMode::Idle);
    ASSERT_EQ(m_app.boxes.shown.size(), 1u);
    EXPECT_EQ(m_app.boxes.shown[0].strText, Strings::kAudioCannotOpenOutput);
}

TEST_F(BlockingFileDevice, DrainAndCloseWithoutAnswerEndWithinTheBound)
{
    // Opened read and write, the FIFO has a reader, which never reads.
    m_nReader = open(m_strFifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(m_nReader, 0);
    const int nPipe = fcntl(m_nReader, F_GETPIPE_SZ);
    ASSERT_TRUE(m_audio.PreparePlayback());
    ASSERT_TRUE(m_audio.StartPlayback());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int nQueued = 0;
    while ((ioctl(m_nReader, FIONREAD, &nQueued) != 0 || nQueued < nPipe)
           && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(nQueued, nPipe) << "the device never filled the pipe";
    EXPECT_LE(Took([&] { m_audio.StopAndWait(); }), kLimitMs);
    EXPECT_EQ(m_audio.m_nMode, EngineMode::Idle);
    EXPECT_EQ(m_audio.m_hWaveOut.load(), nullptr);
    EXPECT_EQ(m_audio.TakeMessage(), Strings::kAudioOutputFailed);
    // The device given up, the next playback opens a PCM of its own.
    setenv("QORIN_AUDIO_OUTPUT", "null", 1);
    ASSERT_TRUE(m_audio.StartPlayback());
    m_audio.StopAndWait();
    EXPECT_EQ(m_audio.TakeMessage(), "");
}
} // namespace
