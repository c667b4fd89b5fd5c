// SPDX-License-Identifier: MIT
#include "platform/Crc32c.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <nmmintrin.h>
#define QORIN_CRC_SSE42 1
#endif

namespace {
constexpr uint32_t kPoly = 0x82F63B78; // the Castagnoli polynomial, reflected

// Slicing by eight: table k maps a byte to its remainder k bytes further on.
using Tables = std::array<std::array<uint32_t, 256>, 8>;
constexpr Tables MakeTables()
{
    Tables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = c & 1 ? (c >> 1) ^ kPoly : c >> 1;
        t[0][i] = c;
    }
    for (size_t k = 1; k < 8; ++k)
        for (uint32_t i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}
constexpr Tables kTables = MakeTables();

uint32_t Table(uint32_t c, const uint8_t* p, size_t n)
{
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        w ^= c; // the bytes are little-endian on every machine this builds for
        c = kTables[7][w & 0xFF] ^ kTables[6][(w >> 8) & 0xFF] ^ kTables[5][(w >> 16) & 0xFF]
            ^ kTables[4][(w >> 24) & 0xFF] ^ kTables[3][(w >> 32) & 0xFF]
            ^ kTables[2][(w >> 40) & 0xFF] ^ kTables[1][(w >> 48) & 0xFF] ^ kTables[0][w >> 56];
    }
    for (; n > 0; ++p, --n)
        c = (c >> 8) ^ kTables[0][(c ^ *p) & 0xFF];
    return c;
}

#ifdef QORIN_CRC_SSE42
__attribute__((target("sse4.2"))) uint32_t Instruction(uint32_t c, const uint8_t* p, size_t n)
{
    uint64_t c64 = c;
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        c64 = _mm_crc32_u64(c64, w);
    }
    c = static_cast<uint32_t>(c64);
    for (; n > 0; ++p, --n)
        c = _mm_crc32_u8(c, *p);
    return c;
}

const bool g_bInstruction = __builtin_cpu_supports("sse4.2");
#endif
} // namespace

namespace Crc32c {
uint32_t Extend(uint32_t nCrc, const void* p, size_t n)
{
#ifdef QORIN_CRC_SSE42
    if (g_bInstruction)
        return ~Instruction(~nCrc, static_cast<const uint8_t*>(p), n);
#endif
    return ~Table(~nCrc, static_cast<const uint8_t*>(p), n);
}

uint32_t ExtendPortable(uint32_t nCrc, const void* p, size_t n)
{
    return ~Table(~nCrc, static_cast<const uint8_t*>(p), n);
}
} // namespace Crc32c
