// SPDX-License-Identifier: MIT
#include "document/StoreRegistry.h"

#include <algorithm>
#include <mutex>
#include <sys/stat.h>
#include <vector>

namespace {
// Guards g_handles, which Add, Remove and IsOwnHandleOf may reach from different threads.
std::mutex g_mutex;
std::vector<int> g_handles;
} // namespace

void StoreRegistry::Add(int hFile)
{
    if (hFile < 0)
        return;
    std::lock_guard lock(g_mutex);
    g_handles.push_back(hFile);
}

void StoreRegistry::Remove(int hFile)
{
    std::lock_guard lock(g_mutex);
    auto it = std::find(g_handles.begin(), g_handles.end(), hFile);
    // Erases one occurrence, so a descriptor added twice stays registered until its second Remove;
    // an unknown one is ignored.
    if (it != g_handles.end())
        g_handles.erase(it);
}

bool StoreRegistry::IsOwnHandleOf(int hFile, const std::string& strPath)
{
    {
        // Released before the stat calls below, so a slow file system does not block Add or
        // Remove.
        std::lock_guard lock(g_mutex);
        if (hFile < 0 || std::find(g_handles.begin(), g_handles.end(), hFile) == g_handles.end())
            return false;
    }
    struct stat byHandle, byPath;
    if (fstat(hFile, &byHandle) != 0 || stat(strPath.c_str(), &byPath) != 0)
        return false;
    return byHandle.st_dev == byPath.st_dev && byHandle.st_ino == byPath.st_ino;
}
