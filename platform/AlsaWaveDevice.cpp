// SPDX-License-Identifier: MIT
#include "platform/AlsaWaveDevice.h"

#include "platform/AlsaPcm.h"
#include "platform/SampleFormat.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <pthread.h>
#include <thread>
#include <vector>

namespace {
using namespace alsa_pcm;
using Clock = std::chrono::steady_clock;

std::atomic<bool> g_bInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// For the threads that call into alsa-lib: a plug-in writing into a pipe whose reader has gone
// gets EPIPE instead of a SIGPIPE that ends the program, and the signals that ask the program
// to end go to its own threads.
void BlockSignalsOfThisThread()
{
    sigset_t set;
    sigemptyset(&set);
    for (int nSignal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&set, nSignal);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// Waits on cv until pred holds, for at most kBound; once an interrupt is seen, for at most
// nGrace more. The short slices only let a signal handler's flag end the wait.
template <typename Pred>
bool WaitBounded(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Pred pred,
                 Clock::duration nGrace)
{
    auto deadline = Clock::now() + AlsaWaveDevice::kBound;
    bool bSeen = false;
    while (!pred()) {
        const auto now = Clock::now();
        if (!bSeen && g_bInterrupted.load()) {
            bSeen = true;
            deadline = std::min(deadline, now + nGrace);
        }
        if (now >= deadline)
            return false;
        cv.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(10)));
    }
    return true;
}

// A job on a thread of its own that the caller waits for within the bound; a job that does
// not end in time is left to finish alone with its shared state.
template <typename Job> int RunBounded(Job job)
{
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable cv;
        bool bDone = false;
        int nResult = 0;
    };
    auto pShared = std::make_shared<Shared>();
    std::thread([pShared, job] {
        BlockSignalsOfThisThread();
        const int nResult = job();
        std::lock_guard lock(pShared->mutex);
        pShared->nResult = nResult;
        pShared->bDone = true;
        pShared->cv.notify_all();
    }).detach();
    std::unique_lock lock(pShared->mutex);
    if (!WaitBounded(
            lock, pShared->cv, [&] { return pShared->bDone; }, Clock::duration::zero()))
        return g_bInterrupted ? WaveResult::Interrupted : WaveResult::Error;
    return pShared->nResult;
}

} // namespace

// Finished headers on their way to the notification thread.
struct AlsaWaveDevice::Notifier
{
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<WaveHdr*> done;
    bool bDelivering = false;
    bool bQuit = false;
    std::thread thread;

    void Push(WaveHdr* pHdr)
    {
        std::lock_guard lock(mutex);
        done.push_back(pHdr);
        cv.notify_all();
    }
};

// One open PCM and its transfer thread. The members under mutex are shared by the thread and
// the device's API calls; pPcm, the period buffer and the layout are the thread's alone.
struct AlsaWaveDevice::Session
{
    enum Request
    {
        None,
        Setup,
        StartInput,
        Halt,
        ClosePcm,
    };

    std::mutex mutex;
    std::condition_variable cv;
    Request request = None;
    uint64_t nRequests = 0;
    uint64_t nAnswered = 0;
    int nAnswer = 0;
    bool bRun = false;       // transfer what is queued
    bool bBusy = false;      // a period is in transfer, outside mutex
    bool bAbandoned = false; // given up by the device: touch nothing outside the session
    std::deque<WaveHdr*> pending;
    WaveHdr* pCurrent = nullptr;
    uint32_t nCurrentPos = 0; // bytes of pCurrent done
    std::shared_ptr<Notifier> pNotifier;

    WaveDirection direction = WaveDirection::Output;
    std::string strName;
    WaveFormat format;
    snd_pcm_t* pPcm = nullptr;
    snd_pcm_uframes_t nPeriod = 0;
    std::vector<uint8_t> buffer; // one period
    bool bFailed = false;        // the PCM failed for good: periods pass without sound

