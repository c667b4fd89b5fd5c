// SPDX-License-Identifier: MIT
#pragma once

#include "platform/WaveDevice.h"

#include <alsa/asoundlib.h>

#include <cstdint>
#include <string>

// The ALSA device's side of a PCM that needs no thread: which PCM a direction names, which ALSA
// sample format a wave format is, opening a PCM for a format (directly or through plug) and the
// answers of alsa-lib's open as the engine's results. The transfers are AlsaWaveDevice's.
namespace alsa_pcm {
// A wave format's ALSA sample format: one row a sample layout. Only what the engine hands over
// is ever asked for; a new layout is one more row.
struct SampleLayout
{
    uint16_t wFormatTag; // 1 integer PCM, 3 IEEE float
    uint16_t wBitsPerSample;
    uint16_t nBytes; // container bytes of one sample
    snd_pcm_format_t format;
};
// The row of the format, nullptr for one ALSA is not asked for.
const SampleLayout* LayoutOf(const WaveFormat& f);

// A device that is not there is an answer here, not an error for stderr.
void SilenceAlsa();
// snd_pcm_open's error as the engine's WaveResult.
int ResultOfOpen(int err);
// The device string in force for the direction ("default" when none is set).
std::string PcmName(WaveDirection direction);
snd_pcm_stream_t StreamOf(WaveDirection direction);

// Opens the PCM for the format (without waiting for a busy device): as it is named, or, where
// that does not take the format, through ALSA's plug plug-in around it, which converts the
// samples, channels and rate to what it takes. *ppPcm is open exactly when the result is 0.
int OpenFor(snd_pcm_t** ppPcm, const std::string& strName, snd_pcm_stream_t stream,
            const WaveFormat& f, const SampleLayout& layout);
} // namespace alsa_pcm
