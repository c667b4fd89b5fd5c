// SPDX-License-Identifier: MIT
#include "wavefile/RateStream.h"

#include "wavefile/CWaveFile.h"

#include <algorithm>
#include <cstring>
#include <soxr.h>

RateStream::RateStream(CWaveFile& src, int64_t nFirst, int64_t nFrames, int nDstRate,
                       int nDstChannels, SampleFormat dst)
    : m_src(src), m_nNext(std::max<int64_t>(nFirst, 0)),
      m_nSourceEnd(std::max<int64_t>(nFirst, 0) + std::max<int64_t>(nFrames, 0)),
      m_nChannels(nDstChannels), m_dst(dst)
{
    const int nSrcRate = static_cast<int>(src.m_header.nSamplesPerSec);
    if (nSrcRate <= 0 || nDstRate <= 0
        || !CanConvert(src.GetSampleFormat(), src.m_header.nChannels, dst, nDstChannels))
        return;
    m_dRatio = double(nDstRate) / nSrcRate;
    // A resampler a channel, which a second channel's thread runs beside the first: channels are
    // resampled apart, so the bytes are the same whichever thread makes them. Float samples
    // (single precision keeps more than the 20 bits of the quality); one thread inside each.
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    for (int c = 0; c < nDstChannels; ++c) {
        soxr_error_t error = nullptr;
        soxr_t p = soxr_create(nSrcRate, nDstRate, 1, &error, &io, &quality, &runtime);
        if (error) {
            soxr_delete(p);
            for (soxr* q : m_channelSoxr)
                soxr_delete(q);
            m_channelSoxr.clear();
            return;
        }
        m_channelSoxr.push_back(p);
    }
    m_pSoxr = m_channelSoxr[0];
    // Every buffer the threads use is made here, at its full size, so that they allocate nothing
    // of their own: what a thread allocates stays in its own arena of the allocator when it ends,
    // and pastes one after another would each leave theirs behind.
    const size_t C = size_t(nDstChannels);
    const size_t nRoom = ChunkRoom(kChunkFrames);
    const size_t nChunk = nRoom * C;
    const SampleFormat srcFormat = src.GetSampleFormat();
    m_planeIn.assign(C, std::vector<float>(size_t(kChunkFrames)));
    m_planeOut.assign(C, std::vector<float>(2 * nRoom));
    m_raw.reserve(size_t(kChunkFrames) * size_t(srcFormat.FrameBytes(src.m_header.nChannels)));
    m_converted.reserve(size_t(kChunkFrames) * size_t(srcFormat.FrameBytes(nDstChannels)));
    m_in.reserve(size_t(kChunkFrames) * C);
    m_out.reserve(nChunk);
    m_current.reserve(nChunk);
    m_interleaved.reserve(nChunk);
    // Chunks about at once: kAhead ready, the one being taken, the one being made.
    m_spare.reserve(kAhead + 2);
    for (size_t k = 0; k < kAhead; ++k) {
        m_spare.emplace_back();
        m_spare.back().reserve(nChunk);
    }
}

size_t RateStream::ChunkRoom(size_t nIn) const
{
    return static_cast<size_t>(double(nIn) * m_dRatio) + kFlushRoom;
}

RateStream::~RateStream()
{
    {
        std::lock_guard lock(m_mutex);
        m_bStop = true;
    }
    m_changed.notify_all();
    if (m_worker.joinable())
        m_worker.join();
    for (soxr* p : m_channelSoxr)
        soxr_delete(p);
}

void RateStream::Help()
{
    std::unique_lock lock(m_helpMutex);
    for (;;) {
        m_helpChanged.wait(lock, [this] { return m_bHelpStop || m_nHelpDone != m_nHelpAsked; });
        if (m_bHelpStop)
            return;
        const Job job = m_helpJob;
        lock.unlock();
        const int64_t nFrames = ResampleChannel(1, job.nIn, job.nRoom);
        lock.lock();
        m_nHelpResult = nFrames;
        m_nHelpDone = m_nHelpAsked;
        m_helpChanged.notify_all();
    }
}