    // Posts a request and waits for its answer within the bound; false when it did not come.
    bool Ask(Request req, int* pAnswer)
    {
        std::unique_lock lock(mutex);
        request = req;
        const uint64_t nMine = ++nRequests;
        cv.notify_all();
        const auto nGrace = req == Setup ? Clock::duration::zero()
                                         : Clock::duration(AlsaWaveDevice::kInterruptGrace);
        if (!WaitBounded(
                lock, cv, [&] { return nAnswered >= nMine; }, nGrace))
            return false;
        *pAnswer = nAnswer;
        return true;
    }

    static void Run(std::shared_ptr<Session> s);
    int Handle(Request req);
    int SetUp();
    void TransferPeriod(std::unique_lock<std::mutex>& lock);
    void Move(snd_pcm_uframes_t nFrames);
    void Recover(int err);
};

void AlsaWaveDevice::Session::Run(std::shared_ptr<Session> s)
{
    BlockSignalsOfThisThread();
    std::unique_lock lock(s->mutex);
    while (true) {
        s->cv.wait(lock, [&] {
            return s->bAbandoned || s->request != None
                   || (s->bRun && (s->pCurrent || !s->pending.empty()));
        });
        if (s->bAbandoned)
            break;
        if (s->request != None) {
            const Request req = s->request;
            s->request = None;
            s->bBusy = true;
            lock.unlock();
            const int nAnswer = s->Handle(req);
            lock.lock();
            s->bBusy = false;
            if (s->bAbandoned)
                break;
            s->nAnswer = nAnswer;
            ++s->nAnswered;
            s->cv.notify_all();
            if (req == ClosePcm || (req == Setup && nAnswer != 0))
                return;
            continue;
        }
        s->TransferPeriod(lock);
        if (s->bAbandoned)
            break;
    }
    lock.unlock();
    if (s->pPcm)
        snd_pcm_close(s->pPcm); // nobody waits for this any more
    s->pPcm = nullptr;
}

int AlsaWaveDevice::Session::Handle(Request req)
{
    switch (req) {
    case Setup:
        return SetUp();
    case StartInput: {
        const int err = snd_pcm_start(pPcm);
        return err < 0 && err != -EBADFD ? WaveResult::Error : WaveResult::NoError;
    }
    case Halt:
        // Output plays what ALSA already holds (the end of the last buffer that came back);
        // input ends at once.
        if (direction == WaveDirection::Output && !bFailed)
            snd_pcm_drain(pPcm);
        else
            snd_pcm_drop(pPcm);
        snd_pcm_prepare(pPcm);
        return WaveResult::NoError;
    case ClosePcm:
        snd_pcm_close(pPcm);
        pPcm = nullptr;
        return WaveResult::NoError;
    case None:
        break;
    }
    return WaveResult::Error;
}

