// SPDX-License-Identifier: MIT
#include "document/PastePlan.h"

#include <gtest/gtest.h>

namespace {
struct PasteCase
{
    const char* name;
    PasteRequest request;
    PastePlan expect; // without its request, which is checked apart
};

// The 48000 Hz source of a 44100 Hz 16-bit mono target converts a whole block of 104,857 frames
// to 96,332 frames in the 96,337 its place holds; 22050 Hz from 44100 Hz to 52,428 of 52,428.
constexpr int64_t kBlock = 104857;
const PasteCase kCases[] = {
    // left, right, data bytes, B, Q, block frames, G, block spacing, whole stored, part stored
    // W, T, move from, to, bytes, fill frames, whole blocks, fill end, new data, fills exactly
    {"insert of the same format: the tail moves up",
     {100, 100, 4000, 4, 250, 100, 1000, 400, 400, 200},
     {250, 900, 400, 1400, 3600, 250, 2, 1000, 5000, true, {}}},
    {"shrinking paste: the tail moves down",
     {100, 600, 4000, 4, 250, 100, 1000, 400, 400, 200},
     {250, 400, 2400, 1400, 1600, 250, 2, 1000, 3000, true, {}}},
    {"paste of the selection's length moves nothing",
     {100, 350, 4000, 4, 250, 100, 1000, 400, 400, 200},
     {250, 650, 0, 0, 0, 250, 2, 1000, 4000, true, {}}},
    {"growing paste at the end: no tail, the fill makes the length",
     {1000, 1000, 4000, 4, 250, 100, 1000, 400, 400, 200},
     {250, 0, 0, 0, 0, 250, 2, 1000, 5000, true, {}}},
    {"a part frame at the end stays through a shrink",
     {100, 600, 4001, 4, 250, 100, 1000, 400, 400, 200},
     {250, 400, 2400, 1400, 1600, 250, 2, 1000, 3001, true, {}}},
    {"a part frame at the end goes where the tail moves up",
     {100, 100, 4003, 4, 250, 100, 1000, 400, 400, 200},
     {250, 900, 400, 1400, 3600, 250, 2, 1000, 5000, true, {}}},
    {"whole blocks that store less than their spacing leave gaps: the tail must move",
     {100, 100, 600000, 2, 209764, kBlock, 385440, 192674, 192664, 90},
     {192720, 299900, 200, 385640, 599800, 209764, 2, 385438, 985440, false, {}}},
    {"blocks that join but end a frame short: the tail must move",
     {10, 10, 300000, 1, 2 * kBlock + 1, kBlock, 104857, 52428, 52428, 0},
     {104857, 299990, 10, 104867, 299990, 2 * kBlock + 1, 2, 104856, 404857, false, {}}},
    {"one whole block that stores less than W: the tail must move",
     {0, 0, 600000, 2, kBlock, kBlock, 192674, 192674, 192664, 0},
     {96337, 300000, 0, 192674, 600000, kBlock, 1, 192664, 792674, false, {}}},
    {"one part block stores exactly W",
     {100, 100, 600000, 2, 50, kBlock, 90, 192674, 192664, 90},
     {45, 299900, 200, 290, 599800, 50, 0, 90, 600090, true, {}}},
    {"sizes past 4 GiB stay exact",
     {1000, 1000, int64_t(6) << 30, 4, 1000000, kBlock, 4000000, 4 * kBlock, 4 * kBlock, 225148},
     {1000000,
      (int64_t(6) << 30) / 4 - 1000,
      4000,
      4004000,
      (int64_t(6) << 30) - 4000,
      1000000,
      9,
      4000000,
      (int64_t(6) << 30) + 4000000,
      true,
      {}}},
};

struct PastePlanTest : ::testing::TestWithParam<PasteCase>
{
};
} // namespace

TEST_P(PastePlanTest, PlacesTheTailTheBlocksAndTheNewLength)
{
    const PasteCase& c = GetParam();
    SCOPED_TRACE(c.name);
    const PastePlan p = PlanPaste(c.request);
    const PastePlan& e = c.expect;
    EXPECT_EQ(p.nW, e.nW);
    EXPECT_EQ(p.nTailFrames, e.nTailFrames);
    EXPECT_EQ(p.nMoveFrom, e.nMoveFrom);
    EXPECT_EQ(p.nMoveTo, e.nMoveTo);
    EXPECT_EQ(p.nMoveBytes, e.nMoveBytes);
    EXPECT_EQ(p.nFillFrames, e.nFillFrames);
    EXPECT_EQ(p.nFillBlocks, e.nFillBlocks);
    EXPECT_EQ(p.nFillEnd, e.nFillEnd);
    EXPECT_EQ(p.nNewDataBytes, e.nNewDataBytes);
    EXPECT_EQ(p.bFillsExactly, e.bFillsExactly);
    const int64_t B = c.request.nFrameBytes;
    EXPECT_EQ(p.request.nLeft, c.request.nLeft * B);
    EXPECT_EQ(p.request.nRight, c.request.nRight * B);
    EXPECT_EQ(p.request.nNewBytes, e.nW * B);
}

INSTANTIATE_TEST_SUITE_P(Pastes, PastePlanTest, ::testing::ValuesIn(kCases));
