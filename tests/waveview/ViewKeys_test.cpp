// SPDX-License-Identifier: MIT
#include "tests/waveview/ViewFixture.h"

#include <gtest/gtest.h>

using namespace view_fixture;
using testing_support::TempDir;

namespace {
// 1000000 frames of 16-bit stereo in a window that shows 1000 frames: q = 999, u = 1000.
struct ShiftRig : ViewRig<>
{
    ShiftRig() : ViewRig<>(1000, 200)
    {
        WriteSparseWave(dir.File("a.wav"), 2, 16, 4000000);
        Open(dir.File("a.wav"));
    }
    // Runs the key as the widget's timer would until it stops; returns the steps taken.
    int Run(int nKey, int nReleaseShiftAfter = -1)
    {
        int nSteps = 0;
        bool bMore = view.OnKeyDown(nKey, 1);
        while (bMore) {
            if (++nSteps == nReleaseShiftAfter)
                host.held.erase(ViewKey::Shift);
            bMore = view.KeyStep();
        }
        return nSteps;
    }
    TempDir dir;
};

TEST(ViewKeys, ShiftEndStepsAThousandthOfTheFileAndStopsShortOfTheEnd)
{
    ShiftRig rig;
    rig.host.held = {ViewKey::Shift, ViewKey::End};
    int nReadouts = rig.panel.nReadouts;
    rig.Run(ViewKey::End);
    EXPECT_EQ(rig.doc.m_nDisplayStart, 998000); // the last multiple of 1000 below F - V - 1
    EXPECT_GT(rig.panel.nReadouts, nReadouts);

    rig.host.held = {ViewKey::Shift, ViewKey::Home};
    rig.Run(ViewKey::Home);
    EXPECT_EQ(rig.doc.m_nDisplayStart, 0);

    rig.doc.m_nDisplayStart = 500;
    rig.Run(ViewKey::Home);
    EXPECT_EQ(rig.doc.m_nDisplayStart, 500); // less than one step from the start
}

TEST(ViewKeys, ReleasingShiftStopsTheStepwiseScrollWhereItIs)
{
    ShiftRig rig;
    rig.host.held = {ViewKey::Shift};
    rig.Run(ViewKey::End, 10);
    EXPECT_EQ(rig.doc.m_nDisplayStart, 10000); // the first step and nine more
}

TEST(ViewKeys, PlainHomeAndEndJumpAndSkipThePanelRefresh)
{
    ShiftRig rig;
    int nReadouts = rig.panel.nReadouts;
    EXPECT_FALSE(rig.view.OnKeyDown(ViewKey::End, 1));
    EXPECT_EQ(rig.doc.m_nDisplayStart, 998999);
    EXPECT_FALSE(rig.view.OnKeyDown(ViewKey::Home, 1));
    EXPECT_EQ(rig.doc.m_nDisplayStart, 0);
    // Only the drawing passes refreshed the panel, once each.
    EXPECT_EQ(rig.panel.nReadouts, nReadouts + 2);
}

TEST(ViewKeys, IgnoredForRepeatsAndForFilesShorterThanTheWindow)
{
    ShiftRig rig;
    rig.host.held = {ViewKey::Right};
    EXPECT_FALSE(rig.view.OnKeyDown(ViewKey::Right, 2));
    EXPECT_EQ(rig.doc.m_nDisplayStart, 0);

    TempDir dir;
    WriteSparseWave(dir.File("short.wav"), 1, 16, 1000); // 500 frames in 800 columns
    ViewRig<> small(800, 200);
    small.Open(dir.File("short.wav"));
    small.host.held = {ViewKey::End};
    int nReadouts = small.panel.nReadouts;
    for (int nKey : {int(ViewKey::Right), int(ViewKey::End), int(ViewKey::PageDown), int('A')})
        EXPECT_FALSE(small.view.OnKeyDown(nKey, 1));
    EXPECT_EQ(small.doc.m_nDisplayStart, 0);
    EXPECT_EQ(small.panel.nReadouts, nReadouts); // not even the panel's refresh
}

TEST(ViewKeys, EndOnAFileAsLongAsTheWindowStaysAtZero)
{
    TempDir dir;
    WriteSparseWave(dir.File("fits.wav"), 1, 16, 1600);
    ViewRig<> rig(800, 200);
    rig.Open(dir.File("fits.wav"));
    rig.view.OnKeyDown(ViewKey::End, 1);
    EXPECT_EQ(rig.doc.m_nDisplayStart, 0);
}
} // namespace
