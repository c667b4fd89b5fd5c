// SPDX-License-Identifier: MIT
#pragma once

#include "platform/EngineMode.h"
#include "platform/LevelMeter.h"
#include "platform/WaveDevice.h"
#include "wavefile/CWaveFile.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// Where a transfer's end stands, the values of CWaveAudio::m_nStopState: a stopping transfer
// still takes the buffers that come back; a stopped one ignores them.
namespace StopState {
enum : int32_t
{
    Running = 0,
    Stopping = 1,
    Stopped = 2,
};
} // namespace StopState

// The audio engine of one document window: streams the sample data between the file and two
// buffers of about half a second for playback, and from the input device into the file for an
// overwrite recording. Refills and recorded writes run on the device layer's notification thread;
// the panel follows the engine by polling m_nMode, m_nPosition, m_bFinished and TakeMessage().
//
// Playback is in CWaveAudio.cpp, recording in CWaveAudioRecord.cpp.
class CWaveAudio
{
public:
    // Devices come from WaveDevices::Create unless a factory is given (tests).
    explicit CWaveAudio(WaveDeviceFactory factory = {});
    virtual ~CWaveAudio();
    CWaveAudio(const CWaveAudio&) = delete;
    CWaveAudio& operator=(const CWaveAudio&) = delete;

    // The format of the next transfer; the form with a bit count takes integer PCM of that many
    // bits.
    void SetFormat(SampleFormat format, int nChannels, uint32_t nSamplesPerSec);
    void SetFormat(int nBits, int nChannels, uint32_t nSamplesPerSec);
    // Attaches m_wave to the document's descriptor and takes over its data offset and layout.
    void AttachFile(const CWaveFile& docWave);

    bool PreparePlayback();
    bool StartPlayback();
    bool PrepareRecording();
    bool StartRecording();
    // Playing: stops at once. Recording: asks for the end at the next buffer; a single-buffer
    // recording has its buffer returned at once and written from the notification thread (after
    // StopAndWait it is in the file). Idle: nothing.
    void Stop();
    // Stop, then wait until the device has closed and no notification runs (at most about one
    // buffer's duration; a single-buffer recording is ended by a reset, keeping what it holds).
    // For the panel, the child frame and the edits before they change the file or let the engine
    // go; the preparations and starts call it themselves, so they end a running transfer.
    void StopAndWait();
    int64_t GetPosition();

    // The pending message for the panel's timer, emptied by the call ("" when there is none).
    std::string TakeMessage();

    // What a transfer's notification thread reads is set only while the engine is idle (no
    // transfer, no device open): each setter refuses, changing nothing, while it is not.
    bool IsIdle() const;
    // Path of the recorded file for the disk space query; empty: found from m_wave's descriptor.
    [[nodiscard]] bool SetWavePath(const std::string& strPath);
    // Called on the notification thread before n recorded bytes are written at data byte
    // nPosition (the document saves the old bytes there for undo); false: the buffer is not
    // written and the recording ends.
    using BeforeRecordWrite = std::function<bool(int64_t nPosition, int n)>;
    [[nodiscard]] bool SetBeforeRecordWrite(BeforeRecordWrite beforeWrite);
    // Where a playback part of the data lies: the byte it stops at (-1: the end of the data) and,
    // for a loop, the byte it starts again at each time it gets there.
    [[nodiscard]] bool SetPlayRange(int64_t nEnd, bool bLoop, int64_t nLoopStart);
    int64_t PlayEnd() const { return m_nEndPosition; }
    bool IsLoop() const { return m_bLoop; }
    // Buffer bytes per 11025 bytes per second (tests shrink the buffers).
    [[nodiscard]] bool SetBufferUnit(uint16_t nUnit);
    // The millisecond clock of the position estimate (monotonic); tests install their own.
    [[nodiscard]] bool SetClock(std::function<uint32_t()> getTickCount);
    // Total and free bytes of the volume holding a folder (statvfs); false when unknown. Tests
    // install small volumes.
    using VolumeQuery =
        std::function<bool(const std::string& strFolder, int64_t* pTotal, int64_t* pFree)>;
    [[nodiscard]] bool SetVolumeQuery(VolumeQuery queryVolume);

    void OnPlaybackBufferDone(WaveHdr* pHdr);
    void OnRecordBufferDone(WaveHdr* pHdr);
    int FillBuffer(uint8_t* pBuf, int n);
    int WriteRecorded(uint8_t* pBuf, int n);
    void ComputeBufferSize(); // from the preparation's format record
    int64_t QueryDiskSpace(const std::string& strPath);

