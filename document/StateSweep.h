// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// Keeping the per-user state folder (StateDir) clean: the journals of edits that were stopped,
// looked over without waiting for their files to be opened, and the files that only a cache or a
// person looking into a failure needs, aged and bounded.
namespace StateSweep {
// Summary caches unused this long go, and kept-aside journals this long after they were set aside.
inline constexpr int64_t kMaxAgeSec = 8 * 7 * 24 * 3600;
// Beyond this total the least recently used summary caches go.
inline constexpr int64_t kMaxCacheBytes = 256 * 1024 * 1024;

struct Journals
{
    std::vector<std::string> messages; // one line for each journal finished or set aside, in order
    int nCompleted = 0;                // finished, or found not begun (the file is as before)
    int nSetAside = 0;                 // renamed ….kept, never applied
    int nFailed = 0;                   // left for the next try (a file error)
    // Left as they are because the folder of their file is not there or on another device (a disk
    // not plugged in or mounted elsewhere, a folder renamed): one line each, for qorin-edit
    // recover; the editor's start says nothing.
    std::vector<std::string> away;
    std::vector<std::string> files; // the wave files that those lines name
};

// Every journal of the state folder whose edit no process runs: one whose file is at its recorded
// path (under any device and inode: a disk back under another device number) and fits it is
// finished as the open of that file finishes it (unless another window or program holds the
// file), and so is one whose file was renamed within its folder; one whose file is gone from a
// folder that is there on the file's device, or replaced there by another file, is set aside, and
// so is one that does not read back. One whose folder is not there, or is on another device than
// the file was (nothing mounted at an automount point or a mount point, a removable disk unplugged
// or mounted elsewhere), is left alone: the journal may hold the only copy of samples the stopped
// move overwrote, and the open of its file finds it by path or inode. A path on a network or
// user-space file system is looked at only when bRemote (a stat there may hang). A journal that
// never took its name (….journal.new: its edit never began) goes once it is a minute old.
Journals RecoverJournals(bool bRemote);

// Removes the undo histories of files gone for a week (UndoHistory::SweepMissing), kept-aside
// journals set aside more than kMaxAgeSec before nNow, summary caches of the former format left in
// the state folder, and then what SweepCaches removes.
void SweepFiles(std::time_t nNow, int64_t nMaxCacheBytes = kMaxCacheBytes);
// In the cache folder: the summary caches whose file is gone from the path they name (or replaced
// there; a network path is not looked at), those unused for kMaxAgeSec, then the least recently
// used ones beyond nMaxCacheBytes in all (the most recent one stays, whatever its size), and the
// temporary files of cache writes that a crash left (a day old). A cache an open summary holds
// is left alone.
void SweepCaches(std::time_t nNow, int64_t nMaxCacheBytes = kMaxCacheBytes);
} // namespace StateSweep
