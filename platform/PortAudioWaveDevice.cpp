// SPDX-License-Identifier: MIT
#include "platform/PortAudioWaveDevice.h"

#include "platform/PortAudioSetup.h"
#include "platform/SampleFormat.h"

#include <pa_linux_alsa.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

PortAudioWaveDevice::PortAudioWaveDevice(WaveDirection direction) : WaveDevice(direction)
{
    sem_init(&m_sem, 0, 0);
}

PortAudioWaveDevice::~PortAudioWaveDevice()
{
    Close();
    if (m_ioThread.joinable()) {
        {
            std::lock_guard ioLock(m_ioMutex);
            m_bIoQuit = true;
        }
        m_ioCv.notify_all();
        m_ioThread.join();
    }
    if (m_thread.joinable()) {
        m_bQuit = true;
        sem_post(&m_sem);
        m_thread.join();
    }
    sem_destroy(&m_sem);
}

int PortAudioWaveDevice::QueryFormat(const WaveFormat& format)
{
    std::lock_guard paLock(PortAudioSetup::Mutex());
    int nResult = QueryLocked(format);
    if (nResult != 0 && !UsesDeviceString()) {
        PortAudioSetup::Reinitialise();
        nResult = QueryLocked(format);
    }
    return nResult;
}

int PortAudioWaveDevice::Open(const WaveFormat& format, WaveNotify pfnNotify, void* pInstance)
{
    std::lock_guard lock(m_mutex);
    if (m_pStream)
        return WaveResult::Allocated;
    if (format.wFormatTag != 1 || format.nBlockAlign == 0)
        return WaveResult::BadFormat;
    std::lock_guard paLock(PortAudioSetup::Mutex());
    if (!PortAudioSetup::Ensure())
        return WaveResult::NoDriver;
    PaStreamParameters params;
    PaAlsaStreamInfo alsa;
    if (!MakeParameters(format, &params, &alsa))
        return WaveResult::BadDeviceId;
    m_format = format;
    m_pfnNotify = pfnNotify;
    m_pInstance = pInstance;
    m_pCurrent = nullptr;
    m_nCurrentPos = 0;
    const bool bOutput = Direction() == WaveDirection::Output;
    PortAudioSetup::QuietCall quiet;
    PaError err = Pa_OpenStream(&m_pStream, bOutput ? nullptr : &params,
                                bOutput ? &params : nullptr, format.nSamplesPerSec,
                                kFramesPerBuffer, paClipOff | paDitherOff, nullptr, nullptr);
    if (err != paNoError) {
        m_pStream = nullptr;
        return PortAudioSetup::ResultOf(err);
    }
    PortAudioSetup::StreamOpened();
    m_bRunning = false;
    if (!m_thread.joinable())
        m_thread = std::thread([this] { NotificationLoop(); });
    if (!m_ioThread.joinable())
        m_ioThread = std::thread([this] { TransferLoop(); });
    return WaveResult::NoError;
}

int PortAudioWaveDevice::Prepare(WaveHdr* pHdr)
{
    std::lock_guard lock(m_mutex);
    if (!pHdr || !pHdr->lpData)
        return WaveResult::Error;
    pHdr->dwFlags |= WaveHdrFlags::Prepared;
    return WaveResult::NoError;
}

int PortAudioWaveDevice::Unprepare(WaveHdr* pHdr)
{
    std::lock_guard lock(m_mutex);
    if (!pHdr)
        return WaveResult::Error;
    if (pHdr->dwFlags & WaveHdrFlags::InQueue)
        return WaveResult::StillPlaying;
    pHdr->dwFlags &= ~WaveHdrFlags::Prepared;
    return WaveResult::NoError;
}

int PortAudioWaveDevice::Queue(WaveHdr* pHdr)
{
    std::lock_guard lock(m_mutex);
    if (!m_pStream)
        return WaveResult::InvalidHandle;
    if (!(pHdr->dwFlags & WaveHdrFlags::Prepared))
        return WaveResult::Unprepared;
    if (pHdr->dwFlags & WaveHdrFlags::InQueue)
        return WaveResult::StillPlaying;
    pHdr->dwFlags = (pHdr->dwFlags | WaveHdrFlags::InQueue) & ~WaveHdrFlags::Done;
    pHdr->dwBytesRecorded = 0;
    if (!m_pending.Push(pHdr)) {
        pHdr->dwFlags &= ~WaveHdrFlags::InQueue;
        return WaveResult::NoMem;
    }
    // Output plays from the first queued buffer on, input waits for Start.
    if (Direction() == WaveDirection::Output && !m_bRunning)
        return StartLocked();
    WakeTransfer();
    return WaveResult::NoError;
}

