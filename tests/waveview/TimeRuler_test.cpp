// SPDX-License-Identifier: MIT
#include "waveview/TimeRuler.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
struct RulerCase
{
    const char* pszName;
    int64_t nStart;
    double dColumnsPerFrame;
    std::vector<std::string> labels; // the first labels, left to right
    // With 500 frames per column and a start at 61 s, the label for 62 s is 44100 frames further
    // on: 44100 / 500 = 88.2, so column 88.
    int nFirstX;                     // column of the first label
};

// 800 columns at 44100 frames/s, from the finest zoom to a three-hour file in the window.
const RulerCase kRulerCases[] = {
    {"ThreeColumnsPerFrame", 0, 3.0, {"0:00:00.000", "0:00:00.001", "0:00:00.002"}, 0},
    {"OneFramePerColumn", 0, 1.0, {"0:00:00.000", "0:00:00.005", "0:00:00.010"}, 0},
    {"FiveHundredFrames", 44100 * 61, 1.0 / 500, {"0:01:02", "0:01:04", "0:01:06"}, 88},
    {"MidSecondStart", 33075, 1.0 / 100, {"0:00:01.0", "0:00:01.5", "0:00:02.0"}, 110},
    {"WholeThreeHours", 0, 800.0 / (3.0 * 3600 * 44100), {"0:00:00", "0:30:00", "1:00:00"}, 0},
    {"LateInALongFile", int64_t(44100) * 7200, 1.0 / 20000, {"2:00:00", "2:01:00", "2:02:00"}, 0},
};

class RulerLabels : public testing::TestWithParam<RulerCase>
{
};

TEST_P(RulerLabels, LabelsSuitTheZoomAndSitAtTheirFrames)
{
    const RulerCase& c = GetParam();
    std::vector<TimeRuler::Tick> ticks = TimeRuler::Ticks(c.nStart, c.dColumnsPerFrame, 800, 44100);
    std::vector<std::string> labels;
    std::vector<int> xs;
    // Far enough to the left that the first label passes the spacing check.
    int nLastX = -1000;
    for (const TimeRuler::Tick& t : ticks) {
        ASSERT_GE(t.x, 0);
        ASSERT_LT(t.x, 800);
        if (!t.bMajor)
            continue;
        // At one column per frame, labels 5 ms apart are 220 columns apart, while 2 ms would give
        // only 88 and fail here.
        EXPECT_GE(t.x - nLastX, 90) << "labels too close";
        nLastX = t.x;
        labels.push_back(t.strText);
        xs.push_back(t.x);
    }
    // Must stop the test on failure: the resize below would otherwise pad the list with empty
    // strings, and xs[0] needs at least one label.
    ASSERT_GE(labels.size(), c.labels.size());
    labels.resize(c.labels.size());
    EXPECT_EQ(labels, c.labels);
    EXPECT_EQ(xs[0], c.nFirstX);
}

// The case names become part of the test names, so they may hold only letters and digits, without
// spaces.
INSTANTIATE_TEST_SUITE_P(Zooms, RulerLabels, testing::ValuesIn(kRulerCases),
                         [](const auto& p) { return std::string(p.param.pszName); });
} // namespace
