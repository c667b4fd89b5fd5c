// SPDX-License-Identifier: MIT
#pragma once

#include "platform/SampleFormat.h"

#include <cstdint>

// The column values of the waveform view from interleaved PCM frames: the mean level per column
// (zoom -50 and above) or the mean and largest magnitude per column (below -50), on the common
// scale where a positive amplitude gives a negative level. Pure functions over the buffers they
// are given; AVX2 where the processor has it, chosen once at load time.
namespace ColumnReducers {
// nCount frames of nChannels (1 or 2) interleaved samples; the first channel's columns go to
// pLevel1 (pPeak1), the second's to pLevel2 (pPeak2), which mono data leaves alone. Below zoom
// 1, -nZoom frames make a column and an incomplete last column is left alone; at a zoom of 1 or
// more the level reducers repeat each frame's value over that many columns. The peak reducers
// take only zooms below -1.
void LevelColumns16(const int16_t* pFrames, int nChannels, int nCount, int16_t* pLevel1,
                    int16_t* pLevel2, int nZoom);
void LevelColumns8(const uint8_t* pFrames, int nChannels, int nCount, int16_t* pLevel1,
                   int16_t* pLevel2, int nZoom);
void PeakColumns16(const int16_t* pFrames, int nChannels, int nCount, int16_t* pLevel1,
                   int16_t* pPeak1, int16_t* pLevel2, int16_t* pPeak2, int nZoom);
void PeakColumns8(const uint8_t* pFrames, int nChannels, int nCount, int16_t* pLevel1,
                  int16_t* pPeak1, int16_t* pLevel2, int16_t* pPeak2, int nZoom);
// The same for frames of any format, by the form its samples are drawn in (SampleFormat::Draw).
void LevelColumns(SampleFormat format, const void* pFrames, int nChannels, int nCount,
                  int16_t* pLevel1, int16_t* pLevel2, int nZoom);
void PeakColumns(SampleFormat format, const void* pFrames, int nChannels, int nCount,
                 int16_t* pLevel1, int16_t* pPeak1, int16_t* pLevel2, int16_t* pPeak2, int nZoom);

// Whether the AVX2 reducers are there; SetVector(false) makes the calls use the portable ones
// (a test compares both), SetVector(true) goes back to AVX2 where the processor has it.
bool HasVector();
void SetVector(bool bOn);
} // namespace ColumnReducers