// Opens the PCM (through plug where it does not take the format) and sets it to the format, with
// periods of about 23 ms (1024 frames at 44100 Hz) and four of them in ALSA's buffer. Transfers
// block.
int AlsaWaveDevice::Session::SetUp()
{
    const SampleLayout* pLayout = LayoutOf(format);
    if (!pLayout)
        return WaveResult::BadFormat;
    if (const int nResult = OpenFor(&pPcm, strName, StreamOf(direction), format, *pLayout);
        nResult != 0)
        return nResult;
    auto fail = [this](int nResult) {
        snd_pcm_close(pPcm);
        pPcm = nullptr;
        return nResult;
    };
    if (snd_pcm_nonblock(pPcm, 0) < 0)
        return fail(WaveResult::Error);
    snd_pcm_hw_params_t* pHw = nullptr;
    snd_pcm_hw_params_alloca(&pHw);
    snd_pcm_hw_params_any(pPcm, pHw);
    unsigned nRate = format.nSamplesPerSec;
    snd_pcm_uframes_t nFrames = std::max<snd_pcm_uframes_t>(nRate * 1024 / 44100, 32);
    snd_pcm_uframes_t nBuffer = nFrames * 4;
    int dir = 0;
    if (snd_pcm_hw_params_set_access(pPcm, pHw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0
        || snd_pcm_hw_params_set_format(pPcm, pHw, pLayout->format) < 0
        || snd_pcm_hw_params_set_channels(pPcm, pHw, format.nChannels) < 0
        || snd_pcm_hw_params_set_rate(pPcm, pHw, nRate, 0) < 0)
        return fail(WaveResult::BadFormat);
    snd_pcm_hw_params_set_period_size_near(pPcm, pHw, &nFrames, &dir);
    snd_pcm_hw_params_set_buffer_size_near(pPcm, pHw, &nBuffer);
    if (snd_pcm_hw_params(pPcm, pHw) < 0)
        return fail(WaveResult::BadFormat);
    snd_pcm_hw_params_get_period_size(pHw, &nFrames, &dir);
    snd_pcm_hw_params_get_buffer_size(pHw, &nBuffer);

    snd_pcm_sw_params_t* pSw = nullptr;
    snd_pcm_sw_params_alloca(&pSw);
    snd_pcm_sw_params_current(pPcm, pSw);
    snd_pcm_sw_params_set_avail_min(pPcm, pSw, nFrames);
    // Output starts once ALSA's buffer is full (or at the drain); input when started.
    snd_pcm_sw_params_set_start_threshold(
        pPcm, pSw, direction == WaveDirection::Output ? nBuffer : nBuffer * 2);
    if (snd_pcm_sw_params(pPcm, pSw) < 0 || snd_pcm_prepare(pPcm) < 0)
        return fail(WaveResult::Error);
    nPeriod = std::max<snd_pcm_uframes_t>(nFrames, 1);
    buffer.assign(size_t(nPeriod) * format.nBlockAlign, 0);
    return WaveResult::NoError;
}

// One period of the current header to or from ALSA. Called and returns with the lock held; the
// transfer itself runs without it.
void AlsaWaveDevice::Session::TransferPeriod(std::unique_lock<std::mutex>& lock)
{
    WaveHdr* pHdr = pCurrent;
    if (!pHdr) {
        pHdr = pending.front();
        pending.pop_front();
        pCurrent = pHdr;
        nCurrentPos = 0;
    }
    const uint32_t nAlign = format.nBlockAlign;
    const uint32_t nFrames =
        std::min<uint32_t>(uint32_t(nPeriod), (pHdr->dwBufferLength - nCurrentPos) / nAlign);
    const size_t nBytes = size_t(nFrames) * nAlign;
    const bool bOutput = direction == WaveDirection::Output;
    if (nFrames > 0) {
        if (bOutput)
            std::memcpy(buffer.data(), pHdr->lpData + nCurrentPos, nBytes);
        bBusy = true;
        lock.unlock();
        Move(nFrames);
        lock.lock();
        bBusy = false;
        cv.notify_all();
        if (bAbandoned)
            return;
        if (!bOutput)
            std::memcpy(pHdr->lpData + nCurrentPos, buffer.data(), nBytes);
        nCurrentPos += uint32_t(nBytes);
    }
    // Bytes short of a whole frame at the end of a header are left out.
    if (pHdr->dwBufferLength - nCurrentPos < nAlign) {
        if (!bOutput)
            pHdr->dwBytesRecorded = nCurrentPos;
        pCurrent = nullptr;
        nCurrentPos = 0;
        pNotifier->Push(pHdr);
    }
}

// Writes or reads nFrames frames of the period buffer, blocking until ALSA takes or gives them.
// An underrun, overrun or suspend is recovered from and the transfer goes on; a PCM that fails
// otherwise is given up for sound, and its periods pass in silence so the buffers still come back.
void AlsaWaveDevice::Session::Move(snd_pcm_uframes_t nFrames)
{
    const bool bOutput = direction == WaveDirection::Output;
    uint8_t* p = buffer.data();
    snd_pcm_uframes_t nLeft = nFrames;
    while (nLeft > 0 && !bFailed) {
        const snd_pcm_sframes_t n =
            bOutput ? snd_pcm_writei(pPcm, p, nLeft) : snd_pcm_readi(pPcm, p, nLeft);
        if (n >= 0) {
            p += size_t(n) * format.nBlockAlign;
            nLeft -= snd_pcm_uframes_t(n);
        } else {
            Recover(int(n));
        }
    }
    if (nLeft > 0 && !bOutput)
        std::memset(p, SampleFormat::FromWave(format.wFormatTag, format.wBitsPerSample).ZeroByte(),
                    size_t(nLeft) * format.nBlockAlign);
}

void AlsaWaveDevice::Session::Recover(int err)
{
    switch (-err) {
    case EINTR:
    case EAGAIN:
        snd_pcm_wait(pPcm, 100);
        return;
    case EPIPE: // underrun or overrun
        if (snd_pcm_prepare(pPcm) < 0)
            bFailed = true;
        else if (direction == WaveDirection::Input)
            snd_pcm_start(pPcm);
        return;
    case ESTRPIPE: { // suspended: wait a second at most for the resume, else start again
        int nResult = -EAGAIN;
        for (int i = 0; i < 100 && (nResult = snd_pcm_resume(pPcm)) == -EAGAIN; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (nResult < 0 && snd_pcm_prepare(pPcm) < 0)
            bFailed = true;
        else if (direction == WaveDirection::Input)
            snd_pcm_start(pPcm);
        return;
    }
    default:
        bFailed = true;
        return;
    }
}

AlsaWaveDevice::AlsaWaveDevice(WaveDirection direction)
    : WaveDevice(direction), m_pNotifier(std::make_shared<Notifier>())
{
    SilenceAlsa();
}

AlsaWaveDevice::~AlsaWaveDevice()
{
    Close();
    {
        std::lock_guard lock(m_pNotifier->mutex);
        m_pNotifier->bQuit = true;
        m_pNotifier->cv.notify_all();
    }
    if (m_pNotifier->thread.joinable())
        m_pNotifier->thread.join();
}

int AlsaWaveDevice::QueryFormat(const WaveFormat& format)
{
    const SampleLayout* pLayout = LayoutOf(format);
    if (!pLayout)
        return WaveResult::BadFormat;
    const std::string strName = PcmName(Direction());
    const snd_pcm_stream_t stream = StreamOf(Direction());
    const SampleLayout layout = *pLayout;
    return RunBounded([strName, stream, format, layout] {
        snd_pcm_t* pPcm = nullptr;
        const int nResult = OpenFor(&pPcm, strName, stream, format, layout);
        if (nResult == 0)
            snd_pcm_close(pPcm);
        return nResult;
    });
}

int AlsaWaveDevice::Open(const WaveFormat& format, WaveNotify pfnNotify, void* pInstance)
{
    std::lock_guard lock(m_mutex);
    if (m_pSession)
        return WaveResult::Allocated;
    if (!LayoutOf(format))
        return WaveResult::BadFormat;
    auto s = std::make_shared<Session>();
    s->direction = Direction();
    s->strName = PcmName(Direction());
    s->format = format;
    s->pNotifier = m_pNotifier;
    std::thread(&Session::Run, s).detach();
    int nResult = 0;
    if (!s->Ask(Session::Setup, &nResult)) {
        // The thread closes the PCM itself should the set-up ever end.
        std::lock_guard sessionLock(s->mutex);
        s->bAbandoned = true;
        s->cv.notify_all();
        return g_bInterrupted ? WaveResult::Interrupted : WaveResult::Error;
    }
    if (nResult != 0)
        return nResult;
    m_pfnNotify = pfnNotify;
    m_pInstance = pInstance;
    m_pSession = s;
    if (!m_pNotifier->thread.joinable()) {
        m_pNotifier->thread = std::thread([this] {
            const unsigned nMsg =
                Direction() == WaveDirection::Output ? WaveMsg::OutDone : WaveMsg::InData;
            std::unique_lock notifyLock(m_pNotifier->mutex);
            while (true) {
                m_pNotifier->cv.wait(notifyLock, [this] {
                    return m_pNotifier->bQuit || !m_pNotifier->done.empty();
                });
                if (m_pNotifier->bQuit)
                    return;
                WaveHdr* pHdr = m_pNotifier->done.front();
                m_pNotifier->done.pop_front();
                m_pNotifier->bDelivering = true;
                notifyLock.unlock();
                WaveNotify pfn;
                void* pInst;
                {
                    std::lock_guard apiLock(m_mutex);
                    pHdr->dwFlags = (pHdr->dwFlags & ~WaveHdrFlags::InQueue) | WaveHdrFlags::Done;
                    pfn = m_pfnNotify;
                    pInst = m_pInstance;
                }
                if (pfn)
                    pfn(this, nMsg, pInst, pHdr);
                notifyLock.lock();
                m_pNotifier->bDelivering = false;
            }
        });
    }
    return WaveResult::NoError;
}

int AlsaWaveDevice::Prepare(WaveHdr* pHdr)
{
    std::lock_guard lock(m_mutex);
    if (!pHdr || !pHdr->lpData)
        return WaveResult::Error;
    pHdr->dwFlags |= WaveHdrFlags::Prepared;
    return WaveResult::NoError;
}

int AlsaWaveDevice::Unprepare(WaveHdr* pHdr)
{
    std::lock_guard lock(m_mutex);
    if (!pHdr)
        return WaveResult::Error;
    if (pHdr->dwFlags & WaveHdrFlags::InQueue)
        return WaveResult::StillPlaying;
    pHdr->dwFlags &= ~WaveHdrFlags::Prepared;
    return WaveResult::NoError;
}

int AlsaWaveDevice::Queue(WaveHdr* pHdr)
{
    std::lock_guard lock(m_mutex);
    if (!m_pSession)
        return WaveResult::InvalidHandle;
    if (!(pHdr->dwFlags & WaveHdrFlags::Prepared))
        return WaveResult::Unprepared;
    if (pHdr->dwFlags & WaveHdrFlags::InQueue)
        return WaveResult::StillPlaying;
    pHdr->dwFlags = (pHdr->dwFlags | WaveHdrFlags::InQueue) & ~WaveHdrFlags::Done;
    pHdr->dwBytesRecorded = 0;
    std::lock_guard sessionLock(m_pSession->mutex);
    m_pSession->pending.push_back(pHdr);
    // Output plays from the first queued buffer on, input waits for Start.
    if (Direction() == WaveDirection::Output)
        m_pSession->bRun = true;
    m_pSession->cv.notify_all();
    return WaveResult::NoError;
}

int AlsaWaveDevice::Start()
{
    std::lock_guard lock(m_mutex);
    if (!m_pSession)
        return WaveResult::InvalidHandle;
    {
        std::lock_guard sessionLock(m_pSession->mutex);
        if (m_pSession->bRun)
            return WaveResult::NoError;
    }
    int nResult = 0;
    if (!m_pSession->Ask(Session::StartInput, &nResult)) {
        AbandonLocked();
        return WaveResult::Error;
    }
    if (nResult == 0) {
        std::lock_guard sessionLock(m_pSession->mutex);
        m_pSession->bRun = true;
        m_pSession->cv.notify_all();
    }
    return nResult;
}

int AlsaWaveDevice::Stop()
{
    std::lock_guard lock(m_mutex);
    if (!m_pSession)
        return WaveResult::InvalidHandle;
    return HaltLocked(false);
}

int AlsaWaveDevice::Reset()
{
    std::lock_guard lock(m_mutex);
    if (!m_pSession)
        return WaveResult::InvalidHandle;
    return HaltLocked(true);
}

int AlsaWaveDevice::Close()
{
    std::lock_guard lock(m_mutex);
    if (!m_pSession)
        return WaveResult::InvalidHandle;
    if (const int nResult = HaltLocked(true); nResult != 0)
        return nResult; // given up: nothing left to close
    int nResult = 0;
    if (!m_pSession->Ask(Session::ClosePcm, &nResult)) {
        AbandonLocked();
        return WaveResult::Error;
    }
    m_pSession.reset();
    return WaveResult::NoError;
}

int AlsaWaveDevice::HaltLocked(bool bReturnAll)
{
    Session& s = *m_pSession;
    {
        std::lock_guard sessionLock(s.mutex);
        s.bRun = false;
    }
    int nResult = 0;
    if (!s.Ask(Session::Halt, &nResult)) {
        AbandonLocked();
        return WaveResult::Error;
    }
    std::lock_guard sessionLock(s.mutex);
    // The buffer being filled comes back with what it holds; empty ones stay queued unless all
    // are asked for.
    if (WaveHdr* pHdr = s.pCurrent; pHdr && (bReturnAll || Direction() == WaveDirection::Input)) {
        pHdr->dwBytesRecorded = Direction() == WaveDirection::Input ? s.nCurrentPos : 0;
        s.pCurrent = nullptr;
        s.nCurrentPos = 0;
        m_pNotifier->Push(pHdr);
    }
    if (bReturnAll) {
        for (WaveHdr* pHdr : s.pending) {
            pHdr->dwBytesRecorded = 0;
            m_pNotifier->Push(pHdr);
        }
        s.pending.clear();
    }
    return WaveResult::NoError;
}

// The PCM did not answer within the bound: its thread is left to itself and every header comes
// back, the one in transfer with what had been recorded into it before.
void AlsaWaveDevice::AbandonLocked()
{
    std::shared_ptr<Session> s = std::move(m_pSession);
    std::lock_guard sessionLock(s->mutex);
    s->bAbandoned = true;
    s->cv.notify_all();
    if (WaveHdr* pHdr = s->pCurrent) {
        pHdr->dwBytesRecorded = Direction() == WaveDirection::Input ? s->nCurrentPos : 0;
        m_pNotifier->Push(pHdr);
    }
    for (WaveHdr* pHdr : s->pending) {
        pHdr->dwBytesRecorded = 0;
        m_pNotifier->Push(pHdr);
    }
    s->pCurrent = nullptr;
    s->pending.clear();
}

bool AlsaWaveDevice::IsOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_pSession != nullptr;
}

bool AlsaWaveDevice::IsIdle() const
{
    std::lock_guard lock(m_mutex);
    std::lock_guard notifyLock(m_pNotifier->mutex);
    return !m_pSession && !m_pNotifier->bDelivering && m_pNotifier->done.empty();
}

int AlsaWaveDevice::GetNumDevs()
{
    if (!WaveDevices::DeviceName(Direction()).empty())
        return 1;
    return int(WaveDevices::List(Direction()).size());
}

int AlsaWaveDevice::GetCaps(WaveCaps* pCaps)
{
    pCaps->strName = PcmName(Direction());
    pCaps->wChannels = 2;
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
                const int nResult = QueryFormat(f);
                if (nResult == WaveResult::BadDeviceId || nResult == WaveResult::NoDriver
                    || nResult == WaveResult::Interrupted)
                    return nResult;
                if (nResult == 0)
                    pCaps->dwFormats |= WaveCapsFormats::Bit(r, nStereo, n16);
            }
        }
    }
    return WaveResult::NoError;
}

namespace WaveDevices {
void Interrupt()
{
    g_bInterrupted.store(true);
}
} // namespace WaveDevices

std::unique_ptr<WaveDevice> CreateAlsaDevice(WaveDirection direction)
{
    return std::make_unique<AlsaWaveDevice>(direction);
}
