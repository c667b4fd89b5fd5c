// SPDX-License-Identifier: MIT
#pragma once

#include "platform/SampleFormat.h"

#include <array>
#include <atomic>
#include <cstdint>

// Levels of the sound as the audio engine passes its buffers: per segment of kSegmentMs and per
// channel, the largest magnitude (0 .. 32768 on the 16-bit scale) and whether a sample reached
// full scale, kept in a ring with the byte position the segment starts at. The engine's
// notification thread feeds it; the UI thread reads the segment at the position it shows.
class LevelMeter
{
public:
    static constexpr int kSegmentMs = 20;
    static constexpr int kSlots = 512; // about ten seconds: a reader is never that far behind

    struct Reading
    {
        int nPeak[2] = {0, 0};
        bool bClip[2] = {false, false};
        bool bValid = false; // a segment was found
    };

    // Before a transfer starts (no feed runs): the format, and nothing fed. A format None is
    // taken as 16 bits; the form with a bit count takes integer PCM of that many bits.
    void Reset(int nChannels, SampleFormat format, uint32_t nRate);
    void Reset(int nChannels, int nBits, uint32_t nRate);
    // The nBytes of samples at byte nPosition of the data, as they go to or come from the device.
    void Feed(const uint8_t* pSamples, int nBytes, int64_t nPosition);
    // The last segment that starts at or before nPosition.
    Reading At(int64_t nPosition) const;

private:
    struct Slot
    {
        std::atomic<int64_t> nPosition{0};
        std::atomic<uint32_t> nPeaks{0}; // channel 0 in the low half; bit 31 and 15 the clips
    };
    std::array<Slot, kSlots> m_slots;
    std::atomic<uint32_t> m_nCount{0}; // slots written since the reset
    int m_nChannels = 2;
    SampleFormat m_format = SampleFormat::Pcm16();
    int m_nSegmentBytes = 3528;
};

// What a meter shows of the readings: the level, a peak that holds for kHoldMs and then falls by
// kFallPerSecond of full scale a second, and a clip mark that stays until Clear.
class MeterDisplay
{
public:
    static constexpr int kHoldMs = 1500;
    static constexpr int kFallPerSecond = 32768;

    void Update(const LevelMeter::Reading& r, uint32_t nNowMs);
    void Clear();
    int Level(int c) const { return m_nLevel[c]; }
    int Hold(int c) const { return m_nHold[c]; }
    bool Clip(int c) const { return m_bClip[c]; }

private:
    int m_nLevel[2] = {0, 0};
    int m_nHold[2] = {0, 0};
    uint32_t m_nHoldSince[2] = {0, 0};
    uint32_t m_nLastMs = 0;
    bool m_bClip[2] = {false, false};
};
