// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>

// A file layer that fails on demand, for tests: when a hook is installed it is asked before every
// transfer, length query, length change, allocation and extent operation; a non-zero return is
// raised as that errno. A second hook changes the device numbers that stat reports.
namespace FileFaults {
enum class Op
{
    Read,
    Write,
    SetLength,
    Allocate,
    Length,    // the length query (nPos and nBytes 0)
    Collapse,  // removing whole blocks (nPos, nBytes: the range)
    Insert,    // inserting whole blocks
    Punch,     // deallocating whole blocks, the length kept
    CopyRange, // the kernel's copy between files (nPos: destination offset)
    Sync,      // the flush of a file's data to the disk (nPos and nBytes 0)
    Synced,    // that flush has ended: a notice for tests that follow what is on the disk; the
               // answer is not used
    StateSync, // the flush of a state file, or of its folder after an entry changed in it (fd:
               // that file or folder)
};
// A write hook's answer that makes the write stop half way (the first half of its bytes reach the
// file) and then fail with EIO: a torn write, as a crash in the middle of it leaves one.
inline constexpr int kTornWrite = -1;
// A write hook's answer that makes the write vanish without an error: what a power cut does to a
// write that was never flushed.
inline constexpr int kLostWrite = -2;
// A length change's answer that makes it return without an error and without changing the
// length: what a shrinking ftruncate does on some file systems (vfat through FUSE).
inline constexpr int kIgnored = -3;
// A flush hook's answer (Sync, StateSync) that leaves the flush out: for tests that decide
// themselves what a power cut loses, and need not wait for the disk.
inline constexpr int kNoFlush = -4;
using Hook = std::function<int(Op op, int fd, int64_t nPos, int64_t nBytes)>;

void Install(Hook hook);
// Clears both hooks.
void Clear();
int Check(Op op, int fd, int64_t nPos, int64_t nBytes);

// The device number of every identity FileIdentity reads, as the hook maps it: a disk that comes
// back under another device number (a loop image attached elsewhere, a card plugged in again).
using DeviceHook = std::function<uint64_t(uint64_t nDev)>;
void InstallDevice(DeviceHook hook);
uint64_t Device(uint64_t nDev);
} // namespace FileFaults