void RateStream::Run()
{
    // The second channel's thread lives as long as this one.
    std::thread helper;
    if (m_nChannels == 2)
        helper = std::thread([this] { Help(); });
    struct StopHelper
    {
        RateStream* p;
        std::thread& t;
        ~StopHelper()
        {
            if (!t.joinable())
                return;
            {
                std::lock_guard lock(p->m_helpMutex);
                p->m_bHelpStop = true;
            }
            p->m_helpChanged.notify_all();
            t.join();
        }
    } stopHelper{this, helper};
    try {
        for (;;) {
            if (!ProduceChunk()) {
                std::lock_guard lock(m_mutex);
                m_bFailed = true;
                break;
            }
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_bStop || m_ready.size() < kAhead; });
            if (m_bStop)
                break;
            if (m_nOutFrames > 0) {
                // The output goes as it is; a spare chunk becomes the next output's room.
                m_out.resize(m_nOutFrames * size_t(m_nChannels));
                m_ready.push_back(std::move(m_out));
                m_out.clear();
                if (!m_spare.empty()) {
                    m_out = std::move(m_spare.back());
                    m_spare.pop_back();
                }
                m_changed.notify_all();
            }
            if (m_bFlushed)
                break;
        }
    } catch (...) {
        std::lock_guard lock(m_mutex);
        m_error = std::current_exception();
    }
    std::lock_guard lock(m_mutex);
    m_bEnd = true;
    m_changed.notify_all();
}

bool RateStream::NextChunk()
{
    std::unique_lock lock(m_mutex);
    m_spare.push_back(std::move(m_current));
    m_current.clear();
    m_nCurrentAt = 0;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return !m_ready.empty() || m_bEnd; });
    if (!m_ready.empty()) {
        m_current = std::move(m_ready.front());
        m_ready.pop_front();
        m_changed.notify_all();
        return true;
    }
    if (m_error)
        std::rethrow_exception(m_error);
    return false;
}

bool RateStream::ProduceChunk()
{
    m_nOutFrames = 0;
    if (m_bFlushed)
        return true;
    const size_t C = size_t(m_nChannels);
    const SampleFormat srcFormat = m_src.GetSampleFormat();
    const int nSrcChannels = m_src.m_header.nChannels;
    const int nSrcB = srcFormat.FrameBytes(nSrcChannels);
    size_t nIn = 0;
    if (m_nNext < m_nSourceEnd) {
        const int n = static_cast<int>(std::min<int64_t>(kChunkFrames, m_nSourceEnd - m_nNext));
        m_raw.resize(size_t(n) * size_t(nSrcB));
        int nGot = m_src.ReadData(m_raw.data(), m_nNext * nSrcB, static_cast<int>(m_raw.size()));
        if (nGot < 0)
            return false;
        // Frames the file no longer holds convert as zero bytes, as the converting read has it.
        std::memset(m_raw.data() + nGot, 0, m_raw.size() - size_t(nGot));
        // The channels are mixed or doubled in the source's format; its samples are resampled
        // as values and written in the target's format only then, as float samples convert.
        const uint8_t* pMixed = m_raw.data();
        if (nSrcChannels != m_nChannels) {
            m_converted.resize(size_t(n) * size_t(srcFormat.FrameBytes(m_nChannels)));
            ConvertFrames(m_raw.data(), srcFormat, nSrcChannels, m_converted.data(), srcFormat,
                          m_nChannels, size_t(n));
            pMixed = m_converted.data();
        }
        m_in.resize(size_t(n) * C);
        srcFormat.ReadFloats(pMixed, m_in.data(), m_in.size());
        nIn = size_t(n);
        m_nNext += n;
    }
    // The resamplers' output for this input, or, with none left, what their filters still hold:
    // each channel's plane apart, the second one's on a thread of its own.
    const size_t nRoom = ChunkRoom(nIn);
    if (C == 2) {
        std::lock_guard lock(m_helpMutex);
        m_helpJob = {nIn, nRoom};
        ++m_nHelpAsked;
    }
    m_helpChanged.notify_all();
    const int64_t nFirst = ResampleChannel(0, nIn, nRoom);
    int64_t nSecond = nFirst;
    if (C == 2) {
        std::unique_lock lock(m_helpMutex);
        m_helpChanged.wait(lock, [this] { return m_nHelpDone == m_nHelpAsked; });
        nSecond = m_nHelpResult;
    }
    if (nFirst < 0 || nSecond != nFirst)
        return false;
    m_nOutFrames = size_t(nFirst);
    if (nIn == 0 && m_nOutFrames == 0)
        m_bFlushed = true;
    // The chunk keeps the channels' planes one after the other; the reader interleaves them.
    m_out.resize(m_nOutFrames * C);
    for (size_t c = 0; c < C; ++c)
        std::copy_n(m_planeOut[c].begin(), m_nOutFrames,
                    m_out.begin() + ptrdiff_t(c * m_nOutFrames));
    return true;
}

