// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

// The mounted file systems as the kernel lists them (/proc/self/mountinfo), read once, to judge a
// path before touching it: a stat on a network mount that does not answer can hang, and one
// under an automount point mounts it (or waits for it).
class Mounts
{
public:
    enum Reach
    {
        reachLocal,   // on a local file system: a stat answers at once
        reachRemote,  // on a network or user-space file system: a stat may hang
        reachMissing, // under an automount point with nothing mounted: the file is not there
    };

    // Reads the table; an unreadable one judges every path local.
    Mounts();
    // Parses a table in mountinfo's format (for tests).
    explicit Mounts(const std::string& strTable);

    // Judges an absolute path by the mount that holds it (the last one mounted at the longest
    // mount point that is a folder above it).
    Reach Of(const std::string& strPath) const;

private:
    struct Mount
    {
        std::string strPoint, strType;
    };
    void Parse(const std::string& strTable);
    std::vector<Mount> m_mounts;
};
