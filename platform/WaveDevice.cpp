// SPDX-License-Identifier: MIT
#include "platform/WaveDevice.h"

#include <cstdlib>
#include <mutex>

namespace {
std::mutex g_mutex;
WaveDeviceFactory g_factory;
std::string g_strOutputName;
std::string g_strInputName;
} // namespace

namespace WaveDevices {
std::unique_ptr<WaveDevice> Create(WaveDirection direction)
{
    WaveDeviceFactory factory;
    {
        std::lock_guard lock(g_mutex);
        factory = g_factory;
    }
    return factory ? factory(direction) : CreateAlsaDevice(direction);
}

void SetFactory(WaveDeviceFactory factory)
{
    std::lock_guard lock(g_mutex);
    g_factory = std::move(factory);
}

void SetDeviceNames(const std::string& strOutput, const std::string& strInput)
{
    std::lock_guard lock(g_mutex);
    g_strOutputName = strOutput;
    g_strInputName = strInput;
}

std::string DeviceName(WaveDirection direction)
{
    const bool bOutput = direction == WaveDirection::Output;
    if (const char* pszEnv = std::getenv(bOutput ? "QORIN_AUDIO_OUTPUT" : "QORIN_AUDIO_INPUT")) {
        if (*pszEnv)
            return pszEnv;
    }
    std::lock_guard lock(g_mutex);
    return bOutput ? g_strOutputName : g_strInputName;
}
} // namespace WaveDevices
