// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

// CRC-32C (Castagnoli), as iSCSI, ext4 and btrfs use it: the checksum of the journal's records
// and of the bytes they keep. It finds every error burst of up to 32 bits and all but one in 2^32
// of the rest. SSE 4.2's crc32 instruction where the processor has it, else a table.
namespace Crc32c {
// The checksum of n bytes at p, going on from nCrc (the checksum of the bytes before them; 0 to
// begin).
uint32_t Extend(uint32_t nCrc, const void* p, size_t n);
inline uint32_t Of(const void* p, size_t n)
{
    return Extend(0, p, n);
}
// The table's result, whatever the processor (for tests of the instruction's path).
uint32_t ExtendPortable(uint32_t nCrc, const void* p, size_t n);
} // namespace Crc32c
