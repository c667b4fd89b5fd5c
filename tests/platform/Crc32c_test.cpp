// SPDX-License-Identifier: MIT
#include "platform/Crc32c.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {
// Known answers (RFC 3720, B.4) and the standard check value.
TEST(Crc32cTest, KnownAnswers)
{
    struct Case
    {
        std::vector<uint8_t> bytes;
        uint32_t nCrc;
    };
    std::vector<uint8_t> ascending(32), descending(32);
    for (int i = 0; i < 32; ++i) {
        ascending[size_t(i)] = uint8_t(i);
        descending[size_t(i)] = uint8_t(31 - i);
    }
    const std::string check = "123456789";
    const Case kCases[] = {
        {{}, 0},
        {std::vector<uint8_t>(check.begin(), check.end()), 0xE3069283},
        {std::vector<uint8_t>(32, 0), 0x8A9136AA},
        {std::vector<uint8_t>(32, 0xFF), 0x62A8AB43},
        {ascending, 0x46DD794E},
        {descending, 0x113FDB5C},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(Crc32c::Of(c.bytes.data(), c.bytes.size()), c.nCrc) << c.bytes.size();
        EXPECT_EQ(Crc32c::ExtendPortable(0, c.bytes.data(), c.bytes.size()), c.nCrc);
    }
}

// Any split of the bytes gives the same checksum, at any alignment, on either path.
TEST(Crc32cTest, ExtendingInPiecesAtAnyAlignmentIsTheSame)
{
    std::vector<uint8_t> bytes(300);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 37 + 11);
    for (size_t nFrom = 0; nFrom < 9; ++nFrom) {
        const size_t n = bytes.size() - nFrom;
        const uint32_t nWhole = Crc32c::ExtendPortable(0, bytes.data() + nFrom, n);
        EXPECT_EQ(Crc32c::Of(bytes.data() + nFrom, n), nWhole) << nFrom;
        for (size_t nCut : {size_t(1), size_t(7), size_t(8), size_t(13), n - 1}) {
            uint32_t c = Crc32c::Extend(0, bytes.data() + nFrom, nCut);
            EXPECT_EQ(Crc32c::Extend(c, bytes.data() + nFrom + nCut, n - nCut), nWhole)
                << nFrom << " " << nCut;
        }
    }
}
} // namespace
