// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// The descriptors under which this process's documents hold their files open. A paste may read
// through a handle named by the clipboard text only when it is one of these and refers to the
// text's path: a handle written by another running instance means nothing here.
class StoreRegistry
{
public:
    static void Add(int hFile);
    static void Remove(int hFile);
    // hFile is held by a document of this process and is the same file (device and inode) as
    // strPath.
    static bool IsOwnHandleOf(int hFile, const std::string& strPath);
};
