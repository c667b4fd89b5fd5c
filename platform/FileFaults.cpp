// SPDX-License-Identifier: MIT
#include "platform/FileFaults.h"

#include <atomic>
#include <mutex>

namespace {
std::mutex g_mutex;
FileFaults::Hook g_hook;
FileFaults::DeviceHook g_device;
std::atomic<bool> g_bInstalled{false}, g_bDevice{false};
} // namespace

namespace FileFaults {
void Install(Hook hook)
{
    std::lock_guard lock(g_mutex);
    g_hook = std::move(hook);
    g_bInstalled = static_cast<bool>(g_hook);
}

void Clear()
{
    Install(nullptr);
    InstallDevice(nullptr);
}

int Check(Op op, int fd, int64_t nPos, int64_t nBytes)
{
    if (!g_bInstalled.load(std::memory_order_relaxed))
        return 0;
    std::lock_guard lock(g_mutex);
    return g_hook ? g_hook(op, fd, nPos, nBytes) : 0;
}

void InstallDevice(DeviceHook hook)
{
    std::lock_guard lock(g_mutex);
    g_device = std::move(hook);
    g_bDevice = static_cast<bool>(g_device);
}

uint64_t Device(uint64_t nDev)
{
    if (!g_bDevice.load(std::memory_order_relaxed))
        return nDev;
    std::lock_guard lock(g_mutex);
    return g_device ? g_device(nDev) : nDev;
}
} // namespace FileFaults
