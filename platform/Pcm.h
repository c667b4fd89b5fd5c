#pragma once

// Bytes of one frame of PCM samples (one sample of every channel): a wave format's block align.
constexpr int BytesPerFrame(int nChannels, int nBitsPerSample)
{
    return nChannels * nBitsPerSample / 8;
}