    // Format of the current transfer
    SampleFormat m_format = SampleFormat::Pcm16();
    int16_t m_nBitsPerSample = 16;
    int16_t m_nChannels = 2;
    uint32_t m_nSamplesPerSec = 44100;
    std::unique_ptr<WaveFormat> m_pFormat; // between a preparation and the open

    // Transfer state, shared by the UI thread and the notification thread
    std::atomic<int32_t> m_nMode{EngineMode::Idle};
    std::atomic<int32_t> m_nStopState{StopState::Running};
    std::atomic<bool> m_bStopRequest{false};
    std::atomic<bool> m_bFinished{false};
    std::atomic<bool> m_bGraceFill{false};
    std::atomic<int64_t> m_nPosition{0}; // bytes from the start of the sample data
    std::atomic<int64_t> m_nStartPosition{0};
    std::atomic<uint32_t> m_dwStartTick{0}; // milliseconds

    // Buffers and devices
    WaveHdr m_hdr[2];
    std::unique_ptr<uint8_t[]> m_pData[2];
    uint8_t m_nBufferCount = 2;
    int32_t m_nMaxSingleMB = 15;
    int32_t m_nBufferBytes = 0;
    int32_t m_nFilled[2] = {0, 0};
    int m_nNextBuffer = 0;
    std::atomic<WaveDevice*> m_hWaveOut{nullptr}; // the open output device, null while closed
    std::atomic<WaveDevice*> m_hWaveIn{nullptr};
    int64_t m_nDiskTotal = 0; // bytes of the volume holding the recorded file
    int64_t m_nDiskFree = 0;
    int64_t m_nCapacity = 0; // m_nDiskFree - 44

    std::atomic<int32_t> m_nVolume{10}; // percent, 0..150
    LevelMeter m_meter;                 // fed with every buffer played or recorded
    std::string m_strMessage;           // guarded by m_messageMutex; see TakeMessage
    CWaveFile m_wave;

private:
    static void WaveNotifyProc(WaveDevice* pDevice, unsigned nMsg, void* pInstance, WaveHdr* pHdr);
    bool BuildFormat();
    bool PreparePlaybackFormat();
    bool ShowQueryResult(int nResult);
    std::string DevicePathOfFile() const;
    void CloseInput();
    bool AllocateBuffers(int nCount);
    // Takes the device down after a start failed once it was open; returns false.
    bool FailStart(WaveDevice* pDevice, std::atomic<WaveDevice*>& hWave, int32_t nStopState);
    void SetMessage(const std::string& strText);
    // A failure that follows another (a device given up after a full disk) keeps the first text.
    void SetMessageUnlessPending(const std::string& strText);
    uint32_t Now() { return m_getTickCount(); }
    // The clock's estimate of the position in the stream played since the start; a loop's
    // stream runs on past its end.
    int64_t StreamPosition();
    // The data byte that a position in the stream plays.
    int64_t DataPosition(int64_t nStream) const;
    // Reads n bytes of the stream from m_nPosition, round the loop where there is one; the
    // bytes read. FeedMeter gives the level meter what was read, at its data positions.
    int ReadStream(uint8_t* pBuf, int n);
    void FeedMeter(const uint8_t* pBuf, int n);
    // Waits until no device is open and no notification runs.
    void WaitDeviceClosed();
    int BufferMilliseconds() const;

    // Set through their setters, while the engine is idle.
    uint16_t m_nBufferUnit = 6144;
    std::string m_strWavePath;
    BeforeRecordWrite m_beforeRecordWrite;
    std::function<uint32_t()> m_getTickCount;
    int64_t m_nEndPosition = -1; // SetPlayRange
    bool m_bLoop = false;
    int64_t m_nLoopStart = 0;
    VolumeQuery m_queryVolume;

    std::mutex m_messageMutex;
    // Held by every notification, by the starts and by Stop: a buffer that an unpaced device
    // finishes at once is not refilled before the start has queued the rest, and a Stop from the
    // UI thread never meets a refill halfway. Recursive because a notification ends the transfer
    // through Stop.
    std::recursive_mutex m_mutex;
    // The mutex is not fair: on an unpaced device the notification thread takes it again the
    // moment it lets it go, and a Stop waiting for it could wait until the disk is full. A caller
    // from outside the notifications says it waits; a notification lets it in first.
    std::atomic<int> m_nCallersWaiting{0};
    class CallerLock
    {
    public:
        explicit CallerLock(CWaveAudio& audio);

    private:
        std::unique_lock<std::recursive_mutex> m_lock;
    };
    void LetWaitingCallersIn() const;
    std::atomic<int> m_nInNotify{0};
    std::unique_ptr<WaveDevice> m_pOutDevice; // last members: destroyed (and their threads
    std::unique_ptr<WaveDevice> m_pInDevice;  // joined) before anything a notification touches
};
