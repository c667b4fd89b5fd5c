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

// Made once; unmounted and removed when the process ends.
class Ext4Image
{
public:
    Ext4Image()
    {
        if (geteuid() != 0 || access("/dev/loop-control", F_OK) != 0)
            return;
        std::string tmpl = (std::filesystem::temp_directory_path() / "qorin-ext4-XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            return;
        m_strDir = tmpl;
        m_strImage = m_strDir + "/image";
        m_strMount = m_strDir + "/mnt";
        std::filesystem::create_directory(m_strMount);
        std::string cmd = "truncate -s 64M '" + m_strImage + "' && mkfs.ext4 -q -F '" + m_strImage
                          + "' >/dev/null 2>&1 && mount -o loop '" + m_strImage + "' '" + m_strMount
                          + "' >/dev/null 2>&1";
        m_bMounted = std::system(cmd.c_str()) == 0 && IsFileSystem(m_strMount, EXT4_SUPER_MAGIC);
    }
    ~Ext4Image()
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

std::vector<FileSystemRoot> FileSystemRoots()
{
    std::vector<FileSystemRoot> roots;
    roots.push_back(Root("work", std::filesystem::current_path().string()));
    if (IsFileSystem("/dev/shm", TMPFS_MAGIC) && access("/dev/shm", W_OK) == 0)
        roots.push_back(Root("tmpfs", "/dev/shm"));
    static Ext4Image image;
    if (const std::string* p = image.Mount())
        roots.push_back(Root("ext4-image", *p));
    return roots;
}
} // namespace testing_support
