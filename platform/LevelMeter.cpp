// SPDX-License-Identifier: MIT
#include "platform/LevelMeter.h"

#include <algorithm>
#include <cstdlib>

void LevelMeter::Reset(int nChannels, SampleFormat format, uint32_t nRate)
{
    m_nChannels = nChannels == 1 ? 1 : 2;
    m_format = format.IsKnown() ? format : SampleFormat::Pcm16();
    int nFrameBytes = m_format.FrameBytes(m_nChannels);
    m_nSegmentBytes = std::max<int>(1, int(nRate * kSegmentMs / 1000)) * nFrameBytes;
    m_nCount.store(0, std::memory_order_release);
}

void LevelMeter::Reset(int nChannels, int nBits, uint32_t nRate)
{
    Reset(nChannels, SampleFormat::FromBits(nBits), nRate);
}

void LevelMeter::Feed(const uint8_t* p, int nBytes, int64_t nPosition)
{
    const int nStep = m_format.Bytes();
    const int nFrameBytes = m_nChannels * nStep;
    for (int at = 0; at + nFrameBytes <= nBytes; at += m_nSegmentBytes) {
        int nEnd = std::min(nBytes, at + m_nSegmentBytes) / nFrameBytes * nFrameBytes;
        int nPeak[2] = {0, 0};
        bool bClip[2] = {false, false};
        for (int i = at; i + nFrameBytes <= nEnd; i += nFrameBytes)
            for (int c = 0; c < m_nChannels; ++c) {
                const uint8_t* q = p + i + c * nStep;
                nPeak[c] = std::max(nPeak[c], std::abs(m_format.Read16(q)));
                bClip[c] = bClip[c] || m_format.IsFullScale(q);
            }
        if (m_nChannels == 1) {
            nPeak[1] = nPeak[0];
            bClip[1] = bClip[0];
        }
        uint32_t nPacked = uint32_t(std::min(nPeak[0], 32767)) | (bClip[0] ? 0x8000u : 0)
                           | uint32_t(std::min(nPeak[1], 32767)) << 16
                           | (bClip[1] ? 0x80000000u : 0);
        uint32_t n = m_nCount.load(std::memory_order_relaxed);
        Slot& slot = m_slots[n % kSlots];
        slot.nPosition.store(nPosition + at, std::memory_order_relaxed);
        slot.nPeaks.store(nPacked, std::memory_order_relaxed);
        m_nCount.store(n + 1, std::memory_order_release);
    }
}

LevelMeter::Reading LevelMeter::At(int64_t nPosition) const
{
    Reading r;
    uint32_t n = m_nCount.load(std::memory_order_acquire);
    uint32_t nOldest = n > uint32_t(kSlots) / 2 ? n - uint32_t(kSlots) / 2 : 0;
    // Newest first; the segments of one transfer follow each other in position.
    for (uint32_t k = n; k > nOldest; --k) {
        const Slot& slot = m_slots[(k - 1) % kSlots];
        if (slot.nPosition.load(std::memory_order_relaxed) > nPosition)
            continue;
        uint32_t v = slot.nPeaks.load(std::memory_order_relaxed);
        r.nPeak[0] = int(v & 0x7FFF);
        r.nPeak[1] = int((v >> 16) & 0x7FFF);
        r.bClip[0] = (v & 0x8000u) != 0;
        r.bClip[1] = (v & 0x80000000u) != 0;
        r.bValid = true;
        break;
    }
    return r;
}

void MeterDisplay::Update(const LevelMeter::Reading& r, uint32_t nNowMs)
{
    uint32_t nElapsed = nNowMs - m_nLastMs;
    m_nLastMs = nNowMs;
    for (int c = 0; c < 2; ++c) {
        m_nLevel[c] = r.bValid ? r.nPeak[c] : 0;
        m_bClip[c] = m_bClip[c] || (r.bValid && r.bClip[c]);
        if (m_nLevel[c] >= m_nHold[c]) {
            m_nHold[c] = m_nLevel[c];
            m_nHoldSince[c] = nNowMs;
        } else if (nNowMs - m_nHoldSince[c] > uint32_t(kHoldMs)) {
            int nFall = int(int64_t(kFallPerSecond) * nElapsed / 1000);
            m_nHold[c] = std::max(m_nLevel[c], m_nHold[c] - nFall);
        }
    }
}

void MeterDisplay::Clear()
{
    *this = MeterDisplay();
}
