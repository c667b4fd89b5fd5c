// SPDX-License-Identifier: MIT
// The engine's logic against the step-by-step test device: playback fills, padding and the end of
// the data, volume, the position estimate, recording with one and two buffers, STOP, and the
// write failures.
#include "audio/CWaveAudio.h"
#include "document/CKelvoraDoc.h"

#include "platform/Application.h"
#include "platform/FileFaults.h"
#include "res/Strings.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestWaveDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <sys/wait.h>
#include <unistd.h>

using namespace testing_support;

namespace {
// Runs the wave engine on a scripted device and a real temporary file, with a hand-set clock, so
// that buffers, bytes and time are under the test's control. A test typically opens a file with
// known samples, starts playback or recording at a byte position, and then hands buffers back one
// at a time with CompleteNext(), which is when the engine refills, writes or stops. The results
// are read from the device's buffers, the file on disk, the engine's public fields and the
// recorded message boxes. Disk errors and a killed process are imitated by hooks on file writes.
struct Format
{
    int nRate, nChannels, nBits;
    int BufferBytes() const; // the engine's two-buffer size for this format
    int Align() const { return nChannels * nBits / 8; }
};

// Scales 6144 bytes by the data rate over 11025 or 8000 bytes a second: 44100 Hz 16-bit stereo
// gives 176400 = 16 * 11025, so 98304. It is exact only when the data rate is a multiple of one of
// the two; other rates need their size written out, as in BufferSizeFollowsDataRate.
int Format::BufferBytes() const
{
    const int a = Align() * nRate;
    return a % 11025 == 0 ? 6144 * (a / 11025) : 6144 * (a / 8000);
}

// Little-endian, as RIFF stores its sizes. The caller makes sure that at + 3 lies inside the
// vector.
uint32_t Get32(const std::vector<uint8_t>& v, size_t at)
{
    return uint32_t(v[at]) | uint32_t(v[at + 1]) << 8 | uint32_t(v[at + 2]) << 16
           | uint32_t(v[at + 3]) << 24;
}

class EngineTest : public ::testing::Test
{
protected:
    // A file of nDataBytes of ramp samples, opened as a document would, and an engine on it.
    void Open(const Format& f, int nDataBytes)
    {
        m_format = f;
        m_strPath = m_dir.File("a.wav");
        const int nFrames = nDataBytes / f.Align();
        WriteRampWave(m_strPath, f.nRate, f.nChannels, f.nBits, nFrames);
        m_data = RampSamples(nFrames, f.nChannels, f.nBits);
        OpenDoc();
    }
    void OpenWithSamples(const Format& f, const std::vector<uint8_t>& samples)
    {
        m_format = f;
        m_strPath = m_dir.File("a.wav");
        std::vector<uint8_t> bytes =
            Header58(f.nRate, f.nChannels, f.nBits, uint32_t(samples.size()));
        bytes.insert(bytes.end(), samples.begin(), samples.end());
        WriteBytes(m_strPath, bytes);
        m_data = samples;
        OpenDoc();
    }
    void OpenDoc()
    {
        ASSERT_TRUE(m_doc.OpenWave(m_strPath, 2));
        ASSERT_TRUE(m_audio.SetClock([this] { return m_nTick; }));
        m_audio.SetFormat(int8_t(m_format.nBits), int8_t(m_format.nChannels),
                          uint32_t(m_format.nRate));
        m_audio.AttachFile(m_doc);
    }
    bool Play(int nPosition, int nVolume = 100)
    {
        m_audio.m_nVolume = nVolume;
        m_audio.m_nPosition = nPosition;
        return m_audio.PreparePlayback() && m_audio.StartPlayback();
    }
    // Plays buffer after buffer until the engine stops itself.
    std::vector<uint8_t> PlayToEnd()
    {
        for (int i = 0; i < 10000 && m_audio.m_nMode == 1; ++i)
            EXPECT_TRUE(Out().CompleteNext());
        std::vector<uint8_t> all;
        for (auto& b : Out().played)
            all.insert(all.end(), b.begin(), b.end());
        return all;
    }
    bool Record(int64_t nPosition)
    {
        m_audio.m_nPosition = nPosition;
        return m_audio.PrepareRecording() && m_audio.StartRecording();
    }
    std::vector<uint8_t> FileBytes() { return ReadBytes(m_strPath); }
    void ExpectValidHeader()
    {
        const std::vector<uint8_t> f = FileBytes();
        ASSERT_GE(f.size(), 58u);
        EXPECT_EQ(0, std::memcmp(f.data(), "RIFF", 4));
        EXPECT_EQ(Get32(f, 4), f.size() - 8);
        EXPECT_EQ(Get32(f, 54), f.size() - 58);
        EXPECT_EQ(Get32(f, 46), (f.size() - 58) / m_format.Align());
    }
    TestWaveDevice& Out() { return *m_devices.pOut; }
    TestWaveDevice& In() { return *m_devices.pIn; }

