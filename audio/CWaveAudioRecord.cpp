// SPDX-License-Identifier: MIT
// CWaveAudio: overwrite recording from the input device into the file.
#include "audio/CWaveAudio.h"

#include "platform/Application.h"
#include "platform/CFileException.h"
#include "platform/Format.h"
#include "res/Strings.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <unistd.h>

namespace {
void ShowBox(const std::string& strText)
{
    Application::Get().MessageBox(strText, Strings::kAudioErrorCaption,
                                  MB::OK | MB::ICONEXCLAMATION);
}

constexpr int64_t kFloppyTotal = 1457664; // what a formatted 1.44 MB floppy disk reports
} // namespace

bool CWaveAudio::ShowQueryResult(int nResult)
{
    switch (nResult) {
    case 0:
        return true;
    case WaveResult::Interrupted: // the process is ending: nothing to tell
        break;
    case WaveResult::BadDeviceId:
        ShowBox(Strings::kAudioBadDeviceId);
        break;
    case WaveResult::Allocated:
        ShowBox(Strings::kAudioAllocated);
        break;
    case WaveResult::NoDriver:
        ShowBox(Strings::kAudioNoDriver);
        break;
    case WaveResult::NoMem:
        ShowBox(Strings::kAudioNoMem);
        break;
    case WaveResult::BadFormat:
        ShowBox(Strings::kAudioCannotRecordFormat);
        break;
    case WaveResult::Sync:
        ShowBox(Strings::kAudioSync);
        break;
    default:
        ShowBox(Format(Strings::kAudioInputError, nResult));
        break;
    }
    return false;
}

std::string CWaveAudio::DevicePathOfFile() const
{
    if (!m_strWavePath.empty())
        return m_strWavePath;
    const int hFile = m_wave.GetHandle();
    if (hFile < 0)
        return {};
    char szPath[PATH_MAX];
    const std::string strLink = "/proc/self/fd/" + std::to_string(hFile);
    const ssize_t n = readlink(strLink.c_str(), szPath, sizeof(szPath) - 1);
    if (n <= 0)
        return {};
    return std::string(szPath, size_t(n));
}

int64_t CWaveAudio::QueryDiskSpace(const std::string& strPath)
{
    // The folder that holds the file stands for the volume's root; a bare name lies in the
    // current folder.
    std::string strFolder = ".";
    const size_t nSlash = strPath.rfind('/');
    if (nSlash == 0)
        strFolder = "/";
    else if (nSlash != std::string::npos)
        strFolder = strPath.substr(0, nSlash);
    if (!m_queryVolume(strFolder, &m_nDiskTotal, &m_nDiskFree))
        m_nDiskTotal = m_nDiskFree = 0;
    return m_nDiskFree;
}

bool CWaveAudio::PrepareRecording()
{
    StopAndWait();
    if (!BuildFormat())
        return false;
    // The file's header keeps the document's format, so a device that cannot record exactly
    // that format is refused rather than adapted to.
    if (!ShowQueryResult(m_pInDevice->QueryFormat(*m_pFormat))) {
        m_pFormat.reset();
        return false;
    }
    QueryDiskSpace(DevicePathOfFile());
    m_nCapacity = m_nDiskFree - 44;
    m_nBufferCount = m_nDiskTotal > kFloppyTotal ? 2 : 1;
    ComputeBufferSize();
    return true;
}

bool CWaveAudio::StartRecording()
{
    StopAndWait();
    CallerLock lock(*this);
    m_bFinished = false;
    m_dwStartTick = Now();
    m_nStartPosition = m_nPosition.load();
    m_nMode = EngineMode::Recording;
    if (!m_pFormat) { // no successful preparation
        m_nMode = EngineMode::Idle;
        return false;
    }
    if (const int nResult = m_pInDevice->Open(*m_pFormat, &CWaveAudio::WaveNotifyProc, this);
        nResult != 0) {
        // The format query has told of a missing device already; a busy one shows at the open.
        if (nResult != WaveResult::Interrupted)
            ShowBox(nResult == WaveResult::Allocated     ? Strings::kAudioInputBusy
                    : nResult == WaveResult::BadDeviceId ? Strings::kAudioNoInputDevice
                                                         : Strings::kAudioCannotOpenInput);
        m_pFormat.reset();
        m_nMode = EngineMode::Idle;
        return false;
    }
    m_pFormat.reset();
    m_hWaveIn = m_pInDevice.get();
    if (!AllocateBuffers(m_nBufferCount)) {
        m_pInDevice->Close();
        m_hWaveIn = nullptr;
        m_nMode = EngineMode::Idle;
        return false;
    }
    m_nNextBuffer = 0;
    m_bStopRequest = false;
    for (int i = 0; i < m_nBufferCount; ++i) {
        WaveHdr& hdr = m_hdr[i];
        hdr.lpData = m_pData[i].get();
        hdr.dwBufferLength = uint32_t(m_nBufferBytes);
        hdr.dwBytesRecorded = 0;
        hdr.dwFlags = 0;
        hdr.dwLoops = 0;
        if (m_pInDevice->Prepare(&hdr) != 0)
            return FailStart(m_pInDevice.get(), m_hWaveIn, StopState::Stopped);
        const int nQueued = m_pInDevice->Queue(&hdr);
        if (i == 1 && nQueued != 0) { // the first queueing's result is not looked at
            ShowBox(Strings::kAudioAddBufferFailed);
            return FailStart(m_pInDevice.get(), m_hWaveIn, StopState::Stopped);
        }
    }
    m_nStopState = StopState::Running;
    if (m_pInDevice->Start() != 0) {
        ShowBox(Strings::kAudioRecordFailed);
        return FailStart(m_pInDevice.get(), m_hWaveIn, StopState::Stopped);
    }
    return true;
}

