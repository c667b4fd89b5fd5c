// SPDX-License-Identifier: MIT
#include "platform/PaintThrottle.h"

#include <gtest/gtest.h>

TEST(PaintThrottleTest, StepsWaitTheirIntervalPhaseTextsPaintAtOnce)
{
    PaintThrottle t;
    EXPECT_TRUE(t.Due(1000, false)); // the first update always shows
    EXPECT_FALSE(t.Due(1001, false));
    EXPECT_FALSE(t.Due(1029, false));
    EXPECT_TRUE(t.Due(1010, true)); // a start or completion text does not wait
    EXPECT_FALSE(t.Due(1039, false));
    EXPECT_TRUE(t.Due(1040, false));
}

TEST(PaintThrottleTest, AFrameLongIntervalSaysHowLongTheNextPaintWaits)
{
    PaintThrottle t(16);
    EXPECT_EQ(t.MsUntilDue(500), 0); // nothing painted yet
    EXPECT_TRUE(t.Due(500, false));
    EXPECT_EQ(t.MsUntilDue(500), 16);
    EXPECT_EQ(t.MsUntilDue(511), 5);
    EXPECT_FALSE(t.Due(515, false));
    EXPECT_EQ(t.MsUntilDue(516), 0);
    EXPECT_TRUE(t.Due(530, false));
    EXPECT_EQ(t.MsUntilDue(540), 6); // counted from the last paint, not from when it was due
}

TEST(PaintThrottleTest, OnlyAMegabyteCountAboveZeroIsAStep)
{
    struct Case
    {
        const char* pszText;
        bool bStep;
    } cases[] = {
        {"選択範囲を削除中...3MB", true},
        {"選択範囲を削除中...120MB", true},
        {"選択範囲にコピー中...0.5MB", true},
        {"選択範囲にコピー中...10.0MB", true},
        {"選択範囲にコピー中...0MB", false},
        {"移動中...0MB", false},
        {"選択範囲にコピー中...0.0MB", false},
        {"選択範囲を削除中...", false},
        {"選択範囲を削除中... 完了", false},
        {"MB", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PaintThrottle::IsProgressStep(c.pszText), c.bStep) << c.pszText;
}