    AppRecorder m_app;
    TempDir m_dir;
    std::string m_strPath;
    Format m_format{};
    std::vector<uint8_t> m_data;
    CWaveFile m_doc;
    uint32_t m_nTick = 5000;
    // Declared before m_audio, whose initialiser takes the factory from it, and therefore
    // destroyed after it. The same order holds for m_doc, which the engine is attached to.
    TestWaveDevices m_devices;
    CWaveAudio m_audio{m_devices.Factory()};
};

struct FillCase
{
    Format format;
    int nDataBytes; // of the file
    int nStart;     // byte position of the start
};

class FillSequence : public EngineTest, public ::testing::WithParamInterface<FillCase>
{
};

// Every buffer is the file's next bytes, the one where the data ends is padded with silence, one
// buffer of silence follows and playback ends when the last data buffer has played, discarding
// that silence.
TEST_P(FillSequence, PlaysDataThenPadsAndStopsAfterLastDataBuffer)
{
    const FillCase& c = GetParam();
    Open(c.format, c.nDataBytes);
    const int nBuf = c.format.BufferBytes();
    ASSERT_TRUE(Play(c.nStart));
    EXPECT_EQ(m_audio.m_nBufferBytes, nBuf);
    const std::vector<uint8_t> played = PlayToEnd();

    // Playback from 0 skips the first 120 bytes of data; another start is taken as it is.
    const int nFrom = c.nStart == 0 ? 120 : c.nStart;
    std::vector<uint8_t> expected(m_data.begin() + nFrom, m_data.end());
    // Rounded up to whole buffers: the first case leaves 197008 bytes, which take 3 buffers of
    // 98304, and the last 97904 bytes are silence. 8-bit silence is 127 here, not 128.
    const int nBuffers = (int(expected.size()) + nBuf - 1) / nBuf;
    expected.resize(size_t(nBuffers) * nBuf, c.format.nBits == 16 ? 0 : 127);
    EXPECT_EQ(played, expected);
    EXPECT_TRUE(m_audio.m_bFinished);
    EXPECT_EQ(m_audio.m_nMode, 0);
    EXPECT_FALSE(Out().IsOpen());
    EXPECT_TRUE(Out().queued.empty()); // the grace silence was reset away
    // Buffers stay allocated after the stop: a late notification may still touch them.
    EXPECT_NE(m_audio.m_pData[0], nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, FillSequence,
    ::testing::Values(FillCase{{44100, 2, 16}, 120 + 2 * 98304 + 400, 0}, // ends inside a buffer
                      FillCase{{44100, 2, 16}, 120 + 3 * 98304, 0},       // ends on a boundary
                      FillCase{{11025, 1, 8}, 6144 * 3 + 77, 1000},       // 8-bit, mid start
                      FillCase{{8000, 1, 8}, 6144 + 5, 0},                // 8000 family
                      FillCase{{22050, 1, 16}, 49152 / 2, 0}));           // less than a buffer

struct PartCase
{
    const char* pszName;
    int nStart, nEnd; // bytes of the data
    bool bLoop;
};

// A part of the data plays from its start to its end and stops as the data's end does; a loop
// plays it round and round, the buffers running on across its end (a part shorter than a buffer
// goes round more than once in one), the position estimate staying within it.
TEST_F(EngineTest, PartsStopAtTheirEndAndLoopsGoRound)
{
    const PartCase cases[] = {
        {"part", 4000, 4000 + 98304 + 1000, false},
        {"loop shorter than a buffer", 4000, 4000 + 30000, true},
        {"loop longer than a buffer", 8000, 8000 + 150000, true},
        {"loop from the first frame", 0, 40000, true},
    };
    const Format f{44100, 2, 16};
    Open(f, 120 + 6 * 98304);
    for (const PartCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        TestWaveDevices devices;
        CWaveAudio audio(devices.Factory());
        ASSERT_TRUE(audio.SetClock([this] { return m_nTick; }));
        audio.SetFormat(int8_t(f.nBits), int8_t(f.nChannels), uint32_t(f.nRate));
        audio.AttachFile(m_doc);
        audio.m_nVolume = 100;
        audio.m_nPosition = c.nStart;
        ASSERT_TRUE(audio.SetPlayRange(c.nEnd, c.bLoop, c.nStart));
        ASSERT_TRUE(audio.PreparePlayback() && audio.StartPlayback());
        const int nBuf = f.BufferBytes();
        const int nBuffers = 12;
        for (int i = 0; i < nBuffers && audio.m_nMode == EngineMode::Playing; ++i) {
            m_nTick += 100;
            ASSERT_TRUE(devices.pOut->CompleteNext());
            int64_t p = audio.GetPosition();
            EXPECT_GE(p, c.nStart == 0 ? 0 : c.nStart);
            EXPECT_LE(p, c.nEnd);
        }
        std::vector<uint8_t> played;
        for (auto& b : devices.pOut->played)
            played.insert(played.end(), b.begin(), b.end());
        std::vector<uint8_t> expected;
        // The first 120 bytes of the data never play.
        const int nFrom = c.nStart == 0 ? 120 : c.nStart;
        if (!c.bLoop) {
            expected.assign(m_data.begin() + nFrom, m_data.begin() + c.nEnd);
            expected.resize((expected.size() + size_t(nBuf) - 1) / size_t(nBuf) * size_t(nBuf), 0);
            EXPECT_TRUE(audio.m_bFinished);
            EXPECT_EQ(audio.m_nMode, EngineMode::Idle);
        } else {
            for (int nAt = nFrom; expected.size() < played.size(); nAt = c.nStart) {
                expected.insert(expected.end(), m_data.begin() + nAt, m_data.begin() + c.nEnd);
            }
            expected.resize(played.size());
            EXPECT_EQ(audio.m_nMode, EngineMode::Playing);
            EXPECT_GE(played.size(), size_t(nBuffers) * size_t(nBuf));
            // The stream's count goes back by whole rounds: it stays within two of them.
            EXPECT_LT(audio.m_nPosition, c.nEnd + (c.nEnd - c.nStart) + nBuf);
        }
        EXPECT_EQ(played, expected);
        audio.StopAndWait();
    }
}

TEST_F(EngineTest, StartAtOrPastTheEndQueuesNothingAndFinishes)
{
    // 4000 is the end of the data and 8000 lies behind it; starting still succeeds, and the engine
    // finishes with no buffer handed out.
    for (int nExtra : {0, 4000}) {
        Open({44100, 2, 16}, 4000);
        ASSERT_TRUE(Play(4000 + nExtra));
        EXPECT_TRUE(m_audio.m_bFinished);
        EXPECT_EQ(m_audio.m_nMode, 0);
        EXPECT_TRUE(Out().queued.empty());
        EXPECT_TRUE(Out().played.empty());
        EXPECT_FALSE(Out().IsOpen());
        m_doc.Close();
    }
}

struct VolumeCase
{
    int nBits;
    int nVolume;
    std::vector<uint8_t> in, out;
};

class Volume : public EngineTest, public ::testing::WithParamInterface<VolumeCase>
{
};

// Low byte first. The masks also bring negative values to their two's complement bytes: -101
// becomes 0x9B, 0xFF.
std::vector<uint8_t> Samples16(std::initializer_list<int> values)
{
    std::vector<uint8_t> v;
    for (int s : values) {
        v.push_back(uint8_t(s & 0xFF));
        v.push_back(uint8_t((s >> 8) & 0xFF));
    }
    return v;
}

TEST_P(Volume, ScalesEverySampleOfTheBuffer)
{
    const VolumeCase& c = GetParam();
    // The samples lie at byte 240, past the 120 bytes playback skips.
    std::vector<uint8_t> samples(240 + c.in.size(), c.nBits == 16 ? 0 : 127);
    std::copy(c.in.begin(), c.in.end(), samples.begin() + 240);
    OpenWithSamples({11025, 1, c.nBits}, samples);
    ASSERT_TRUE(Play(240, c.nVolume));
    ASSERT_FALSE(Out().queued.empty());
    const WaveHdr* pHdr = Out().queued.front();
    EXPECT_EQ(std::vector<uint8_t>(pHdr->lpData, pHdr->lpData + c.out.size()), c.out);
}

// Products are cut towards zero: 101 * 150 / 100 is 151, and -9 at 10 percent is 0. 16-bit results
// are clamped to -32767..32767, yet at 100 percent -32768 passes unchanged. 8-bit samples are
// scaled around 127, so 117 at 150 percent is -10 * 150 / 100 + 127 = 112.
INSTANTIATE_TEST_SUITE_P(
    Sizes, Volume,
    ::testing::Values(VolumeCase{16, 100, Samples16({30000, -30000, 1, -32768}),
                                 Samples16({30000, -30000, 1, -32768})},
                      VolumeCase{16, 0, Samples16({30000, -30000, 1}), Samples16({0, 0, 0})},
                      VolumeCase{16, 150, Samples16({30000, -30000, 101, -101}),
                                 Samples16({32767, -32767, 151, -151})},
                      VolumeCase{16, 10, Samples16({32767, -9}), Samples16({3276, 0})},
                      VolumeCase{8, 100, {0, 127, 200, 255}, {0, 127, 200, 255}},
                      VolumeCase{8, 0, {0, 127, 200, 255}, {127, 127, 127, 127}},
                      // 255 would be 319 and 0 would be -63: clamped, not wrapped round
                      VolumeCase{8, 150, {255, 0, 137, 117}, {255, 0, 142, 112}}));

TEST_F(EngineTest, ClockEstimateUsesRateInThousands)
{
    Open({44100, 2, 16}, 4000);
    m_audio.m_nStartPosition = 0;
    m_audio.m_dwStartTick = m_nTick;
    m_nTick += 1000;
    // 44100 / 1000 is cut to 44, so a second counts as 176000 bytes where the format has 176400.
    EXPECT_EQ(m_audio.GetPosition(), 1000 * 2 * 44 * 2);
}

// Far into a long file and hours after the start, past 2^31 and 2^32 bytes: the estimate runs on
// in 64 bits (in 32 it wrapped after 6 h 46 min of CD-quality stereo).
TEST_F(EngineTest, ClockEstimatePassesThirtyTwoBits)
{
    Open({44100, 2, 16}, 4000);
    m_audio.m_nStartPosition = int64_t(3) << 30;
    m_audio.m_dwStartTick = m_nTick;
    m_nTick += 8 * 3600 * 1000; // eight hours
    EXPECT_EQ(m_audio.GetPosition(), (int64_t(3) << 30) + int64_t(8) * 3600 * 1000 * 176);
}

TEST_F(EngineTest, EstimateStartsAtStartAndFollowsThePlayingBuffer)
{
    Open({44100, 2, 16}, 120 + 5 * 98304);
    ASSERT_TRUE(Play(0));
    // After both fills the estimate is back at the start, within the clock's 1 ms step.
    EXPECT_NEAR(double(m_audio.GetPosition()), 120, 176);
    m_nTick += 250;
    EXPECT_NEAR(double(m_audio.GetPosition()), 120 + 250 * 176, 176);
    // Buffer 0 came back late: the refill puts the estimate at the start of buffer 1.
    m_nTick += 900;
    ASSERT_TRUE(Out().CompleteNext());
    EXPECT_NEAR(double(m_audio.GetPosition()), 120 + 98304, 176);
    EXPECT_EQ(m_audio.m_nPosition, 120 + 3 * 98304);
}

TEST_F(EngineTest, StopDuringPlaybackResetsAndClosesAtOnce)
{
    Open({44100, 2, 16}, 120 + 5 * 98304);
    ASSERT_TRUE(Play(0));
    ASSERT_TRUE(Out().CompleteNext());
    m_audio.StopAndWait();
    EXPECT_EQ(m_audio.m_nMode, 0);
    // m_bFinished marks playback that ran out of data, so a stop by hand leaves it false. The
    // buffers still queued are dropped without counting as played.
    EXPECT_FALSE(m_audio.m_bFinished);
    EXPECT_FALSE(Out().IsOpen());
    EXPECT_EQ(Out().played.size(), 1u);
    // A new playback opens the device again and starts over.
    ASSERT_TRUE(Play(0));
    EXPECT_EQ(Out().nOpens, 2);
    EXPECT_EQ(Out().queued.size(), 2u);
}

// What the notification thread reads is refused while a transfer runs, taken once it is idle.
TEST_F(EngineTest, SettingsOfTheNotificationThreadWaitForAnIdleEngine)
{
    Open({44100, 2, 16}, 120 + 5 * 98304);
    ASSERT_TRUE(Play(0));
    EXPECT_FALSE(m_audio.IsIdle());
    EXPECT_FALSE(m_audio.SetBufferUnit(8));
    EXPECT_FALSE(m_audio.SetWavePath("/x.wav"));
    EXPECT_FALSE(m_audio.SetBeforeRecordWrite([](int32_t, int) { return false; }));
    EXPECT_FALSE(m_audio.SetClock([] { return 0u; }));
    EXPECT_FALSE(
        m_audio.SetVolumeQuery([](const std::string&, int64_t*, int64_t*) { return false; }));
    EXPECT_EQ(Out().queued.front()->dwBufferLength, 98304u) << "the refused unit took effect";
    m_audio.StopAndWait();
    EXPECT_TRUE(m_audio.IsIdle());
    EXPECT_TRUE(m_audio.SetBufferUnit(8));
    ASSERT_TRUE(Play(0));
    ASSERT_FALSE(Out().queued.empty());
    EXPECT_EQ(Out().queued.front()->dwBufferLength, 8u * 16);
}

TEST_F(EngineTest, PlaybackFailuresShowTheirMessageAndLeaveEngineIdle)
{
    struct Case
    {
        // The first two are results the device returns, 0 for success; the others are the index of
        // the prepare or queue call that fails, from 0, with -1 for none. With two buffers, 1 is
        // the second one.
        int nQuery, nOpen, nPrepareFail, nQueueFail;
        const char* pszMessage; // nullptr: none
    } cases[] = {
        {WaveResult::BadFormat, 0, -1, -1, Strings::kAudioCannotPlayFormat},
        {WaveResult::BadDeviceId, 0, -1, -1, Strings::kAudioNoOutputDevice},
        {WaveResult::NoDriver, 0, -1, -1, Strings::kAudioNoOutputDevice},
        {WaveResult::Allocated, 0, -1, -1, Strings::kAudioOutputBusy},
        {0, WaveResult::Allocated, -1, -1, Strings::kAudioOutputBusy},
        {0, WaveResult::BadDeviceId, -1, -1, Strings::kAudioNoOutputDevice},
        {0, WaveResult::Error, -1, -1, Strings::kAudioCannotOpenOutput},
        {0, 0, 1, -1, nullptr},
        {0, 0, -1, 0, Strings::kAudioOutputFailed},
        {0, 0, -1, 1, Strings::kAudioOutputFailed},
    };
    Open({22050, 1, 16}, 120 + 3 * 24576);
    for (const Case& c : cases) {
        // One device and one engine serve all the cases, so the four fields are set again every
        // time, and a case that did not leave the engine idle would upset the next.
        Out().nQueryResult = c.nQuery;
        Out().nOpenResult = c.nOpen;
        Out().nPrepareFailAt = c.nPrepareFail;
        Out().nQueueFailAt = c.nQueueFail;
        m_app.boxes.shown.clear();
        EXPECT_FALSE(Play(0));
        EXPECT_EQ(m_audio.m_nMode, 0);
        EXPECT_FALSE(Out().IsOpen());
        if (c.pszMessage) {
            ASSERT_EQ(m_app.boxes.shown.size(), 1u);
            EXPECT_EQ(m_app.boxes.shown[0].strText, c.pszMessage);
            EXPECT_EQ(m_app.boxes.shown[0].strCaption, "エラー");
            EXPECT_EQ(m_app.boxes.shown[0].nFlags, unsigned(MB::OK | MB::ICONEXCLAMATION));
        } else {
            EXPECT_TRUE(m_app.boxes.shown.empty());
        }
    }
}

TEST_F(EngineTest, BufferSizeFollowsDataRate)
{
    struct Case
    {
        Format f;
        int nBytes;
    } cases[] = {
        {{44100, 2, 16}, 98304},
        {{44100, 1, 16}, 49152},
        {{22050, 2, 16}, 49152},
        {{11025, 1, 8}, 6144},
        {{8000, 1, 8}, 6144},
        {{48000, 2, 16}, 147456},
        // 12345 * 2 = 24690 bytes/s: 6144 * 24690 / 11025 = 13759.2, rounded up to 13760
        {{12345, 1, 16}, 13760},
    };
    for (const Case& c : cases) {
        m_audio.SetFormat(int8_t(c.f.nBits), int8_t(c.f.nChannels), uint32_t(c.f.nRate));
        ASSERT_TRUE(m_audio.PreparePlayback());
        EXPECT_EQ(m_audio.m_nBufferBytes, c.nBytes) << c.f.nRate;
    }
}

// ---- Recording ----

std::vector<uint8_t> Pattern(size_t n)
{
    std::vector<uint8_t> v(n);
    // i * 7 alone repeats every 256 bytes and would look the same in every buffer, since 6144 is
    // 24 * 256. The second term shifts it: byte 0 is 0 and byte 6144 is 24, so a buffer written
    // twice or in the wrong place shows.
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t((i * 7 + i / 251) & 0xFF);
    return v;
}

TEST_F(EngineTest, TwoBufferRecordingWritesEachBufferAtLeftWithValidHeader)
{
    Open({22050, 1, 16}, 20000);
    const int nBuf = m_format.BufferBytes(); // 24576
    In().input = Pattern(size_t(nBuf) * 4);
    const int nLeft = 5000 * 2;
    ASSERT_TRUE(Record(nLeft));
    EXPECT_EQ(m_audio.m_nBufferCount, 2);
    EXPECT_EQ(m_audio.m_nMode, 2);
    EXPECT_TRUE(In().bStarted);
    for (int k = 1; k <= 3; ++k) {
        ASSERT_TRUE(In().CompleteNext());
        EXPECT_EQ(m_audio.GetPosition(), nLeft + k * nBuf);
        // The header is brought up to date with each buffer, not just at the stop; after the first
        // the file has 58 + 10000 + 24576 = 34634 bytes.
        EXPECT_EQ(FileBytes().size(), size_t(58 + nLeft + k * nBuf));
        ExpectValidHeader();
    }
    // STOP keeps exactly the three buffers that came back; the one in progress is dropped.
    In().Record(1000);
    m_audio.Stop();
    EXPECT_EQ(m_audio.m_nMode, 0);
    EXPECT_TRUE(In().IsOpen()); // until the next buffer comes back
    // With two buffers the stop is finished by the next returned buffer: it closes the device, and
    // its 1000 bytes are not written.
    ASSERT_TRUE(In().CompleteNext());
    EXPECT_FALSE(In().IsOpen());
    EXPECT_EQ(m_audio.m_nStopState, 2);

    const std::vector<uint8_t> f = FileBytes();
    ASSERT_EQ(f.size(), size_t(58 + nLeft + 3 * nBuf));
    EXPECT_TRUE(std::equal(m_data.begin(), m_data.begin() + nLeft, f.begin() + 58));
    EXPECT_TRUE(
        std::equal(In().input.begin(), In().input.begin() + 3 * nBuf, f.begin() + 58 + nLeft));
    ExpectValidHeader();
}

TEST_F(EngineTest, RecordingFromZeroWritesAtDataByteZeroInsideTheFile)
{
    Open({11025, 1, 8}, 20000);
    In().input = Pattern(6144);
    // Unlike playback, recording does not turn a start at 0 into 120.
    ASSERT_TRUE(Record(0));
    ASSERT_TRUE(In().CompleteNext());
    m_audio.Stop();
    ASSERT_TRUE(In().CompleteNext());
    EXPECT_FALSE(In().IsOpen());
    const std::vector<uint8_t> f = FileBytes();
    ASSERT_EQ(f.size(), 58u + 20000u); // inside the data: the file does not grow
    EXPECT_TRUE(std::equal(In().input.begin(), In().input.end(), f.begin() + 58));
    EXPECT_TRUE(std::equal(m_data.begin() + 6144, m_data.end(), f.begin() + 58 + 6144));
}

TEST_F(EngineTest, SmallVolumeRecordsOneBufferOfTheFreeSpace)
{
    struct Case
    {
        int64_t nTotal;
        int nCount;
    } cases[] = {{1457664, 1}, {1457665, 2}};
    int64_t nTotal = 0;
    ASSERT_TRUE(
        m_audio.SetVolumeQuery([&nTotal](const std::string&, int64_t* pTotal, int64_t* pFree) {
            *pTotal = nTotal;
            *pFree = 10000 + 44 + 1; // capacity 10001, rounded up to 10004 for 16-bit stereo
            return true;
        }));
    for (const Case& c : cases) {
        nTotal = c.nTotal;
        Open({44100, 2, 16}, 400);
        ASSERT_TRUE(m_audio.PrepareRecording());
        EXPECT_EQ(m_audio.m_nBufferCount, c.nCount);
        if (c.nCount == 1) {
            EXPECT_EQ(m_audio.m_nBufferBytes, 10004);
        }
        m_doc.Close();
    }

    // The single buffer ends the recording by itself once it is full.
    nTotal = 1457664;
    Open({44100, 2, 16}, 400);
    In().input = Pattern(10004);
    ASSERT_TRUE(Record(400));
    EXPECT_EQ(In().queued.size(), 1u);
    ASSERT_TRUE(In().CompleteNext());
    EXPECT_EQ(m_audio.m_nMode, 0);
    EXPECT_FALSE(In().IsOpen());
    const std::vector<uint8_t> f = FileBytes();
    ASSERT_EQ(f.size(), 58u + 400u + 10004u);
    EXPECT_TRUE(std::equal(In().input.begin(), In().input.end(), f.begin() + 58 + 400));
    ExpectValidHeader();
}

TEST_F(EngineTest, StopEndsSingleBufferKeepingWhatWasRecordedUpToIt)
{
    ASSERT_TRUE(m_audio.SetVolumeQuery([](const std::string&, int64_t* pTotal, int64_t* pFree) {
        *pTotal = 1457664;
        *pFree = 100000;
        return true;
    }));
    for (bool bWait : {false, true}) {
        Open({11025, 1, 8}, 100);
        In().input = Pattern(3000);
        ASSERT_TRUE(Record(100));
        ASSERT_EQ(m_audio.m_nBufferCount, 1);
        In().Record(3000);
        if (bWait)
            m_audio.StopAndWait();
        else
            m_audio.Stop();
        EXPECT_FALSE(In().IsOpen());
        EXPECT_EQ(m_audio.m_nMode, 0);
        const std::vector<uint8_t> f = FileBytes();
        ASSERT_EQ(f.size(), 58u + 100u + 3000u);
        EXPECT_TRUE(std::equal(In().input.begin(), In().input.end(), f.begin() + 58 + 100));
        ExpectValidHeader();
        m_doc.Close();
    }
}

TEST_F(EngineTest, FullDiskEndsRecordingAfterTheFailedBufferWithMessage)
{
    Open({11025, 1, 8}, 1000);
    In().input = Pattern(6144 * 3);
    ASSERT_TRUE(Record(1000));
    ASSERT_TRUE(In().CompleteNext()); // written
    const int fd = m_doc.GetHandle();
    // The hook returns the errno a write is to fail with, or 0 to let it through. It matches the
    // document's descriptor, and it is installed after the first buffer so that one good buffer
    // lies before the failure.
    FileFaults::Install([fd](FileFaults::Op op, int nFd, int64_t, int64_t) {
        return op == FileFaults::Op::Write && nFd == fd ? ENOSPC : 0;
    });
    ASSERT_TRUE(In().CompleteNext()); // fails
    FileFaults::Clear();
    EXPECT_EQ(m_audio.m_nMode, 0);
    EXPECT_FALSE(In().IsOpen()); // closed in the same notification
    // The position stays behind the last buffer that was written whole, and the file ends there
    // too.
    EXPECT_EQ(m_audio.m_nPosition, 1000 + 6144);
    EXPECT_EQ(m_audio.TakeMessage(), Strings::kAudioDiskFull);
    EXPECT_EQ(m_audio.TakeMessage(), "");
    EXPECT_TRUE(m_app.boxes.shown.empty()); // the panel shows it, not the engine
    const std::vector<uint8_t> f = FileBytes();
    ASSERT_EQ(f.size(), 58u + 1000u + 6144u);
    ExpectValidHeader();
}

TEST_F(EngineTest, FullDiskInTheMiddleOfABufferKeepsItsWholeFramesAndAMatchingHeader)
{
    // Also in a file that opened with samples behind a stale header and a partial frame after
    // them, whose store tracks its data end.
    for (bool bLeftover : {false, true}) {
        SCOPED_TRACE(bLeftover);
        if (bLeftover) {
            m_format = {44100, 2, 16};
            m_strPath = m_dir.File("a.wav");
            m_data = RampSamples(1000, 2, 16);
            std::vector<uint8_t> bytes = Header58(44100, 2, 16, 0);
            bytes.insert(bytes.end(), m_data.begin(), m_data.end());
            bytes.insert(bytes.end(), {1, 2});
            WriteBytes(m_strPath, bytes);
            OpenDoc();
        } else {
            Open({44100, 2, 16}, 4000);
        }
        const int nBuf = m_format.BufferBytes();
        In().input = Pattern(size_t(nBuf) * 3);
        // Both files hold 4000 bytes in whole frames, so both recordings start at their end; in
        // the leftover file that overwrites the two odd bytes.
        ASSERT_TRUE(Record(4000));
        ASSERT_TRUE(In().CompleteNext()); // written
        const int fd = m_doc.GetHandle();
        const uint8_t* pInput = In().input.data();
        // 98304 / 2 + 1 = 49153 bytes reach the disk, of which 49152 are whole frames. The odd
        // byte has to be cut from the file, and the header and m_nPosition must count without it.
        const int nPart = nBuf / 2 + 1; // what fits on the disk: not a whole number of frames
        FileFaults::Install([&](FileFaults::Op op, int nFd, int64_t nPos, int64_t) {
            if (op != FileFaults::Op::Write || nFd != fd || nPos < 58)
                return 0; // the header's place is on the disk already
            // Writes the front part directly and then reports a full disk, which is what a write
            // that runs out of space half way leaves behind.
            EXPECT_EQ(::pwrite(fd, pInput + nBuf, size_t(nPart), nPos), nPart);
            return ENOSPC;
        });
        ASSERT_TRUE(In().CompleteNext()); // fails part way
        FileFaults::Clear();
        EXPECT_EQ(m_audio.m_nMode, 0);
        EXPECT_EQ(m_audio.TakeMessage(), Strings::kAudioDiskFull);
        const int nWhole = nPart / 4 * 4;
        const std::vector<uint8_t> f = FileBytes();
        ASSERT_EQ(f.size(), size_t(58 + 4000 + nBuf + nWhole));
        EXPECT_TRUE(std::equal(m_data.begin(), m_data.end(), f.begin() + 58));
        EXPECT_TRUE(std::equal(pInput, pInput + nBuf + nWhole, f.begin() + 58 + 4000));
        ExpectValidHeader();
        EXPECT_EQ(m_audio.m_nPosition, 4000 + nBuf + nWhole);
        m_doc.Close();
    }
}

// A recording whose process dies between its transfers, or in the middle of a data write,
// reopens with every whole frame that reached the file, and its header then says so.
TEST_F(EngineTest, KilledRecordingReopensWithAllItsWholeFrames)
{
    struct Case
    {
        const char* pszName;
        int nBuffer; // the buffer whose header write (or torn data write) the process dies at
        bool bTorn;
    };
    const Case cases[] = {
        {"BeforeTheFirstHeader", 1, false},
        {"BeforeTheThirdHeader", 3, false},
        {"InTheSecondDataWrite", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        Open({44100, 2, 16}, 4000);
        const int nBuf = m_format.BufferBytes();
        In().input = Pattern(size_t(nBuf) * 4);
        const int nLeft = 3600; // overwrites the last 100 frames, then grows the file
        // The child gets its own copy of the engine and records into the same file; the parent
        // only waits and then looks at what is left.
        const pid_t pid = fork();
        if (pid == 0) {
            const int fd = m_doc.GetHandle();
            const uint8_t* pInput = In().input.data();
            int nData = 0, nHeaders = 0;
            FileFaults::Install([&](FileFaults::Op op, int nFd, int64_t nPos, int64_t nBytes) {
                if (op != FileFaults::Op::Write || nFd != fd)
                    return 0;
                if (nPos >= 58 && c.bTorn && ++nData == c.nBuffer) {
                    // Half the buffer and one byte reach the file: a partial frame at the end.
                    const size_t nHalf = size_t(nBytes / 2 + 1);
                    if (::pwrite(fd, pInput + (nPos - 58 - nLeft), nHalf, nPos) != ssize_t(nHalf))
                        _exit(2);
                    // _exit() skips destructors, exit handlers and stdio flushing, so the file is
                    // left as a killed process would leave it. Status 0 is kept for these planned
                    // deaths; 1 and 2 report a failure.
                    _exit(0);
                }
                // The hook runs before the write, so the data of this buffer is in the file while
                // the header does not count it yet. This relies on one write below byte 58 for
                // each buffer.
                if (nPos < 58 && !c.bTorn && ++nHeaders == c.nBuffer)
                    _exit(0);
                return 0;
            });
            if (Record(nLeft)) {
                for (int i = 0; i < 4; ++i)
                    In().CompleteNext();
            }
            _exit(1); // never died
        }
        int nStatus = 0;
        ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
        ASSERT_TRUE(WIFEXITED(nStatus));
        ASSERT_EQ(WEXITSTATUS(nStatus), 0);
        m_doc.Close();

        // Torn in the second write, 98304 + 49153 = 147457 bytes arrived; with the 3600 before
        // them that is 151057, cut to 151056 as whole frames of 4.
        const int nReached = c.bTorn ? (c.nBuffer - 1) * nBuf + nBuf / 2 + 1 : c.nBuffer * nBuf;
        const int nWhole = (nLeft + nReached) / 4 * 4;
        std::vector<uint8_t> want(m_data.begin(), m_data.begin() + nLeft);
        want.insert(want.end(), In().input.begin(), In().input.begin() + (nWhole - nLeft));
        m_app.boxes.shown.clear();
        CKelvoraDoc doc;
        doc.OnOpenDocument(m_strPath);
        ASSERT_TRUE(doc.OpenWaveFile(m_strPath));
        EXPECT_EQ(doc.m_nDataLength, nWhole);
        EXPECT_EQ(m_app.boxes.shown.size(), 1u);
        const std::vector<uint8_t> f = FileBytes();
        EXPECT_TRUE(f.size() == 58 + want.size()
                    && std::equal(want.begin(), want.end(), f.begin() + 58));
        ExpectValidHeader();
    }
}

TEST_F(EngineTest, RecordingStopsBeforeTheFileWouldPass4GiB)
{
    Open({11025, 1, 8}, 1000);
    In().input = Pattern(6144);
    ASSERT_TRUE(Record((int64_t(1) << 32) - 58 - 6144));
    ASSERT_TRUE(In().CompleteNext());
    EXPECT_EQ(m_audio.m_nMode, 0);
    EXPECT_FALSE(In().IsOpen());
    EXPECT_EQ(m_audio.TakeMessage(), Strings::kAudioFileTooBig);
    EXPECT_EQ(FileBytes().size(), 58u + 1000u); // nothing written
}

TEST_F(EngineTest, RecordingRefusalsShowTheMessageForTheResult)
{
    struct Case
    {
        int nQuery;
        std::string strMessage;
    } cases[] = {
        {WaveResult::BadDeviceId, Strings::kAudioBadDeviceId},
        {WaveResult::Allocated, Strings::kAudioAllocated},
        {WaveResult::NoDriver, Strings::kAudioNoDriver},
        {WaveResult::NoMem, Strings::kAudioNoMem},
        {WaveResult::BadFormat, Strings::kAudioCannotRecordFormat},
        {WaveResult::Sync, Strings::kAudioSync},
        {WaveResult::Error, "音声入力デバイスがエラーを返しました (1)"},
    };
    Open({44100, 2, 16}, 400);
    for (const Case& c : cases) {
        // The device is queried before it is opened, so a refusal shows its message and leaves the
        // input closed. The message of the last case carries the number of the result.
        In().nQueryResult = c.nQuery;
        m_app.boxes.shown.clear();
        EXPECT_FALSE(m_audio.PrepareRecording());
        ASSERT_EQ(m_app.boxes.shown.size(), 1u);
        EXPECT_EQ(m_app.boxes.shown[0].strText, c.strMessage);
        EXPECT_EQ(m_app.boxes.shown[0].strCaption, "エラー");
        EXPECT_EQ(m_app.boxes.shown[0].nFlags, unsigned(MB::OK | MB::ICONEXCLAMATION));
        EXPECT_FALSE(In().IsOpen());
        // The format is the document's: a refusal never adapts it.
        EXPECT_EQ(m_audio.m_nChannels, 2);
        EXPECT_EQ(m_audio.m_nBitsPerSample, 16);
        EXPECT_EQ(m_audio.m_nSamplesPerSec, 44100u);
    }
}

TEST_F(EngineTest, RecordingStartFailures)
{
    struct Case
    {
        // nPrepareFail and nQueueFail are indexes of calls from 0, with -1 for none; nStart is
        // what starting the device returns.
        int nOpen, nPrepareFail, nQueueFail, nStart;
        const char* pszMessage;
        bool bStarts;
    } cases[] = {
        {WaveResult::Allocated, -1, -1, 0, Strings::kAudioInputBusy, false},
        {WaveResult::BadDeviceId, -1, -1, 0, Strings::kAudioNoInputDevice, false},
        {WaveResult::Error, -1, -1, 0, Strings::kAudioCannotOpenInput, false},
        {0, 0, -1, 0, nullptr, false},
        {0, -1, 1, 0, Strings::kAudioAddBufferFailed, false},
        {0, -1, 0, 0, nullptr, true}, // the first queueing's result is ignored
        {0, -1, -1, WaveResult::Error, Strings::kAudioRecordFailed, false},
    };
    Open({44100, 2, 16}, 400);
    for (const Case& c : cases) {
        In().nOpenResult = c.nOpen;
        In().nPrepareFailAt = c.nPrepareFail;
        In().nQueueFailAt = c.nQueueFail;
        In().nStartResult = c.nStart;
        m_app.boxes.shown.clear();
        EXPECT_EQ(Record(400), c.bStarts);
        EXPECT_EQ(m_audio.m_nMode, c.bStarts ? 2 : 0);
        EXPECT_EQ(In().IsOpen(), c.bStarts);
        if (c.pszMessage) {
            ASSERT_EQ(m_app.boxes.shown.size(), 1u);
            EXPECT_EQ(m_app.boxes.shown[0].strText, c.pszMessage);
        } else {
            EXPECT_TRUE(m_app.boxes.shown.empty());
        }
        // Ends the one case that did start, so the next begins with a closed device.
        m_audio.StopAndWait();
        EXPECT_FALSE(In().IsOpen());
    }
}

TEST_F(EngineTest, DiskSpaceIsMeasuredOnTheFilesFolder)
{
    Open({44100, 2, 16}, 400);
    std::string strFolder;
    ASSERT_TRUE(m_audio.SetVolumeQuery([&](const std::string& s, int64_t* pTotal, int64_t* pFree) {
        strFolder = s;
        *pTotal = 1 << 30;
        *pFree = 1 << 29;
        return true;
    }));
    ASSERT_TRUE(m_audio.PrepareRecording());
    EXPECT_EQ(std::filesystem::canonical(strFolder), std::filesystem::canonical(m_dir.Path()));
    EXPECT_EQ(m_audio.m_nCapacity, (1 << 29) - 44);
    EXPECT_EQ(m_audio.QueryDiskSpace("relative.wav"), 1 << 29);
    EXPECT_EQ(strFolder, ".");
}
} // namespace

namespace {
std::vector<uint8_t> Mono16(const std::vector<int>& samples)
{
    std::vector<uint8_t> out;
    for (int s : samples) {
        out.push_back(uint8_t(s & 0xFF));
        out.push_back(uint8_t((s >> 8) & 0xFF));
    }
    return out;
}
} // namespace

TEST_F(EngineTest, LevelMeterFollowsTheBuffersPlayedAndRecorded)
{
    // 22050 frames/s mono 16-bit: a meter segment is 441 frames, 882 bytes.
    std::vector<int> samples(30000, 200);
    samples[10000] = -25000; // in the segment that starts at byte 120 + 22 * 882
    OpenWithSamples({22050, 1, 16}, Mono16(samples));
    ASSERT_TRUE(Play(0));
    PlayToEnd();
    // Sample 10000 is byte 20000, which lies between 120 + 22 * 882 = 19524 and the next segment
    // at 20406. The segment before it must still show 200, so the peak is not smeared.
    LevelMeter::Reading r = m_audio.m_meter.At(120 + 22 * 882);
    ASSERT_TRUE(r.bValid);
    EXPECT_EQ(r.nPeak[0], 25000);
    EXPECT_EQ(m_audio.m_meter.At(120 + 21 * 882).nPeak[0], 200);
    EXPECT_FALSE(r.bClip[0]);

    // What comes in is measured as it goes to the file, clips included.
    m_audio.StopAndWait();
    m_audio.SetFormat(16, 1, 22050);
    const int nBuf = m_format.BufferBytes();
    // At two bytes a sample, nBuf samples fill two buffers. The loud one, number 12278, is at byte
    // 24556, close to the end of the first buffer.
    std::vector<int> in(size_t(nBuf) * 2 / 2, -300);
    in[size_t(nBuf / 2) - 10] = 32767;
    In().input = Mono16(in);
    ASSERT_TRUE(Record(0));
    ASSERT_TRUE(In().CompleteNext());
    // A position past everything measured gives the newest segment, here the one with the clip.
    r = m_audio.m_meter.At(INT32_MAX);
    ASSERT_TRUE(r.bValid);
    EXPECT_EQ(r.nPeak[0], 32767);
    EXPECT_TRUE(r.bClip[0]);
    // The peak is a magnitude, 300 for samples of -300, and the reading at 0 now comes from the
    // recording, not from the playback before.
    EXPECT_EQ(m_audio.m_meter.At(0).nPeak[0], 300);
    m_audio.Stop();
}
