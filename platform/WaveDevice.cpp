// SPDX-License-Identifier: MIT
#include "platform/WaveDevice.h"

#include "platform/UserSettings.h"

#include <cstdlib>
#include <mutex>

namespace {
std::mutex g_mutex;
WaveDeviceFactory g_factory;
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

const char* DeviceVariable(WaveDirection direction)
{
    return direction == WaveDirection::Output ? "QORIN_AUDIO_OUTPUT" : "QORIN_AUDIO_INPUT";
}

std::string DeviceName(WaveDirection direction)
{
    if (const char* pszEnv = std::getenv(DeviceVariable(direction)); pszEnv && *pszEnv)
        return pszEnv;
    return UserSettings::Value(UserSettings::kAudioGroup, direction == WaveDirection::Output
                                                              ? UserSettings::kAudioOutputKey
                                                              : UserSettings::kAudioInputKey);
}
} // namespace WaveDevices
