// SPDX-License-Identifier: MIT
// qorin-edit play and record: the editor's audio engine on the devices that QORIN_AUDIO_OUTPUT
// and QORIN_AUDIO_INPUT name (the system's default devices otherwise).
#include "tools/Commands.h"

#include "audio/CWaveAudio.h"
#include "document/CKelvoraDoc.h"
#include "platform/CFileException.h"
#include "platform/Format.h"
#include "platform/Pcm.h"
#include "res/Strings.h"
#include "tools/ToolSupport.h"
#include "wavefile/CWaveFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t g_bInterrupted = 0;

void OnInterrupt(int)
{
    g_bInterrupted = 1;
    WaveDevices::Interrupt(); // a device still being set up gives up at once
}

// Ctrl+C ends the transfer through the engine's Stop instead of killing the process mid-write.
// Made before anything else, so that a signal at any moment of the start ends the command the
// same way.
class InterruptGuard
{
public:
    InterruptGuard()
    {
        g_bInterrupted = 0;
        struct sigaction sa = {};
        sa.sa_handler = OnInterrupt;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, &m_oldInt);
        sigaction(SIGTERM, &sa, &m_oldTerm);
    }
    ~InterruptGuard()
    {
        sigaction(SIGINT, &m_oldInt, nullptr);
        sigaction(SIGTERM, &m_oldTerm, nullptr);
    }

private:
    struct sigaction m_oldInt = {}, m_oldTerm = {};
};

std::string TimeText(int64_t nFrames, uint32_t nRate)
{
    const int64_t nMs = nRate ? nFrames * 1000 / nRate : 0;
    return Format("%02lld:%02lld.%03lld", static_cast<long long>(nMs / 60000),
                  static_cast<long long>(nMs / 1000 % 60), static_cast<long long>(nMs % 1000));
}

// The engine on the file, in its format, from byte nPosition of the data.
void AttachEngine(CWaveAudio& audio, CWaveFile& wave, int64_t nPosition)
{
    const WaveHeader& h = wave.m_header;
    audio.m_nPosition = nPosition;
    audio.SetFormat(wave.GetSampleFormat(), h.nChannels, h.nSamplesPerSec);
    audio.AttachFile(wave);
}

// Stops the engine once the wait is over; says so when Ctrl+C ended it.
void EndTransfer(CWaveAudio& audio, bool bTerminal)
{
    const bool bInterrupted = g_bInterrupted;
    audio.StopAndWait();
    if (bTerminal)
        std::fprintf(stderr, "\n");
    if (bInterrupted)
        FailOnFile(Strings::kToolStopped);
}

void Pause()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}
} // namespace

int CmdPlay(const ToolArgs& args)
{
    InterruptGuard guard;
    const std::string& strPath = args.positional[0];
    long long nVolume = 100;
    Position from;
    from.Parse("0");
    if (std::string strError = IntOption(args, "volume", 0, 150, nVolume); !strError.empty())
        return UsageError("play", strError);
    if (args.Has("from")) {
        if (std::string strError = ParsePosition("--from", args.Value("from"), from);
            !strError.empty())
            return UsageError("play", strError);
    }

    CWaveFile wave;
    if (!OpenEditable(wave, strPath, CFile::modeRead))
        return 1;
    const WaveHeader& h = wave.m_header;
    const int nAlign = BytesPerFrame(h.nChannels, h.wBitsPerSample);
    const int64_t nDataBytes = wave.GetDataLength();
    const int64_t nFrames = nDataBytes / nAlign;
    int64_t nFrom = 0;
    if (!FrameInRange("--from", from, h.nSamplesPerSec, 0, nFrames, nFrames, nFrom))
        return 1;

    CWaveAudio audio;
    audio.m_nVolume = int32_t(nVolume);
    AttachEngine(audio, wave, nFrom * nAlign);
    if (!audio.PreparePlayback() || !audio.StartPlayback()) {
        if (!g_bInterrupted)
            return 1; // the engine has said why
        EndTransfer(audio, false);
        return 0;
    }

    const bool bTerminal = isatty(STDERR_FILENO);
    const std::string strTotal = TimeText(nFrames, h.nSamplesPerSec);
    while (audio.m_nMode == EngineMode::Playing && !g_bInterrupted) {
        if (bTerminal) {
            int64_t p = audio.GetPosition();
            if (p < 0 || p > nDataBytes)
                p = nDataBytes;
            std::fprintf(stderr, "\r%s %s / %s ", Strings::kToolPlaying,
                         TimeText(p / nAlign, h.nSamplesPerSec).c_str(), strTotal.c_str());
            std::fflush(stderr);
        }
        Pause();
    }
    EndTransfer(audio, bTerminal);
    // A device given up is told; after Ctrl+C the play has still ended as asked.
    const std::string strMessage = audio.TakeMessage();
    if (!strMessage.empty()) {
        const bool bInterrupted = g_bInterrupted;
        FailOnFile(strMessage);
        return bInterrupted ? 0 : 1;
    }
    return 0;
}