int PortAudioWaveDevice::Start()
{
    std::lock_guard lock(m_mutex);
    if (!m_pStream)
        return WaveResult::InvalidHandle;
    return m_bRunning ? WaveResult::NoError : StartLocked();
}

int PortAudioWaveDevice::Stop()
{
    std::lock_guard lock(m_mutex);
    if (!m_pStream)
        return WaveResult::InvalidHandle;
    HaltLocked();
    // The buffer being filled comes back with what it holds; empty ones stay queued.
    if (WaveHdr* pHdr = m_pCurrent; Direction() == WaveDirection::Input && pHdr) {
        pHdr->dwBytesRecorded = m_nCurrentPos;
        m_done.Push(pHdr);
        m_pCurrent = nullptr;
        m_nCurrentPos = 0;
        sem_post(&m_sem);
    }
    return WaveResult::NoError;
}

int PortAudioWaveDevice::Reset()
{
    std::lock_guard lock(m_mutex);
    if (!m_pStream)
        return WaveResult::InvalidHandle;
    HaltLocked();
    ReturnAllLocked();
    return WaveResult::NoError;
}

int PortAudioWaveDevice::Close()
{
    std::lock_guard lock(m_mutex);
    if (!m_pStream)
        return WaveResult::InvalidHandle;
    HaltLocked();
    ReturnAllLocked();
    std::lock_guard paLock(PortAudioSetup::Mutex());
    Pa_CloseStream(m_pStream);
    m_pStream = nullptr;
    PortAudioSetup::StreamClosed();
    return WaveResult::NoError;
}

bool PortAudioWaveDevice::IsOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_pStream != nullptr;
}

bool PortAudioWaveDevice::IsIdle() const
{
    std::lock_guard lock(m_mutex);
    return m_pStream == nullptr && !m_bDelivering.load() && m_done.Empty();
}

int PortAudioWaveDevice::GetNumDevs()
{
    std::lock_guard paLock(PortAudioSetup::Mutex());
    if (!PortAudioSetup::Ensure())
        return 0;
    if (UsesDeviceString())
        return 1;
    const bool bOutput = Direction() == WaveDirection::Output;
    int nCount = 0;
    for (int i = 0, n = Pa_GetDeviceCount(); i < n; ++i) {
        const PaDeviceInfo* pInfo = Pa_GetDeviceInfo(i);
        if (pInfo && (bOutput ? pInfo->maxOutputChannels : pInfo->maxInputChannels) > 0)
            ++nCount;
    }
    return nCount;
}

int PortAudioWaveDevice::GetCaps(WaveCaps* pCaps)
{
    std::lock_guard paLock(PortAudioSetup::Mutex());
    if (!PortAudioSetup::Ensure())
        return WaveResult::NoDriver;
    const bool bOutput = Direction() == WaveDirection::Output;
    pCaps->strName = WaveDevices::DeviceName(Direction());
    pCaps->wChannels = 2;
    if (!UsesDeviceString()) {
        const PaDeviceIndex nDevice = DefaultDevice();
        const PaDeviceInfo* pInfo = nDevice == paNoDevice ? nullptr : Pa_GetDeviceInfo(nDevice);
        if (!pInfo)
            return WaveResult::BadDeviceId;
        pCaps->strName = pInfo->name;
        pCaps->wChannels = uint16_t(bOutput ? pInfo->maxOutputChannels : pInfo->maxInputChannels);
    }
    pCaps->dwFormats = 0;
    const uint32_t kRates[] = {11025, 22050, 44100};
    for (int r = 0; r < 3; ++r) {
        for (int nStereo = 0; nStereo < 2; ++nStereo) {
            for (int n16 = 0; n16 < 2; ++n16) {
                WaveFormat f;
                f.nChannels = uint16_t(nStereo + 1);
                f.nSamplesPerSec = kRates[r];
                const SampleFormat sample = n16 ? SampleFormat::Pcm16() : SampleFormat::Pcm8();
                f.wBitsPerSample = uint16_t(sample.Bits());
                f.nBlockAlign = uint16_t(sample.FrameBytes(f.nChannels));
                f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
                if (QueryLocked(f) == 0)
                    pCaps->dwFormats |= WaveCapsFormats::Bit(r, nStereo, n16);
            }
        }
    }
    return WaveResult::NoError;
}

