// SPDX-License-Identifier: MIT
// The real path: the engine on the ALSA wave device playing into ALSA's "file" device, which
// writes every frame it is given into a raw file. No sound server is needed. The device is not
// paced (seconds of sound pass in milliseconds), so only the bytes are checked, never the timing.
#include "audio/CWaveAudio.h"

#include "res/Strings.h"
#include "tests/support/SampleModel.h"
#include "tests/support/TestFiles.h"
#include "tests/support/Watchdog.h"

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
// A device that never answers holds a test only so long.
const bool kBounded = testing_support::BoundEachTest(120);

struct PlayCase
{
    int nRate, nChannels;
    SampleFormat format;
    int nFrames;    // of the file
    int nFromFrame; // start of the playback
    int nVolume;
};

class AlsaFilePlayback : public ::testing::TestWithParam<PlayCase>
{
};

// One sample at the volume, by the rules: 8-bit bytes around 127 (wrapping past the ends), 16
// to 32 bits s x volume / 100 truncated within +-(2^(b-1) - 1), floats x x volume / 100 within
// +-1.
void ScalePlainly(SampleFormat f, uint8_t* p, int nVolume)
{
    if (f == SampleFormat::Pcm8()) {
        p[0] = uint8_t(std::clamp((int(p[0]) - 127) * nVolume / 100 + 127, 0, 255));
        return;
    }
    SampleValue v = DecodeSample(f, p);
    if (f.IsFloat()) {
        v.x = std::clamp((long double)(double(v.x) * nVolume / 100), -1.0L, 1.0L);
    } else {
        const int64_t hi = (int64_t(1) << (f.Bits() - 1)) - 1;
        v.nCode = std::clamp(v.nCode * nVolume / 100, -hi, hi);
    }
    EncodeSample(f, v, p);
}

// What the rules give for the file: the data from the start position (byte 120 for a start at
// 0), scaled by the volume (clamped), padded with silence to a whole number of buffers.
std::vector<uint8_t> Expected(const PlayCase& c, const std::vector<uint8_t>& data, int nBuffer)
{
    const int nAlign = c.format.FrameBytes(c.nChannels);
    const size_t nFrom = c.nFromFrame == 0 ? 120 : size_t(c.nFromFrame) * nAlign;
    std::vector<uint8_t> v(data.begin() + long(nFrom), data.end());
    if (c.nVolume != 100) {
        // Samples counted from the buffer's start, which the engine scales as it reads them.
        const size_t nStep = size_t(c.format.Bytes());
        for (size_t i = 0; i + nStep <= v.size(); i += nStep)
            ScalePlainly(c.format, v.data() + i, c.nVolume);
    }
    const size_t nBuffers = (v.size() + nBuffer - 1) / nBuffer;
    v.resize(nBuffers * nBuffer, c.format == SampleFormat::Pcm8() ? 127 : 0);
    return v;
}

TEST_P(AlsaFilePlayback, FileDeviceReceivesExactlyTheBuffersOfTheFile)
{
    const PlayCase& c = GetParam();
    TempDir dir;
    const std::string strWave = dir.File("a.wav");
    const std::string strOut = dir.File("out.raw");
    const std::vector<uint8_t> data = FormatRamp(c.format, c.nChannels, c.nFrames);
    if (c.format.Bits() <= 16 && !c.format.IsFloat())
        WriteRampWave(strWave, c.nRate, c.nChannels, c.format.Bits(), c.nFrames);
    else
        WriteBytes(strWave, MakeWave({c.format, c.nChannels, c.nRate,
                                      c.format.IsFloat() ? WaveLayoutKind::Plain
                                                         : WaveLayoutKind::Extensible},
                                     data));
    setenv("QORIN_AUDIO_OUTPUT", ("file:'" + strOut + "',raw").c_str(), 1);

    CWaveFile doc;
    ASSERT_TRUE(doc.OpenWave(strWave, 0));
    CWaveAudio audio;
    audio.SetFormat(doc.GetSampleFormat(), c.nChannels, uint32_t(c.nRate));
    audio.AttachFile(doc);
    audio.m_nVolume = c.nVolume;
    audio.m_nPosition = c.nFromFrame * c.format.FrameBytes(c.nChannels);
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
    // That stretch is whole frames, and the data's first frame may begin with bytes like it.
    const uint8_t nDeviceSilence = c.format == SampleFormat::Pcm8() ? 128 : 0;
    const size_t nAlign = size_t(c.format.FrameBytes(c.nChannels));
    size_t nSilent = 0;
    while (nSilent < out.size() && out[nSilent] == nDeviceSilence && nSilent < 65536)
        ++nSilent;
    size_t nLead = 0;
    while (nLead + nAlign <= nSilent && out.size() >= nLead + expected.size()
           && !std::equal(expected.begin(), expected.end(), out.begin() + long(nLead)))
        nLead += nAlign;
    ASSERT_GE(out.size(), nLead + expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin() + long(nLead)))
        << "lead " << nLead;
    const uint8_t nSilence = c.format == SampleFormat::Pcm8() ? 127 : 0;
    const size_t nTail = out.size() - nLead - expected.size();
    EXPECT_LE(nTail, size_t(audio.m_nBufferBytes) + 65536);
    EXPECT_TRUE(std::all_of(out.end() - long(nTail), out.end(),
                            [&](uint8_t b) { return b == nSilence || b == nDeviceSilence; }));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, AlsaFilePlayback,
    ::testing::Values(PlayCase{44100, 2, SampleFormat::Pcm16(), 100000, 0, 100},
                      PlayCase{11025, 1, SampleFormat::Pcm8(), 30000, 1000, 150},
                      PlayCase{22050, 1, SampleFormat::Pcm16(), 40000, 7, 50},
                      PlayCase{8000, 2, SampleFormat::Pcm8(), 9000, 0, 100},
                      // The wide formats, straight to the device in their own layout.
                      PlayCase{48000, 2, SampleFormat::Pcm24(), 30000, 0, 150},
                      PlayCase{96000, 1, SampleFormat::Pcm24(), 30000, 11, 100},
                      PlayCase{44100, 2, SampleFormat::Pcm32(), 20000, 3, 75},
                      PlayCase{44100, 1, SampleFormat::Float32(), 30000, 10, 150},
                      PlayCase{48000, 2, SampleFormat::Float64(), 20000, 0, 50}));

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