int64_t RateStream::ResampleChannel(size_t c, size_t nIn, size_t nRoom)
{
    // Each channel's thread takes its samples out of the interleaved chunk itself.
    const size_t C = size_t(m_nChannels);
    std::vector<float>& in = m_planeIn[c];
    in.resize(nIn);
    for (size_t i = 0; i < nIn; ++i)
        in[i] = m_in[i * C + c];
    std::vector<float>& out = m_planeOut[c];
    size_t nOutFrames = 0, nUsed = 0;
    for (;;) {
        if (out.size() < nOutFrames + nRoom)
            out.resize(nOutFrames + nRoom);
        size_t nDone = 0, nOut = 0;
        const float* pIn = nIn > 0 ? m_planeIn[c].data() + nUsed : nullptr;
        if (soxr_process(m_channelSoxr[c], pIn, nIn - nUsed, &nDone, out.data() + nOutFrames, nRoom,
                         &nOut))
            return -1;
        nOutFrames += nOut;
        nUsed += nDone;
        // Flushing gives the rest in as many calls as its room needs, the next chunk's at most.
        if (nIn == 0 ? nOut == 0 || nOutFrames >= nRoom : nUsed >= nIn)
            return int64_t(nOutFrames);
    }
}

int RateStream::Read(void* pDst, int64_t nFrom, int nCount)
{
    if (!m_pSoxr || !m_src.IsOpen() || nCount < 0)
        return -1;
    if (!m_worker.joinable() && !m_bEnd)
        m_worker = std::thread([this] { Run(); });
    const size_t C = size_t(m_nChannels);
    const size_t nBytes = size_t(m_dst.Bytes());
    auto* out = static_cast<uint8_t*>(pDst);
    // Frames [m_nFrame, nFrom) are passed over, [nFrom, nFrom + nCount) stored.
    int64_t nSkip = std::max<int64_t>(nFrom - m_nFrame, 0);
    size_t nDone = 0;
    while (nSkip > 0 || nDone < size_t(nCount)) {
        if (m_nCurrentAt * C >= m_current.size() && !NextChunk())
            break;
        const size_t nFrames = m_current.size() / C;
        size_t nLeft = nFrames - m_nCurrentAt;
        const size_t nPass = size_t(std::min<int64_t>(nSkip, int64_t(nLeft)));
        nSkip -= int64_t(nPass);
        m_nCurrentAt += nPass;
        nLeft -= nPass;
        const size_t nTake = std::min(nLeft, size_t(nCount) - nDone);
        const float* pValues = m_current.data() + m_nCurrentAt;
        if (C == 2) {
            m_interleaved.resize(2 * nTake);
            const float* pSecond = pValues + nFrames;
            for (size_t i = 0; i < nTake; ++i) {
                m_interleaved[2 * i] = pValues[i];
                m_interleaved[2 * i + 1] = pSecond[i];
            }
            pValues = m_interleaved.data();
        }
        m_dst.WriteFloats(pValues, out + nDone * C * nBytes, nTake * C, &m_src.m_nClipped);
        m_nCurrentAt += nTake;
        nDone += nTake;
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_bFailed)
            return -1;
    }
    // Past the end of what the source gives: silence.
    m_dst.FillZero(out + nDone * C * nBytes, (size_t(nCount) - nDone) * C);
    m_nFrame = nFrom + nCount;
    return static_cast<int>(size_t(nCount) * C * nBytes);
}
