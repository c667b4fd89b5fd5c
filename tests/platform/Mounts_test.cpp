// SPDX-License-Identifier: MIT
#include "platform/Mounts.h"

#include <gtest/gtest.h>

namespace {
// A table in mountinfo's format: a network share, a FUSE mount, an automount point with and
// without its file system on it, and a mount point with a space (written \040).
const char kTable[] = "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                      "30 22 0:40 / /net rw - nfs4 server:/export rw\n"
                      "31 22 0:41 / /home/u/remote rw - fuse.sshfs u@h: rw\n"
                      "32 22 0:42 / /media/usb rw - autofs systemd-1 rw\n"
                      "33 22 0:43 / /media/disk rw - autofs systemd-1 rw\n"
                      "34 33 8:17 / /media/disk rw - vfat /dev/sdb1 rw\n"
                      "35 22 0:44 / /mnt/my\\040share rw shared:5 - cifs //h/s rw\n"
                      "36 30 8:2 / /net/local rw - ext4 /dev/sda2 rw\n";

struct ReachCase
{
    const char* pszPath;
    Mounts::Reach reach;
};

class MountsTest : public testing::TestWithParam<ReachCase>
{
};

TEST_P(MountsTest, PathIsJudgedByTheMountThatHoldsIt)
{
    EXPECT_EQ(Mounts(kTable).Of(GetParam().pszPath), GetParam().reach);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, MountsTest,
    testing::Values(ReachCase{"/home/u/a.wav", Mounts::reachLocal},
                    ReachCase{"/net/a.wav", Mounts::reachRemote},
                    ReachCase{"/network/a.wav", Mounts::reachLocal}, // a name that only begins so
                    ReachCase{"/net/local/a.wav", Mounts::reachLocal},
                    ReachCase{"/home/u/remote/a.wav", Mounts::reachRemote},
                    ReachCase{"/media/usb/a.wav", Mounts::reachMissing},
                    ReachCase{"/media/disk/a.wav", Mounts::reachLocal},
                    ReachCase{"/mnt/my share/a.wav", Mounts::reachRemote},
                    ReachCase{"/mnt/my/a.wav", Mounts::reachLocal}));

TEST(MountsOfThisSystem, RootFolderIsOnSomeMount)
{
    // The kernel's own table reads, and the state folder's usual place is not under automount.
    EXPECT_NE(Mounts().Of("/"), Mounts::reachMissing);
}
} // namespace