bool PortAudioWaveDevice::UsesDeviceString() const
{
    return !WaveDevices::DeviceName(Direction()).empty();
}

PaDeviceIndex PortAudioWaveDevice::DefaultDevice() const
{
    return Direction() == WaveDirection::Output ? Pa_GetDefaultOutputDevice()
                                                : Pa_GetDefaultInputDevice();
}

// With no sound server PortAudio may list no default device; ALSA's "default" then stands in.
bool PortAudioWaveDevice::MakeParameters(const WaveFormat& format, PaStreamParameters* pParams,
                                         PaAlsaStreamInfo* pAlsa)
{
    std::memset(pParams, 0, sizeof(*pParams));
    pParams->channelCount = format.nChannels;
    switch (SampleFormat::FromBits(format.wBitsPerSample).GetId()) {
    case SampleFormat::Id::Pcm8:
        pParams->sampleFormat = paUInt8;
        break;
    case SampleFormat::Id::Pcm16:
        pParams->sampleFormat = paInt16;
        break;
    case SampleFormat::Id::None:
        return false;
    }
    m_strDeviceString = WaveDevices::DeviceName(Direction());
    PaDeviceIndex nDevice = paNoDevice;
    if (m_strDeviceString.empty()) {
        nDevice = DefaultDevice();
        if (nDevice == paNoDevice)
            m_strDeviceString = "default";
    }
    if (nDevice != paNoDevice) {
        const PaDeviceInfo* pInfo = Pa_GetDeviceInfo(nDevice);
        if (!pInfo)
            return false;
        pParams->device = nDevice;
        pParams->suggestedLatency = Direction() == WaveDirection::Output
                                        ? pInfo->defaultHighOutputLatency
                                        : pInfo->defaultHighInputLatency;
        return true;
    }
    PaAlsa_InitializeStreamInfo(pAlsa);
    pAlsa->deviceString = m_strDeviceString.c_str();
    pParams->device = paUseHostApiSpecificDeviceSpecification;
    pParams->suggestedLatency = 0.1;
    pParams->hostApiSpecificStreamInfo = pAlsa;
    return true;
}

int PortAudioWaveDevice::QueryLocked(const WaveFormat& format)
{
    if (!PortAudioSetup::Ensure())
        return WaveResult::NoDriver;
    if (format.wFormatTag != 1 || format.nChannels == 0)
        return WaveResult::BadFormat;
    PaStreamParameters params;
    PaAlsaStreamInfo alsa;
    if (!MakeParameters(format, &params, &alsa))
        return WaveResult::BadFormat;
    const bool bOutput = Direction() == WaveDirection::Output;
    PortAudioSetup::QuietCall quiet;
    PaError err = Pa_IsFormatSupported(bOutput ? nullptr : &params, bOutput ? &params : nullptr,
                                       format.nSamplesPerSec);
    if (err == paFormatIsSupported)
        return WaveResult::NoError;
    if (err == paBadIODeviceCombination && !m_strDeviceString.empty())
        return PortAudioSetup::ClassifyOpenFailure(m_strDeviceString, Direction());
    return PortAudioSetup::ResultOf(err);
}

int PortAudioWaveDevice::StartLocked()
{
    PaError err = Pa_StartStream(m_pStream);
    if (err != paNoError)
        return PortAudioSetup::ResultOf(err);
    m_bRunning = true;
    {
        std::lock_guard ioLock(m_ioMutex);
        m_bIoRun = true;
    }
    m_ioCv.notify_all();
    return WaveResult::NoError;
}

void PortAudioWaveDevice::WakeTransfer()
{
    {
        std::lock_guard ioLock(m_ioMutex); // a transfer thread about to wait sees the new header
    }
    m_ioCv.notify_all();
}

