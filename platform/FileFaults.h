// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>

// A file layer that fails on demand, for tests: when a hook is installed it is asked before every
// transfer, length query, length change, allocation and extent operation; a non-zero return is
// raised as that errno.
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
};
// A write hook's answer that makes the write stop half way (the first half of its bytes reach the
// file) and then fail with EIO: a torn write, as a crash in the middle of it leaves one.
inline constexpr int kTornWrite = -1;
// A write hook's answer that makes the write vanish without an error: what a power cut does to a
// write that was never flushed.
inline constexpr int kLostWrite = -2;
// A flush hook's answer that leaves the flush out: for tests that decide themselves what a power
// cut loses, and need not wait for the disk.
inline constexpr int kNoFlush = -3;
using Hook = std::function<int(Op op, int fd, int64_t nPos, int64_t nBytes)>;

void Install(Hook hook);
void Clear();
int Check(Op op, int fd, int64_t nPos, int64_t nBytes);
} // namespace FileFaults
