// SPDX-License-Identifier: MIT
#include "tests/support/FileSystems.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <linux/magic.h>
#include <sys/mount.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace testing_support {
namespace {
bool IsFileSystem(const std::string& strPath, long nMagic)
{
    struct statfs st;
    return statfs(strPath.c_str(), &st) == 0 && st.f_type == nMagic;
}

// A file system of its own in an image file on a loop device: made once, unmounted and removed
// when the process ends. Needs root, loop devices and the file system's mkfs; without them it
// stays unmounted and the tests skip that file system.
class LoopImage
{
public:
    LoopImage(const std::string& strType, const std::string& strMkfs, const char* pszSize,
              long nMagic)
    {
        if (geteuid() != 0 || access("/dev/loop-control", F_OK) != 0)
            return;
        std::string tmpl =
            (std::filesystem::temp_directory_path() / ("qorin-" + strType + "-XXXXXX")).string();
        if (!mkdtemp(tmpl.data()))
            return;
        m_strDir = tmpl;
        m_strImage = m_strDir + "/image";
        m_strMount = m_strDir + "/mnt";
        std::filesystem::create_directory(m_strMount);
        std::string cmd = "truncate -s " + std::string(pszSize) + " '" + m_strImage + "' && "
                          + strMkfs + " '" + m_strImage + "' >/dev/null 2>&1 && mount -o loop '"
                          + m_strImage + "' '" + m_strMount + "' >/dev/null 2>&1";
        m_bMounted = std::system(cmd.c_str()) == 0 && IsFileSystem(m_strMount, nMagic);
    }
    ~LoopImage()
    {
        if (m_bMounted)
            umount2(m_strMount.c_str(), MNT_DETACH);
        if (!m_strDir.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(m_strDir, ec);
        }
    }
    const std::string* Mount() const { return m_bMounted ? &m_strMount : nullptr; }

private:
    std::string m_strDir, m_strImage, m_strMount;
    bool m_bMounted = false;
};
} // namespace

FileSystemRoot Root(const std::string& strName, const std::string& strPath)
{
    struct statfs st;
    long nType = statfs(strPath.c_str(), &st) == 0 ? long(st.f_type) : 0;
    bool bShifts = nType == EXT4_SUPER_MAGIC || nType == XFS_SUPER_MAGIC;
    bool bPunch = bShifts || nType == TMPFS_MAGIC || nType == BTRFS_SUPER_MAGIC;
    return {strName, strPath, bShifts, bPunch};
}

const std::string* Ext4Image()
{
    static LoopImage ext4("ext4", "mkfs.ext4 -q -F", "64M", EXT4_SUPER_MAGIC);
    return ext4.Mount();
}

std::vector<FileSystemRoot> FileSystemRoots()
{
    std::vector<FileSystemRoot> roots;
    roots.push_back(Root("work", std::filesystem::current_path().string()));
    if (IsFileSystem("/dev/shm", TMPFS_MAGIC) && access("/dev/shm", W_OK) == 0)
        roots.push_back(Root("tmpfs", "/dev/shm"));
    if (const std::string* p = Ext4Image())
        roots.push_back(Root("ext4-image", *p));
    // btrfs refuses collapse and insert but punches: the fallbacks' file system. Its smallest
    // file system with the default profiles needs about 114 MiB (the image is sparse).
    static LoopImage btrfs("btrfs", "mkfs.btrfs -q -f", "128M", BTRFS_SUPER_MAGIC);
    if (const std::string* p = btrfs.Mount())
        roots.push_back(Root("btrfs-image", *p));
    return roots;
}

std::string ShiftingFolderOr(const std::string& strOtherwise)
{
    for (const std::string& strPath : {std::filesystem::temp_directory_path().string(),
                                       std::filesystem::current_path().string()}) {
        if (Root("", strPath).bShifts && access(strPath.c_str(), W_OK) == 0)
            return strPath;
    }
    const std::string* p = Ext4Image();
    return p ? *p : strOtherwise;
}
} // namespace testing_support