namespace {
// record FILE without --from: FILE is made, in the format new would give it, when it is not
// there; false (with the status) when it is there or cannot be made. Made exclusively, so that
// a file that appears meanwhile is never cut.
bool CreateForRecording(const ToolArgs& args, const std::string& strPath, int& nStatus)
{
    const int fd = ::open(strPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) {
        nStatus = UsageError("record", Format(Strings::kToolRecordNeedsFrom, strPath.c_str()));
        return false;
    }
    if (fd < 0) {
        nStatus =
            Fail(Format(Strings::kToolCannotCreate, strPath.c_str(), ErrorText(errno).c_str()));
        return false;
    }
    ::close(fd);
    nStatus = MakeEmptyWave(args, strPath, true); // the empty file just made here
    if (nStatus != 0)
        ::unlink(strPath.c_str());
    return nStatus == 0;
}
} // namespace

int CmdRecord(const ToolArgs& args)
{
    InterruptGuard guard;
    const std::string& strPath = args.positional[0];
    const std::string& strSeconds = args.Value("seconds");
    Position from;
    from.Parse("0");
    if (args.Has("from")) {
        if (args.Has("rate") || args.Has("mono") || args.Has("8bit") || args.Has("format"))
            return UsageError("record", Strings::kToolFormatOnlyNew);
        if (std::string strError = ParsePosition("--from", args.Value("from"), from);
            !strError.empty())
            return UsageError("record", strError);
    }
    char* pEnd = nullptr;
    const double dSeconds = std::strtod(strSeconds.c_str(), &pEnd);
    if (strSeconds.empty() || !(dSeconds > 0) || *pEnd != '\0')
        return UsageError("record",
                          BadValue("--seconds", strSeconds, Strings::kToolPositiveSeconds));
    int nStatus = 0;
    const bool bCreated = !args.Has("from");
    if (bCreated && !CreateForRecording(args, strPath, nStatus))
        return nStatus;
    // A file made here for a recording that never began goes again.
    auto dropCreated = [&] {
        if (bCreated)
            ::unlink(strPath.c_str());
    };

    // Opened as the editor's document opens it: an interrupted edit is finished first, and the
    // file's undo history is read, which the recording's entry joins.
    CKelvoraDoc doc;
    doc.m_bNoUndo = args.Has("no-undo");
    doc.m_bRefuseWithoutUndo = true;
    doc.OnOpenDocument(strPath);
    if (!doc.OpenWaveFile(strPath)) {
        if (!doc.m_wave.IsOpen() && doc.m_wave.GetOpenError() != 0)
            Fail(OpenFailure(doc.m_wave, strPath));
        dropCreated();
        return 1;
    }
    CWaveFile& wave = doc.m_wave;
    const WaveHeader& h = wave.m_header;
    const int nAlign = BytesPerFrame(h.nChannels, h.wBitsPerSample);
    const int64_t nFrames = wave.GetDataLength() / nAlign;
    int64_t nFrom = 0;
    if (!FrameInRange("--from", from, h.nSamplesPerSec, 0, nFrames, nFrames, nFrom))
        return 1;
    const int64_t nStart = nFrom * nAlign;
    // S seconds of sound, measured in recorded bytes so that an unpaced device records the same.
    // No file holds more frames than the cap, and a longer time must not wrap into a target the
    // first check already meets.
    const double dCap = double(INT64_MAX / 2 / nAlign);
    const int64_t nTarget = nStart + int64_t(std::min(dSeconds * h.nSamplesPerSec, dCap)) * nAlign;

    doc.m_nLeft = nFrom;
    if (!doc.BeginRecording(nFrom)) {
        dropCreated();
        return 1; // said why
    }
    CWaveAudio audio;
    AttachEngine(audio, wave, nStart);
    auto beforeWrite = [&doc](int64_t nPosition, int n) {
        return doc.SaveBeforeRecording(nPosition, n);
    };
    if (!audio.SetWavePath(strPath) || !audio.SetBeforeRecordWrite(beforeWrite)
        || !audio.PrepareRecording() || !audio.StartRecording()) {
        doc.OnFramesRecorded(nFrom, nFrom);
        dropCreated();
        if (!g_bInterrupted)
            return 1;
        EndTransfer(audio, false);
        return 0;
    }

    const bool bTerminal = isatty(STDERR_FILENO);
    while (audio.m_nMode == EngineMode::Recording && !g_bInterrupted
           && audio.m_nPosition < nTarget) {
        if (bTerminal) {
            std::fprintf(stderr, "\r%s %s ", Strings::kToolRecording,
                         TimeText(audio.m_nPosition / nAlign, h.nSamplesPerSec).c_str());
            std::fflush(stderr);
        }
        Pause();
    }
    EndTransfer(audio, bTerminal);
    doc.OnFramesRecorded(nFrom, audio.m_nPosition / nAlign);
    const std::string strMessage = audio.TakeMessage();
    if (!strMessage.empty())
        return FailOnFile(strMessage);
    return 0;
}