void CWaveAudio::CloseInput()
{
    WaveDevice* pDevice = m_pInDevice.get();
    // Each call answers within the device's bound; one that did not has given the device up.
    bool bAnswered = pDevice->Stop() == 0;
    bAnswered = pDevice->Reset() == 0 && bAnswered;
    pDevice->Unprepare(&m_hdr[0]);
    if (m_nBufferCount == 2)
        pDevice->Unprepare(&m_hdr[1]);
    const int nClosed = pDevice->Close();
    bAnswered = bAnswered && (nClosed == 0 || nClosed == WaveResult::InvalidHandle);
    m_hWaveIn = nullptr;
    if (!bAnswered)
        SetMessageUnlessPending(Strings::kAudioRecordFailed);
    m_bStopRequest = false;
    m_nStopState = StopState::Stopped;
    m_nMode = EngineMode::Idle;
}

void CWaveAudio::OnRecordBufferDone(WaveHdr* pHdr)
{
    if (m_nStopState == StopState::Stopped)
        return; // stopped: the buffers a reset returns end here
    if (m_nStopState == StopState::Stopping) {
        // With two buffers the recording keeps exactly the buffers that came back before the
        // stop; this one is dropped. A single buffer is all there is: it keeps what it holds,
        // which is the sound up to the stop when StopAndWait ended it with a reset.
        if (m_nBufferCount == 1 && pHdr == &m_hdr[0] && pHdr->dwBytesRecorded > 0) {
            WriteRecorded(m_pData[0].get(), int(pHdr->dwBytesRecorded));
        }
        CloseInput();
        return;
    }
    const int i = m_nNextBuffer;
    if (m_nBufferCount == 2)
        m_nNextBuffer = 1 - i;
    WaveDevice* pDevice = m_pInDevice.get();
    pDevice->Unprepare(&m_hdr[i]);
    const int n = int(m_hdr[i].dwBytesRecorded);
    if (n > 0)
        WriteRecorded(m_pData[i].get(), n);
    if (m_bStopRequest) {
        CloseInput();
        return;
    }
    if (m_nBufferCount == 1) { // the single buffer is full: the recording is complete
        pDevice->Close();
        m_hWaveIn = nullptr;
        m_nStopState = StopState::Stopped;
        m_nMode = EngineMode::Idle;
        return;
    }
    WaveHdr& hdr = m_hdr[i];
    hdr.lpData = m_pData[i].get();
    hdr.dwBufferLength = uint32_t(m_nBufferBytes);
    hdr.dwBytesRecorded = 0;
    hdr.dwFlags = 0;
    pDevice->Prepare(&hdr);
    pDevice->Queue(&hdr);
}

int CWaveAudio::WriteRecorded(uint8_t* pBuf, int n)
{
    // A RIFF file's 32-bit sizes must hold its length.
    if (m_wave.m_nDataOffset + m_nPosition + n + m_wave.GetTrailerLength() > m_wave.MaxLength()) {
        Stop();
        SetMessage(Strings::kAudioFileTooBig);
        return n;
    }
    // The old bytes there are saved before any of them is overwritten, or nothing is written.
    if (m_beforeRecordWrite && !m_beforeRecordWrite(m_nPosition, n)) {
        Stop();
        SetMessage(Strings::kAudioUndoSaveFailed);
        return n;
    }
    bool bWritten;
    const int64_t nOldEnd = m_wave.GetDataLength();
    try {
        bWritten = m_wave.WriteData(pBuf, m_nPosition, n);
    } catch (const CFileException&) {
        bWritten = false;
        // Part of the buffer may have reached the file past its end: its whole frames are kept
        // and the header is made to match, so the file holds no bytes outside its data chunk.
        try {
            const int64_t nEnd = m_wave.KeepWholeFrames();
            if (nEnd > nOldEnd && nEnd > m_nPosition)
                m_nPosition = std::min<int64_t>(nEnd, m_nPosition + n);
        } catch (const CFileException&) {
        }
    }
    if (!bWritten) {
        Stop();
        SetMessage(Strings::kAudioDiskFull);
        return n; // the position stays at the end of what has been written
    }
    m_meter.Feed(pBuf, n, m_nPosition);
    m_nPosition += n;
    return n;
}
