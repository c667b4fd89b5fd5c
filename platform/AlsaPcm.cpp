// SPDX-License-Identifier: MIT
#include "platform/AlsaPcm.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {
constexpr alsa_pcm::SampleLayout kLayouts[] = {
    {1, 8, 1, SND_PCM_FORMAT_U8},        {1, 16, 2, SND_PCM_FORMAT_S16_LE},
    {1, 24, 3, SND_PCM_FORMAT_S24_3LE},  {1, 32, 4, SND_PCM_FORMAT_S32_LE},
    {3, 32, 4, SND_PCM_FORMAT_FLOAT_LE}, {3, 64, 8, SND_PCM_FORMAT_FLOAT64_LE},
};

void SilentAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

// Whether the PCM takes the format, asked of its configuration space without setting it.
int TestFormat(snd_pcm_t* pPcm, const WaveFormat& f, const alsa_pcm::SampleLayout& layout)
{
    snd_pcm_hw_params_t* pHw = nullptr;
    snd_pcm_hw_params_alloca(&pHw);
    if (snd_pcm_hw_params_any(pPcm, pHw) < 0)
        return WaveResult::NoDriver;
    if (snd_pcm_hw_params_test_access(pPcm, pHw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0
        || snd_pcm_hw_params_test_format(pPcm, pHw, layout.format) < 0
        || snd_pcm_hw_params_test_channels(pPcm, pHw, f.nChannels) < 0
        || snd_pcm_hw_params_test_rate(pPcm, pHw, f.nSamplesPerSec, 0) < 0)
        return WaveResult::BadFormat;
    return WaveResult::NoError;
}
} // namespace

namespace alsa_pcm {
const SampleLayout* LayoutOf(const WaveFormat& f)
{
    if (f.nChannels == 0 || f.nSamplesPerSec == 0)
        return nullptr;
    for (const SampleLayout& l : kLayouts) {
        if (l.wFormatTag == f.wFormatTag && l.wBitsPerSample == f.wBitsPerSample
            && f.nBlockAlign == l.nBytes * f.nChannels)
            return &l;
    }
    return nullptr;
}

void SilenceAlsa()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (!std::getenv("QORIN_AUDIO_DEBUG"))
            snd_lib_error_set_handler(SilentAlsaErrors);
    });
}

int ResultOfOpen(int err)
{
    switch (-err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return WaveResult::BadDeviceId;
    case EBUSY:
    case EAGAIN:
        return WaveResult::Allocated;
    case ENOMEM:
        return WaveResult::NoMem;
    default:
        return WaveResult::NoDriver;
    }
}

std::string PcmName(WaveDirection direction)
{
    std::string strName = WaveDevices::DeviceName(direction);
    return strName.empty() ? "default" : strName;
}

snd_pcm_stream_t StreamOf(WaveDirection direction)
{
    return direction == WaveDirection::Output ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE;
}

int OpenFor(snd_pcm_t** ppPcm, const std::string& strName, snd_pcm_stream_t stream,
            const WaveFormat& f, const SampleLayout& layout)
{
    auto open = [&](const std::string& strPcm) {
        if (int err = snd_pcm_open(ppPcm, strPcm.c_str(), stream, SND_PCM_NONBLOCK); err < 0) {
            *ppPcm = nullptr;
            return ResultOfOpen(err);
        }
        const int nResult = TestFormat(*ppPcm, f, layout);
        if (nResult != 0) {
            snd_pcm_close(*ppPcm);
            *ppPcm = nullptr;
        }
        return nResult;
    };
    const int nResult = open(strName);
    // A name that is a plug already, or that a quoted argument could not hold, stays as it is.
    if (nResult != WaveResult::BadFormat || strName.rfind("plug", 0) == 0
        || strName.find('"') != std::string::npos)
        return nResult;
    return open("plug:\"" + strName + "\"") == 0 ? 0 : int(WaveResult::BadFormat);
}
} // namespace alsa_pcm

namespace WaveDevices {
std::vector<WaveDeviceInfo> List(WaveDirection direction)
{
    alsa_pcm::SilenceAlsa();
    std::vector<WaveDeviceInfo> devices;
    void** ppHints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &ppHints) < 0)
        return devices;
    const char* pszSkip = direction == WaveDirection::Output ? "Input" : "Output";
    for (void** pp = ppHints; *pp; ++pp) {
        char* pszName = snd_device_name_get_hint(*pp, "NAME");
        char* pszDesc = snd_device_name_get_hint(*pp, "DESC");
        char* pszIo = snd_device_name_get_hint(*pp, "IOID");
        if (pszName && (!pszIo || std::strcmp(pszIo, pszSkip) != 0))
            devices.push_back({pszName, pszDesc ? pszDesc : ""});
        std::free(pszName);
        std::free(pszDesc);
        std::free(pszIo);
    }
    snd_device_name_free_hint(ppHints);
    return devices;
}
} // namespace WaveDevices
