// SPDX-License-Identifier: MIT
#include "tests/support/TestWaveDevice.h"

#include <algorithm>
#include <cstring>

namespace testing_support {
int TestWaveDevice::QueryFormat(const WaveFormat&)
{
    calls.push_back("Query");
    return nQueryResult;
}

int TestWaveDevice::Open(const WaveFormat& f, WaveNotify pfnNotify, void* pInstance)
{
    calls.push_back("Open");
    if (m_bOpen)
        return WaveResult::Allocated;
    if (nOpenResult != 0)
        return nOpenResult;
    format = f;
    m_pfnNotify = pfnNotify;
    m_pInstance = pInstance;
    m_bOpen = true;
    bStarted = false;
    m_nPrepares = m_nQueues = 0;
    m_nPartial = 0;
    m_nInputPos = 0;
    ++nOpens;
    return 0;
}

int TestWaveDevice::Prepare(WaveHdr* pHdr)
{
    calls.push_back("Prepare");
    if (m_nPrepares++ == nPrepareFailAt)
        return WaveResult::NoMem;
    pHdr->dwFlags |= WaveHdrFlags::Prepared;
    return 0;
}

int TestWaveDevice::Unprepare(WaveHdr* pHdr)
{
    calls.push_back("Unprepare");
    if (pHdr->dwFlags & WaveHdrFlags::InQueue)
        return WaveResult::StillPlaying;
    pHdr->dwFlags &= ~WaveHdrFlags::Prepared;
    return 0;
}

int TestWaveDevice::Queue(WaveHdr* pHdr)
{
    calls.push_back("Queue");
    if (!m_bOpen)
        return WaveResult::InvalidHandle;
    if (m_nQueues++ == nQueueFailAt)
        return WaveResult::Error;
    if (!(pHdr->dwFlags & WaveHdrFlags::Prepared))
        return WaveResult::Unprepared;
    pHdr->dwFlags = (pHdr->dwFlags | WaveHdrFlags::InQueue) & ~WaveHdrFlags::Done;
    queued.push_back(pHdr);
    return 0;
}

int TestWaveDevice::Start()
{
    calls.push_back("Start");
    if (nStartResult != 0)
        return nStartResult;
    bStarted = true;
    return 0;
}

int TestWaveDevice::Stop()
{
    calls.push_back("Stop");
    if (!m_bOpen)
        return WaveResult::InvalidHandle;
    bStarted = false;
    if (Direction() == WaveDirection::Input && !queued.empty() && m_nPartial > 0) {
        WaveHdr* pHdr = queued.front();
        queued.pop_front();
        pHdr->dwBytesRecorded = m_nPartial;
        m_nPartial = 0;
        Notify(pHdr);
    }
    return 0;
}

int TestWaveDevice::Reset()
{
    calls.push_back("Reset");
    if (!m_bOpen)
        return WaveResult::InvalidHandle;
    bStarted = false;
    std::deque<WaveHdr*> back;
    back.swap(queued);
    bool bFirst = true;
    for (WaveHdr* pHdr : back) {
        pHdr->dwBytesRecorded = bFirst && Direction() == WaveDirection::Input ? m_nPartial : 0;
        bFirst = false;
    }
    m_nPartial = 0;
    for (WaveHdr* pHdr : back)
        Notify(pHdr);
    return 0;
}

int TestWaveDevice::Close()
{
    calls.push_back("Close");
    if (!m_bOpen)
        return WaveResult::InvalidHandle;
    if (!queued.empty())
        return WaveResult::StillPlaying;
    m_bOpen = false;
    return 0;
}

int TestWaveDevice::GetCaps(WaveCaps* pCaps)
{
    pCaps->strName = "test";
    pCaps->wChannels = 2;
    pCaps->dwFormats = 0xFFF;
    return 0;
}

void TestWaveDevice::Notify(WaveHdr* pHdr)
{
    pHdr->dwFlags = (pHdr->dwFlags & ~WaveHdrFlags::InQueue) | WaveHdrFlags::Done;
    if (m_pfnNotify)
        m_pfnNotify(this, Direction() == WaveDirection::Output ? WaveMsg::OutDone : WaveMsg::InData,
                    m_pInstance, pHdr);
}

bool TestWaveDevice::CompleteNext()
{
    if (queued.empty())
        return false;
    if (Direction() == WaveDirection::Input) {
        Record(int(queued.front()->dwBufferLength - m_nPartial));
        return true;
    }
    WaveHdr* pHdr = queued.front();
    queued.pop_front();
    played.emplace_back(pHdr->lpData, pHdr->lpData + pHdr->dwBufferLength);
    Notify(pHdr);
    return true;
}

void TestWaveDevice::Record(int n)
{
    while (n > 0 && !queued.empty()) {
        WaveHdr* pHdr = queued.front();
        const uint32_t nTake = std::min<uint32_t>(uint32_t(n), pHdr->dwBufferLength - m_nPartial);
        for (uint32_t k = 0; k < nTake; ++k) {
            pHdr->lpData[m_nPartial + k] =
                m_nInputPos < input.size() ? input[m_nInputPos] : uint8_t(0);
            ++m_nInputPos;
        }
        m_nPartial += nTake;
        n -= int(nTake);
        if (m_nPartial == pHdr->dwBufferLength) {
            queued.pop_front();
            pHdr->dwBytesRecorded = m_nPartial;
            m_nPartial = 0;
            Notify(pHdr);
        }
    }
}

WaveDeviceFactory TestWaveDevices::Factory()
{
    return [this](WaveDirection direction) -> std::unique_ptr<WaveDevice> {
        auto pDevice = std::make_unique<TestWaveDevice>(direction);
        (direction == WaveDirection::Output ? pOut : pIn) = pDevice.get();
        return pDevice;
    };
}
} // namespace testing_support
