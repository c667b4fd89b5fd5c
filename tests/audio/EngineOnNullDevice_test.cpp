// SPDX-License-Identifier: MIT
// The engine on ALSA's null devices, which play and record as fast as the engine
// keeps up: STOP and a new start from the user's thread meet refills and recorded writes running
// on the notification thread at any point of their work.
#include "audio/CWaveAudio.h"
#include "document/CKelvoraDoc.h"

#include "tests/support/TestFiles.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace testing_support;

namespace {
// A device that never answers holds a test only so long.
const bool kBounded = testing_support::BoundEachTest(120);

class EngineOnNullDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("QORIN_AUDIO_OUTPUT", "null", 1);
        setenv("QORIN_AUDIO_INPUT", "null", 1);
        m_strPath = m_dir.File("a.wav");
        WriteRampWave(m_strPath, 22050, 2, 16, 22050 * 60);
        ASSERT_TRUE(m_doc.OpenWave(m_strPath, 2));
    }
    void TearDown() override
    {
        unsetenv("QORIN_AUDIO_OUTPUT");
        unsetenv("QORIN_AUDIO_INPUT");
    }
    void Attach(CWaveAudio& audio)
    {
        audio.SetFormat(16, 2, 22050);
        audio.AttachFile(m_doc);
    }

    TempDir m_dir;
    std::string m_strPath;
    CWaveFile m_doc;
};

TEST_F(EngineOnNullDevice, RestartingPlaybackAtAnyMomentNeverHangsOrLosesTheDevice)
{
    CWaveAudio audio;
    Attach(audio);
    audio.m_nVolume = 80;
    for (int i = 0; i < 30; ++i) {
        audio.m_nPosition = (i * 7919 % 1000) * 4;
        ASSERT_TRUE(audio.PreparePlayback());
        ASSERT_TRUE(audio.StartPlayback());
        std::this_thread::sleep_for(std::chrono::microseconds(200 * (i % 5)));
        audio.StopAndWait();
        EXPECT_EQ(audio.m_nMode, 0);
        EXPECT_EQ(audio.m_hWaveOut.load(), nullptr);
    }
    // A minute of sound runs to its end on the unpaced device.
    audio.m_nPosition = 0;
    ASSERT_TRUE(audio.StartPlayback());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!audio.m_bFinished && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(audio.m_bFinished);
    audio.StopAndWait();
    EXPECT_EQ(audio.m_hWaveOut.load(), nullptr);
}

TEST_F(EngineOnNullDevice, StoppedRecordingsKeepWholeBuffersWithAValidHeader)
{
    CWaveAudio audio;
    Attach(audio);
    for (int i = 0; i < 20; ++i) {
        audio.m_nPosition = 4000;
        ASSERT_TRUE(audio.PrepareRecording());
        ASSERT_EQ(audio.m_nBufferCount, 2);
        ASSERT_TRUE(audio.StartRecording());
        std::this_thread::sleep_for(std::chrono::microseconds(300 * (i % 4)));
        audio.StopAndWait();
        EXPECT_EQ(audio.m_nMode, 0);
        EXPECT_EQ(audio.m_hWaveIn.load(), nullptr);
        ASSERT_TRUE(m_doc.ReadHeader());
        const int64_t nLength = m_doc.GetLength();
        EXPECT_EQ(m_doc.m_header.dataSize, uint32_t(nLength - 58));
        const int64_t nWritten = audio.m_nPosition - 4000;
        EXPECT_EQ(nWritten % audio.m_nBufferBytes, 0);
        EXPECT_GE(nLength, 58 + 4000 + nWritten);
        // Start the next round on a file no longer than the minute it began with.
        m_doc.SetLength(58 + 22050 * 4 * 60);
        m_doc.WriteHeader(true);
    }
}

// The null device records as fast as the notification thread writes: a STOP from the user's
// thread still ends the recording within the buffers already on their way, rather than when the
// disk is full.
TEST_F(EngineOnNullDevice, StopEndsAnUnpacedRecordingAtOnce)
{
    CWaveAudio audio;
    Attach(audio);
    for (int i = 0; i < 5; ++i) {
        audio.m_nPosition = 0;
        ASSERT_TRUE(audio.PrepareRecording());
        ASSERT_TRUE(audio.StartRecording());
        const int64_t nRunning = 8 * int64_t(audio.m_nBufferBytes);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (audio.m_nPosition < nRunning && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_GE(audio.m_nPosition, nRunning);
        const int64_t nAtStop = audio.m_nPosition;
        audio.StopAndWait();
        EXPECT_LE(audio.m_nPosition - nAtStop, 2 * int64_t(audio.m_nBufferBytes));
        m_doc.SetLength(58 + 22050 * 4 * 60);
        m_doc.WriteHeader(true);
    }
}

// The engine goes while it plays or records: its destructor stops and waits first.
TEST_F(EngineOnNullDevice, DestroyingARunningEngineStopsItFirst)
{
    for (int nMode : {1, 2}) {
        auto pAudio = std::make_unique<CWaveAudio>();
        Attach(*pAudio);
        pAudio->m_nPosition = 400;
        if (nMode == 1)
            ASSERT_TRUE(pAudio->PreparePlayback() && pAudio->StartPlayback());
        else
            ASSERT_TRUE(pAudio->PrepareRecording() && pAudio->StartRecording());
        pAudio.reset();
    }
}

// The old frames under each buffer are saved on the notification thread, while the user's thread
// reads the samples as the waveform's redraws do, and taken over by the user's thread once the
// engine has stopped: the undo gives back the file as it was.
TEST_F(EngineOnNullDevice, RecordingOverSamplesIsUndoneWithWhatItsThreadSaved)
{
    AppRecorder app;
    m_doc.Close();
    const std::vector<uint8_t> original = ReadBytes(m_strPath);
    CKelvoraDoc doc;
    doc.OnOpenDocument(m_strPath);
    ASSERT_TRUE(doc.OpenWaveFile(m_strPath));
    CWaveAudio audio;
    audio.SetFormat(16, 2, 22050);
    audio.AttachFile(doc.m_wave);
    ASSERT_TRUE(audio.SetBeforeRecordWrite(
        [&doc](int32_t nPosition, int n) { return doc.SaveBeforeRecording(nPosition, n); }));
    ASSERT_TRUE(doc.BeginRecording(1000));
    audio.m_nPosition = 4000;
    ASSERT_TRUE(audio.PrepareRecording());
    ASSERT_TRUE(audio.StartRecording());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (audio.m_nPosition < 4000 + 10 * audio.m_nBufferBytes
           && std::chrono::steady_clock::now() < deadline) {
        uint8_t frames[64];
        doc.ReadSamples(frames, 0, sizeof frames);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    audio.StopAndWait();
    ASSERT_GE(audio.m_nPosition, 4000 + 10 * audio.m_nBufferBytes);
    doc.OnFramesRecorded(1000, audio.m_nPosition / 4);
    EXPECT_NE(ReadBytes(m_strPath), original);
    ASSERT_TRUE(doc.m_undo.CanUndo());
    ASSERT_TRUE(doc.Undo());
    EXPECT_EQ(ReadBytes(m_strPath), original);
}
} // namespace
