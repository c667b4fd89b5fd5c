// SPDX-License-Identifier: MIT
// CWaveAudio: construction, format, playback, stop and the position estimate.
#include "audio/CWaveAudio.h"

#include "platform/Application.h"
#include "platform/CFileException.h"
#include "platform/Pcm.h"
#include "res/Strings.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <sys/statvfs.h>
#include <thread>

namespace {
uint32_t MonotonicMilliseconds()
{
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool StatVolume(const std::string& strFolder, int64_t* pTotal, int64_t* pFree)
{
    struct statvfs vfs = {};
    if (statvfs(strFolder.c_str(), &vfs) != 0)
        return false;
    const int64_t nUnit = int64_t(vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize);
    *pTotal = int64_t(vfs.f_blocks) * nUnit;
    *pFree = int64_t(vfs.f_bavail) * nUnit;
    return true;
}

void ShowBox(const char* pszText)
{
    if (!pszText)
        return;
    Application::Get().MessageBox(pszText, Strings::kAudioErrorCaption,
                                  MB::OK | MB::ICONEXCLAMATION);
}

// A missing or busy output device is told as such; any other failure as pszOther. Nothing is
// told of a wait cut short because the process is ending.
const char* OutputFailureText(int nResult, const char* pszOther)
{
    switch (nResult) {
    case WaveResult::Interrupted:
        return nullptr;
    case WaveResult::BadDeviceId:
    case WaveResult::NoDriver:
        return Strings::kAudioNoOutputDevice;
    case WaveResult::Allocated:
        return Strings::kAudioOutputBusy;
    default:
        return pszOther;
    }
}
} // namespace

CWaveAudio::CWaveAudio(WaveDeviceFactory factory)
    : m_getTickCount(MonotonicMilliseconds), m_queryVolume(StatVolume)
{
    if (!factory)
        factory = WaveDevices::Create;
    m_pOutDevice = factory(WaveDirection::Output);
    m_pInDevice = factory(WaveDirection::Input);
}

CWaveAudio::~CWaveAudio()
{
    StopAndWait();
}

bool CWaveAudio::IsIdle() const
{
    return m_nMode == EngineMode::Idle && !m_hWaveOut && !m_hWaveIn && m_nInNotify == 0;
}

bool CWaveAudio::SetWavePath(const std::string& strPath)
{
    if (!IsIdle())
        return false;
    m_strWavePath = strPath;
    return true;
}

bool CWaveAudio::SetBeforeRecordWrite(BeforeRecordWrite beforeWrite)
{
    if (!IsIdle())
        return false;
    m_beforeRecordWrite = std::move(beforeWrite);
    return true;
}

bool CWaveAudio::SetBufferUnit(uint16_t nUnit)
{
    if (!IsIdle())
        return false;
    m_nBufferUnit = nUnit;
    return true;
}

bool CWaveAudio::SetClock(std::function<uint32_t()> getTickCount)
{
    if (!IsIdle())
        return false;
    m_getTickCount = std::move(getTickCount);
    return true;
}

bool CWaveAudio::SetVolumeQuery(VolumeQuery queryVolume)
{
    if (!IsIdle())
        return false;
    m_queryVolume = std::move(queryVolume);
    return true;
}

void CWaveAudio::SetFormat(SampleFormat format, int nChannels, uint32_t nSamplesPerSec)
{
    m_format = format;
    m_nBitsPerSample = int16_t(format.Bits());
    m_nChannels = int16_t(nChannels);
    m_nSamplesPerSec = nSamplesPerSec;
    m_wave.SetSampleFormat(format, nChannels, nSamplesPerSec);
    m_meter.Reset(nChannels, format, nSamplesPerSec);
}

void CWaveAudio::SetFormat(int nBits, int nChannels, uint32_t nSamplesPerSec)
{
    SetFormat(SampleFormat::FromBits(nBits), nChannels, nSamplesPerSec);
}

void CWaveAudio::AttachFile(const CWaveFile& docWave)
{
    m_wave.AttachHandle(docWave.GetHandle());
    m_wave.m_nDataOffset = docWave.m_nDataOffset;
    m_wave.CopyLayoutFrom(docWave);
}

void CWaveAudio::WaveNotifyProc(WaveDevice*, unsigned nMsg, void* pInstance, WaveHdr* pHdr)
{
    auto* pSelf = static_cast<CWaveAudio*>(pInstance);
    ++pSelf->m_nInNotify;
    pSelf->LetWaitingCallersIn();
    {
        std::lock_guard lock(pSelf->m_mutex);
        if (nMsg == WaveMsg::OutDone)
            pSelf->OnPlaybackBufferDone(pHdr);
        else if (nMsg == WaveMsg::InData)
            pSelf->OnRecordBufferDone(pHdr);
    }
    --pSelf->m_nInNotify;
}

bool CWaveAudio::BuildFormat()
{
    auto pFormat = std::unique_ptr<WaveFormat>(new (std::nothrow) WaveFormat);
    if (!pFormat) {
        ShowBox(Strings::kAudioFormatAlloc);
        m_pFormat.reset();
        return false;
    }
    pFormat->wFormatTag = uint16_t(m_format.IsFloat() ? 3 : 1);
    pFormat->nChannels = uint16_t(m_nChannels);
    pFormat->nSamplesPerSec = m_nSamplesPerSec;
    pFormat->wBitsPerSample = uint16_t(m_nBitsPerSample);
    pFormat->nBlockAlign = uint16_t(BytesPerFrame(m_nChannels, m_nBitsPerSample));
    pFormat->nAvgBytesPerSec = pFormat->nBlockAlign * m_nSamplesPerSec;
    m_pFormat = std::move(pFormat);
    return true;
}

void CWaveAudio::ComputeBufferSize()
{
    if (!m_pFormat)
        return;
    const uint32_t nBlockAlign = m_pFormat->nBlockAlign;
    const uint32_t nAvg = m_pFormat->nAvgBytesPerSec;
    int64_t nBytes;
    if (m_nBufferCount == 2) {
        if (nAvg % 11025 == 0)
            nBytes = int64_t(m_nBufferUnit) * (nAvg / 11025);
        else if (nAvg % 8000 == 0)
            nBytes = int64_t(m_nBufferUnit) * (nAvg / 8000);
        else
            nBytes = int64_t(double(m_nBufferUnit) * double(nAvg) * (1.0 / 11025));
    } else {
        // Compared as unsigned: a negative capacity (less than 44 bytes free) is not the smaller.
        const uint64_t nMax = uint64_t(m_nMaxSingleMB) * 1048576u;
        nBytes = int64_t(std::min(uint64_t(m_nCapacity), nMax));
    }
    if (nBlockAlign != 0 && nBytes % nBlockAlign != 0)
        nBytes += nBlockAlign - nBytes % nBlockAlign;
    m_nBufferBytes = int32_t(nBytes);
}

int CWaveAudio::BufferMilliseconds() const
{
    const int64_t nAvg = int64_t(BytesPerFrame(m_nChannels, m_nBitsPerSample)) * m_nSamplesPerSec;
    return nAvg > 0 ? int(int64_t(m_nBufferBytes) * 1000 / nAvg) : 1000;
}

bool CWaveAudio::PreparePlayback()
{
    StopAndWait();
    return PreparePlaybackFormat();
}

bool CWaveAudio::PreparePlaybackFormat()
{
    if (!BuildFormat())
        return false;
    if (const int nResult = m_pOutDevice->QueryFormat(*m_pFormat); nResult != 0) {
        ShowBox(OutputFailureText(nResult, Strings::kAudioCannotPlayFormat));
        m_pFormat.reset();
        return false;
    }
    m_nBufferCount = 2;
    ComputeBufferSize();
    return true;
}

bool CWaveAudio::AllocateBuffers(int nCount)
{
    for (auto& pData : m_pData)
        pData.reset();
    for (int i = 0; i < nCount; ++i) {
        m_pData[i].reset(new (std::nothrow) uint8_t[size_t(m_nBufferBytes)]);
        if (!m_pData[i]) {
            ShowBox(Strings::kAudioNoMemory);
            for (auto& pData : m_pData)
                pData.reset();
            return false;
        }
    }
    return true;
}

bool CWaveAudio::StartPlayback()
{
    StopAndWait();
    CallerLock lock(*this);
    m_bGraceFill = true;
    m_bFinished = false;
    m_dwStartTick = Now();
    m_nStartPosition = m_nPosition.load();
    m_nMode = EngineMode::Playing;
    if (!PreparePlaybackFormat()) {
        m_nMode = EngineMode::Idle;
        return false;
    }
    if (const int nResult = m_pOutDevice->Open(*m_pFormat, &CWaveAudio::WaveNotifyProc, this);
        nResult != 0) {
        ShowBox(OutputFailureText(nResult, Strings::kAudioCannotOpenOutput));
        m_pFormat.reset();
        m_nMode = EngineMode::Idle;
        return false;
    }
    m_pFormat.reset();
    m_hWaveOut = m_pOutDevice.get();
    if (!AllocateBuffers(2))
        return FailStart(m_pOutDevice.get(), m_hWaveOut, StopState::Stopping);

    m_nNextBuffer = 0;
    FillBuffer(m_pData[0].get(), m_nBufferBytes);
    FillBuffer(m_pData[1].get(), m_nBufferBytes);
    m_nFilled[0] = m_nFilled[1] = m_nBufferBytes;
    if (m_bFinished)
        return true; // started at or past the end: Stop has closed the device again

    m_nStopState = StopState::Running;
    for (int i = 0; i < 2; ++i) {
        WaveHdr& hdr = m_hdr[i];
        hdr.lpData = m_pData[i].get();
        hdr.dwBufferLength = uint32_t(m_nFilled[i]);
        hdr.dwFlags = 0;
        hdr.dwLoops = 0;
        if (m_pOutDevice->Prepare(&hdr) != 0)
            return FailStart(m_pOutDevice.get(), m_hWaveOut, StopState::Stopping);
        if (m_pOutDevice->Queue(&hdr) != 0) {
            ShowBox(Strings::kAudioOutputFailed);
            return FailStart(m_pOutDevice.get(), m_hWaveOut, StopState::Stopping);
        }
    }
    return true;
}

bool CWaveAudio::FailStart(WaveDevice* pDevice, std::atomic<WaveDevice*>& hWave, int32_t nStopState)
{
    m_nStopState = nStopState; // the buffers the reset returns end in their notification
    pDevice->Reset();
    pDevice->Unprepare(&m_hdr[0]);
    pDevice->Unprepare(&m_hdr[1]);
    pDevice->Close();
    hWave = nullptr;
    for (auto& pData : m_pData)
        pData.reset();
    m_nMode = EngineMode::Idle;
    return false;
}

int CWaveAudio::FillBuffer(uint8_t* pBuf, int n)
{
    if (m_nPosition == 0)
        m_nPosition = 120; // playback never plays the first 120 bytes of the data
    const uint8_t nSilence = m_format.PlaybackSilenceByte();
    int nGot = ReadStream(pBuf, n);

    const int32_t nVolume = m_nVolume;
    if (nVolume != 100 && nGot > 0 && m_format.IsKnown())
        m_format.ScaleVolume(pBuf, size_t(n / m_format.Bytes()), nVolume);

    if (nGot == 0) {
        if (!m_bGraceFill) {
            Stop();
            m_bFinished = true;
        }
        std::memset(pBuf, nSilence, size_t(n));
        m_bGraceFill = false;
        return n;
    }
    if (nGot < n)
        std::memset(pBuf + nGot, nSilence, size_t(n - nGot));

    FeedMeter(pBuf, nGot);
    // Resynchronise the clock so that the estimate reads the start of the buffer now playing.
    const int64_t e = StreamPosition();
    const int64_t p = m_nPosition;
    if (e != p) {
        const int64_t nDiv =
            int64_t(m_nSamplesPerSec / 1000) * BytesPerFrame(m_nChannels, m_nBitsPerSample);
        if (nDiv != 0)
            m_dwStartTick += uint32_t((e - p + n) / nDiv);
    }
    m_nPosition += n;
    // A loop's stream goes back by whole rounds, clock and all, so that it stays within a round
    // of the loop; the data positions stay as they are.
    if (m_bLoop && m_nEndPosition > m_nLoopStart) {
        const int64_t nRound = m_nEndPosition - m_nLoopStart;
        if (m_nPosition >= m_nEndPosition + nRound) {
            const int64_t nBack = (m_nPosition - m_nEndPosition) / nRound * nRound;
            m_nPosition -= nBack;
            m_nStartPosition -= nBack;
        }
    }
    return n;
}

bool CWaveAudio::SetPlayRange(int64_t nEnd, bool bLoop, int64_t nLoopStart)
{
    if (!IsIdle())
        return false;
    m_nEndPosition = nEnd;
    m_bLoop = bLoop && nEnd > nLoopStart;
    m_nLoopStart = nLoopStart;
    return true;
}

int64_t CWaveAudio::DataPosition(int64_t nStream) const
{
    if (!m_bLoop)
        return nStream;
    // The stream went back by whole rounds: any position of it plays the loop's byte that lies
    // a whole number of rounds away.
    const int64_t nRound = m_nEndPosition - m_nLoopStart;
    int64_t nIn = (nStream - m_nLoopStart) % nRound;
    return m_nLoopStart + (nIn < 0 ? nIn + nRound : nIn);
}

int CWaveAudio::ReadStream(uint8_t* pBuf, int n)
{
    auto read = [this](uint8_t* p, int64_t nAt, int nCount) {
        try {
            int nGot = m_wave.ReadData(p, nAt, nCount);
            return nGot < 0 ? 0 : nGot;
        } catch (const CFileException&) {
            return 0; // a refill runs on the notification thread: an unreadable file ends the sound
        }
    };
    if (m_nEndPosition < 0)
        return read(pBuf, m_nPosition, n);
    if (!m_bLoop) {
        const int64_t nLeft = m_nEndPosition - m_nPosition;
        return nLeft <= 0 ? 0 : read(pBuf, m_nPosition, int(std::min<int64_t>(n, nLeft)));
    }
    int nDone = 0;
    while (nDone < n) {
        const int64_t nAt = DataPosition(m_nPosition + nDone);
        const int nTake = int(std::min<int64_t>(n - nDone, m_nEndPosition - nAt));
        const int nGot = read(pBuf + nDone, nAt, nTake);
        nDone += nGot;
        if (nGot < nTake)
            break; // what cannot be read is silence
    }
    return nDone;
}

void CWaveAudio::FeedMeter(const uint8_t* pBuf, int n)
{
    for (int nDone = 0; nDone < n;) {
        const int64_t nAt = DataPosition(m_nPosition + nDone);
        int nTake = n - nDone;
        if (m_bLoop)
            nTake = int(std::min<int64_t>(nTake, m_nEndPosition - nAt));
        m_meter.Feed(pBuf + nDone, nTake, nAt);
        nDone += nTake;
    }
}

void CWaveAudio::OnPlaybackBufferDone(WaveHdr*)
{
    if (m_nStopState != StopState::Running)
        return; // a stop has begun: the buffers a reset returns end here
    const int i = m_nNextBuffer;
    m_nNextBuffer = 1 - i;
    WaveDevice* pDevice = m_pOutDevice.get();
    pDevice->Unprepare(&m_hdr[i]);
    m_nFilled[i] = m_nBufferBytes;
    m_hdr[i].lpData = m_pData[i].get();
    m_hdr[i].dwBufferLength = uint32_t(m_nBufferBytes);
    m_hdr[i].dwFlags = 0;
    FillBuffer(m_pData[i].get(), m_nBufferBytes);
    if (m_nStopState != StopState::Running)
        return;
    pDevice->Prepare(&m_hdr[i]);
    pDevice->Queue(&m_hdr[i]);
}

CWaveAudio::CallerLock::CallerLock(CWaveAudio& audio)
{
    ++audio.m_nCallersWaiting;
    m_lock = std::unique_lock(audio.m_mutex);
    --audio.m_nCallersWaiting;
}

void CWaveAudio::LetWaitingCallersIn() const
{
    // Bounded, for the case of a caller that waits on a lock held by another caller for long.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (m_nCallersWaiting.load() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
}

void CWaveAudio::Stop()
{
    CallerLock lock(*this);
    const int32_t m = m_nMode.exchange(EngineMode::Idle);
    if (m == EngineMode::Recording) {
        m_nStopState = StopState::Stopping;
        m_bStopRequest = true;
        // A single buffer would come back only when full, with sound from after the STOP:
        // a reset returns it now with what it holds, and its notification writes that.
        if (WaveDevice* pDevice = m_hWaveIn; pDevice && m_nBufferCount == 1)
            pDevice->Reset();
        return;
    }
    // A finished recording stays stopped, so that what its reset sent back is still ignored.
    if (m == EngineMode::Playing || m_nStopState != StopState::Stopped)
        m_nStopState = StopState::Stopping;
    if (WaveDevice* pDevice = m_hWaveOut) {
        // A device that did not play out and close within its bound has been given up.
        bool bAnswered = pDevice->Reset() == 0;
        pDevice->Unprepare(&m_hdr[0]);
        if (m_nBufferCount == 2)
            pDevice->Unprepare(&m_hdr[1]);
        const int nClosed = pDevice->Close();
        bAnswered = bAnswered && (nClosed == 0 || nClosed == WaveResult::InvalidHandle);
        m_hWaveOut = nullptr;
        if (!bAnswered)
            SetMessage(Strings::kAudioOutputFailed);
    }
}

int64_t CWaveAudio::GetPosition()
{
    if (m_nMode == EngineMode::Recording)
        return m_nPosition;
    const int64_t nStream = StreamPosition();
    if (m_nEndPosition < 0)
        return nStream;
    // A part ends at its end; a loop goes round.
    return m_bLoop ? DataPosition(nStream) : std::min(nStream, m_nEndPosition);
}

int64_t CWaveAudio::StreamPosition()
{
    // The milliseconds since the start (a 32-bit clock: it wraps after 49 days) times the bytes a
    // millisecond, the rate truncated to whole kilohertz as the estimate always did, in 64 bits:
    // a product in 32 bits wrapped after under seven hours of CD-quality stereo.
    const uint32_t nElapsed = Now() - m_dwStartTick;
    int64_t v = int64_t(nElapsed) * (m_nBitsPerSample / 8);
    v *= m_nSamplesPerSec / 1000;
    v *= m_nChannels;
    return v + m_nStartPosition.load();
}

void CWaveAudio::StopAndWait()
{
    Stop();
    WaitDeviceClosed();
}

void CWaveAudio::WaitDeviceClosed()
{
    auto idle = [this] {
        return m_nInNotify == 0 && m_pOutDevice->IsIdle() && m_pInDevice->IsIdle();
    };
    if (idle())
        return;
    // A single buffer comes back only when it is full, possibly minutes later: end it now.
    if (m_hWaveIn && m_nBufferCount == 1)
        m_pInDevice->Reset();
    auto waitUntil = [&](std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!idle() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return idle();
    };
    if (waitUntil(std::chrono::milliseconds(BufferMilliseconds() + 1000)))
        return;
    // The device sent nothing back within a buffer's duration: take it down from here.
    {
        CallerLock lock(*this);
        if (m_hWaveIn) {
            m_pInDevice->Reset();
            CloseInput();
        }
        if (m_hWaveOut) {
            m_nStopState = StopState::Stopping;
            m_pOutDevice->Reset();
            m_pOutDevice->Close();
            m_hWaveOut = nullptr;
        }
    }
    waitUntil(std::chrono::milliseconds(2000));
}

std::string CWaveAudio::TakeMessage()
{
    std::lock_guard lock(m_messageMutex);
    std::string strText;
    strText.swap(m_strMessage);
    return strText;
}

void CWaveAudio::SetMessage(const std::string& strText)
{
    std::lock_guard lock(m_messageMutex);
    m_strMessage = strText;
}

void CWaveAudio::SetMessageUnlessPending(const std::string& strText)
{
    std::lock_guard lock(m_messageMutex);
    if (m_strMessage.empty())
        m_strMessage = strText;
}
