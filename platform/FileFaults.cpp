// SPDX-License-Identifier: MIT
#include "platform/FileFaults.h"

#include <atomic>
#include <mutex>

namespace {
std::mutex g_mutex;
FileFaults::Hook g_hook;
std::atomic<bool> g_bInstalled{false};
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
}

int Check(Op op, int fd, int64_t nPos, int64_t nBytes)
{
    if (!g_bInstalled.load(std::memory_order_relaxed))
        return 0;
    std::lock_guard lock(g_mutex);
    return g_hook ? g_hook(op, fd, nPos, nBytes) : 0;
}
} // namespace FileFaults
