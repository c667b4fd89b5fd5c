// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

// Folders on the file systems the extent tests can reach: the working folder (the build tree's
// file system), a tmpfs when /dev/shm is one, and, when the test runs as root with loop devices,
// an ext4 and a btrfs image of its own mounted for the life of the process.
namespace testing_support {
struct FileSystemRoot
{
    std::string strName; // "work", "tmpfs", "ext4-image", "btrfs-image"
    std::string strPath;
    bool bShifts = false; // known to collapse and insert ranges (ext4, XFS)
    bool bPunch = false;  // known to punch holes (those and tmpfs, btrfs)
};
std::vector<FileSystemRoot> FileSystemRoots();

// A folder on a file system that collapses and inserts ranges, for the tests of the edits that
// take them: the temporary folder, else the working folder, else the ext4 image; strOtherwise
// when there is none (those edits then take their fallbacks).
std::string ShiftingFolderOr(const std::string& strOtherwise);
} // namespace testing_support