// After this the transfer thread waits, so this thread may take over both rings' ends and the
// current header. It waits for at most the write or read of one chunk (one period).
void PortAudioWaveDevice::HaltLocked()
{
    if (!m_bRunning)
        return;
    {
        std::unique_lock ioLock(m_ioMutex);
        m_bIoRun = false;
        m_ioCv.wait(ioLock, [this] { return !m_bIoBusy; });
    }
    // Output lets PortAudio play what it already holds (the end of the last buffer that
    // came back); input ends at once.
    if (Direction() == WaveDirection::Output)
        Pa_StopStream(m_pStream);
    else
        Pa_AbortStream(m_pStream);
    m_bRunning = false;
}

void PortAudioWaveDevice::ReturnAllLocked()
{
    bool bAny = false;
    if (WaveHdr* pCurrent = m_pCurrent) {
        pCurrent->dwBytesRecorded = Direction() == WaveDirection::Input ? m_nCurrentPos : 0;
        m_done.Push(pCurrent);
        m_pCurrent = nullptr;
        m_nCurrentPos = 0;
        bAny = true;
    }
    WaveHdr* pHdr = nullptr;
    while (m_pending.Pop(pHdr)) {
        pHdr->dwBytesRecorded = 0;
        m_done.Push(pHdr);
        bAny = true;
    }
    if (bAny)
        sem_post(&m_sem);
}

void PortAudioWaveDevice::Finish(WaveHdr* pHdr)
{
    m_done.Push(pHdr);
    sem_post(&m_sem);
}

void PortAudioWaveDevice::TransferLoop()
{
    std::unique_lock ioLock(m_ioMutex);
    while (true) {
        m_ioCv.wait(ioLock, [this] {
            return m_bIoQuit || (m_bIoRun && (m_pCurrent.load() || !m_pending.Empty()));
        });
        if (m_bIoQuit)
            return;
        m_bIoBusy = true;
        ioLock.unlock();
        TransferChunk();
        ioLock.lock();
        m_bIoBusy = false;
        m_ioCv.notify_all();
    }
}

// One period's frames of the current header to or from the stream, which blocks until the
// device takes or gives them (an unpaced device does at once). A header that is done goes to
// the notification thread.
void PortAudioWaveDevice::TransferChunk()
{
    WaveHdr* pHdr = m_pCurrent;
    if (!pHdr) {
        if (!m_pending.Pop(pHdr))
            return;
        m_pCurrent = pHdr;
        m_nCurrentPos = 0;
    }
    const uint32_t nAlign = m_format.nBlockAlign;
    const uint32_t nFrames = std::min<uint32_t>(uint32_t(kFramesPerBuffer),
                                                (pHdr->dwBufferLength - m_nCurrentPos) / nAlign);
    // An overflow or underflow is reported with the frames moved all the same; any other error
    // counts the frames as moved too, so the buffers still come back.
    if (Direction() == WaveDirection::Output)
        Pa_WriteStream(m_pStream, pHdr->lpData + m_nCurrentPos, nFrames);
    else
        Pa_ReadStream(m_pStream, pHdr->lpData + m_nCurrentPos, nFrames);
    m_nCurrentPos += nFrames * nAlign;
    // Bytes short of a whole frame at the end of a header are left out.
    if (pHdr->dwBufferLength - m_nCurrentPos < nAlign) {
        if (Direction() == WaveDirection::Input)
            pHdr->dwBytesRecorded = m_nCurrentPos;
        m_pCurrent = nullptr;
        Finish(pHdr);
    }
}

void PortAudioWaveDevice::NotificationLoop()
{
    const unsigned nMsg = Direction() == WaveDirection::Output ? WaveMsg::OutDone : WaveMsg::InData;
    while (true) {
        while (sem_wait(&m_sem) != 0 && errno == EINTR) {
        }
        if (m_bQuit)
            return;
        m_bDelivering = true;
        WaveHdr* pHdr = nullptr;
        while (m_done.Pop(pHdr)) {
            WaveNotify pfnNotify;
            void* pInstance;
            {
                std::lock_guard lock(m_mutex);
                pHdr->dwFlags = (pHdr->dwFlags & ~WaveHdrFlags::InQueue) | WaveHdrFlags::Done;
                pfnNotify = m_pfnNotify;
                pInstance = m_pInstance;
            }
            if (pfnNotify)
                pfnNotify(this, nMsg, pInstance, pHdr);
        }
        m_bDelivering = false;
    }
}

std::unique_ptr<WaveDevice> CreatePortAudioDevice(WaveDirection direction)
{
    return std::make_unique<PortAudioWaveDevice>(direction);
}
