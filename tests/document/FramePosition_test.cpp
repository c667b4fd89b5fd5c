// SPDX-License-Identifier: MIT
#include "document/FramePosition.h"

#include <gtest/gtest.h>

namespace {
struct ParseCase
{
    const char* pszText;
    bool bOk;
    int64_t nFrame; // at 44100 frames/s
};

const ParseCase kParseCases[] = {
    {"88200", true, 88200},
    {"  0 ", true, 0},
    {"2147483647", true, 2147483647},
    {"2147483648", true, 2147483648},
    {"4611686018427387903", true, 4611686018427387903}, // 2^62 - 1
    {"4611686018427387904", false, 0},
    {"2.5", true, 110250},
    {"1:02:03.5", true, int64_t(3723.5 * 44100)},
    {"0:00:01.001", true, 44144}, // 44144.1 frames, rounded
    {"61:00", true, 61 * 60 * 44100},
    {"1:60", false, 0},
    {"1:2:3:4", false, 0},
    {"", false, 0},
    {"-3", false, 0},
    {"1:", false, 0},
    {"1.2.3", false, 0},
    {"14:00:00", true, int64_t(14) * 3600 * 44100}, // past 2^31 frames
    {"99999999999:00:00", false, 0},                // past 2^62 frames
    {"abc", false, 0},
    {"88200s", true, 88200},
    {"2.", true, 88200},
    {"0.000011338", true, 1}, // 0.50000... frames, halves up
    {"0.000011337", true, 0},
    {"0.0000113378", false, 0}, // ten decimals
    {"s", false, 0},
    {"1:02s", false, 0},
};

class ParsePosition : public testing::TestWithParam<ParseCase>
{
};

TEST_P(ParsePosition, FramesOrTimesAndNothingElse)
{
    const ParseCase& c = GetParam();
    int64_t nFrame = -1;
    EXPECT_EQ(FramePosition::Parse(c.pszText, 44100, nFrame), c.bOk) << c.pszText;
    if (c.bOk) {
        EXPECT_EQ(nFrame, c.nFrame) << c.pszText;
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, ParsePosition, testing::ValuesIn(kParseCases));

TEST(ParsePositionWithoutRate, FramesStillParseButTimesNeedTheRate)
{
    int64_t nFrame = -1;
    EXPECT_TRUE(FramePosition::Parse("100", 0, nFrame));
    EXPECT_EQ(nFrame, 100);
    EXPECT_FALSE(FramePosition::Parse("0:01", 0, nFrame));
    EXPECT_FALSE(FramePosition::Parse("0.0", 0, nFrame));
}

TEST(FormatPosition, TimeTextParsesBackToTheFrameWithinAMillisecond)
{
    for (int64_t nFrame : {int64_t(0), int64_t(44099), int64_t(3723) * 44100 + 22050}) {
        std::string s = FramePosition::FormatTime(nFrame, 44100);
        int64_t nBack = -1;
        ASSERT_TRUE(FramePosition::Parse(s, 44100, nBack)) << s;
        EXPECT_LE(std::abs(nBack - nFrame), 44) << s;
    }
    EXPECT_EQ(FramePosition::FormatTime(int64_t(3723) * 44100 + 22050, 44100), "1:02:03.500");
}
} // namespace
