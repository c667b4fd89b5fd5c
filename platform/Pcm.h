// SPDX-License-Identifier: MIT
#pragma once

// Bytes of one frame of PCM samples (one sample of every channel): whole bytes per sample times
// channels. For 8 and 16 bits this is a wave format's block align, channels x bits / 8; for any
// pair of 16-bit header fields it stays far below 2^31.
constexpr int BytesPerFrame(int nChannels, int nBitsPerSample)
{
    return nBitsPerSample / 8 * nChannels;
}
