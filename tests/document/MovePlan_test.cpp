// SPDX-License-Identifier: MIT
#include "document/MovePlan.h"

#include <gtest/gtest.h>

namespace {
// Checks the planner that decides, for an edit replacing a byte range of the sample data, whether
// the bytes before it (head) or after it (tail) move, and by how much. A head move changes the
// padding in front of the data and leaves the tail in place; a tail move changes where the data
// ends. Each row gives a layout, a request and options, and the test compares the resulting plan
// field by field. Only numbers are involved: no file is opened.
constexpr int64_t kBlock = 4096;
constexpr int64_t kData = 1000000;

// Layouts as the store reports them: data offset, padding start (where a data chunk header with
// no padding would lie), a file with no chunks after the data.
EditLayout Own(int64_t nPadding = 0)
{
    // Padding pushes the data offset and the file end back, while the padding start stays at 50, 8
    // bytes (one chunk header) before the unpadded data at 58.
    return {58 + nPadding, kData, 50, 58 + nPadding + kData, kBlock};
}
EditLayout Common44()
{
    return {44, kData, 36, 44 + kData, kBlock};
}

// The request is the start and end of the replaced range, then the length put in its place, in
// bytes from the start of the data. The options, by position, allow inserting blocks, force the
// tail move and allow collapsing; an empty pair of braces leaves the defaults, under which blocks
// are inserted and collapsed.
struct PlanCase
{
    const char* name;
    EditLayout layout;
    EditRequest request;
    EditOptions options;
    MovePlan expect;
};

// Extents change in whole 4096-byte blocks, and the residue is the data between its start and the
// next block edge. Trimming 40000 bytes puts the start at 58 + 40000 = 40058; the edge is 40960,
// so 902 bytes move down and 4096 to 40960 (36864 bytes) collapses. Inserting works alike: data at
// 58 has 4038 bytes before the edge at 4096, and growing by 10000 takes three blocks, leaving
// 12288 - 10000 = 2288 of padding.
const PlanCase kCases[] = {
    // side, shift, moved, inserted, residue, padding, collapse, punch
    {"trim the start: nothing moves, whole blocks leave",
     Own(),
     {0, 40000, 0},
     {},
     {EditSide::Head, 40000, 902, 0, 902, 40000, 36864, 32768}},
    {"punching instead of collapse",
     Own(),
     {0, 40000, 0},
     {true, false, false},
     {EditSide::Head, 40000, 0, 0, 0, 40000, 0, 32768}},
    {"44-byte layout: the padding takes the old data header's place",
     Common44(),
     {0, 8192, 0},
     {},
     {EditSide::Head, 8192, 4052, 0, 4052, 8192, 8192, 4096}},
    {"delete near the start moves the head",
     Own(),
     {300000, 340000, 0},
     {},
     {EditSide::Head, 40000, 300902, 0, 902, 40000, 36864, 32768}},
    {"delete near the end moves the tail",
     Own(),
     {900000, 900400, 0},
     {},
     {EditSide::Tail, -400, 99600, 0, 0, 0, 0, 0}},
    {"delete at the end moves nothing",
     Own(),
     {999900, kData, 0},
     {},
     {EditSide::Tail, -100, 0, 0, 0, 0, 0, 0}},
    {"the very middle keeps the tail move",
     Own(),
     {400000, 600000, 0},
     {},
     {EditSide::Tail, -200000, 400000, 0, 0, 0, 0, 0}},
    {"a shift too short for a chunk header inserts a block, the residue moves",
     Own(),
     {100, 104, 0},
     {},
     {EditSide::Head, 4, 100 + 4038, 4096, 4038, 4100, 0, 0}},
    {"a shift too short for a chunk header without insert moves the tail",
     Own(),
     {100, 104, 0},
     {false, false},
     {EditSide::Tail, -4, kData - 104, 0, 0, 0, 0, 0}},
    {"an odd shift moves the tail",
     Own(),
     {10, 13, 0},
     {},
     {EditSide::Tail, -3, kData - 13, 0, 0, 0, 0, 0}},
    {"an odd shift moves the tail whatever the padding",
     Own(4008),
     {100, 101, 0},
     {},
     {EditSide::Tail, -1, kData - 101, 0, 0, 4008, 0, 0}},
    {"an existing padding takes a short shift",
     Own(4008),
     {100, 104, 0},
     {},
     {EditSide::Head, 4, 100, 0, 0, 4012, 0, 0}},
    {"an existing padding takes a short growth",
     Own(4008),
     {100, 100, 2},
     {},
     {EditSide::Head, -2, 100, 0, 0, 4006, 0, 0}},
    {"forced: the classic tail move",
     Own(),
     {0, 40000, 0},
     {true, true},
     {EditSide::Tail, -40000, kData - 40000, 0, 0, 0, 0, 0}},
    {"paste of the same length moves nothing",
     Own(),
     {1000, 2000, 1000},
     {},
     {EditSide::None, 0, 0, 0, 0, 0, 0, 0}},
    {"shrinking paste near the start",
     Own(),
     {1000, 5000, 1000},
     {},
     {EditSide::Head, 3000, 1000, 0, 0, 3000, 0, 0}},
    {"shrinking paste near the end",
     Own(),
     {990000, 995000, 1000},
     {},
     {EditSide::Tail, -4000, 5000, 0, 0, 0, 0, 0}},
    {"growing paste into an existing padding",
     Own(40000),
     {1000, 1000, 8000},
     {},
     {EditSide::Head, -8000, 1710, 0, 710, 32000, 28672, 24576}},
    {"growing paste near the start inserts blocks, the residue moves",
     Own(),
     {4000, 4000, 10000},
     {},
     {EditSide::Head, -10000, 4000 + 4038, 12288, 4038, 2288, 0, 0}},
    {"growing paste that would leave 4 bytes of padding inserts a block",
     Own(4008),
     {0, 0, 4004},
     {},
     {EditSide::Head, -4004, 30, 4096, 30, 4100, 0, 0}},
    {"growing paste near the start without insert moves the tail",
     Own(),
     {4000, 4000, 10000},
     {false, false},
     {EditSide::Tail, 10000, kData - 4000, 0, 0, 0, 0, 0}},
    {"growing paste near the end moves the tail",
     Own(),
     {990000, 990000, 10000},
     {},
     {EditSide::Tail, 10000, 10000, 0, 0, 0, 0, 0}},
    {"growing paste at the end moves nothing",
     Own(),
     {kData, kData, 10000},
     {},
     {EditSide::Tail, 10000, 0, 0, 0, 0, 0, 0}},
};

struct PlanTest : ::testing::TestWithParam<PlanCase>
{
};
} // namespace

TEST_P(PlanTest, MovesTheShorterSideWithTheExtentsThatFit)
{
    const PlanCase& c = GetParam();
    SCOPED_TRACE(c.name);
    MovePlan p = PlanEdit(c.layout, c.request, c.options);
    const MovePlan& e = c.expect;
    // EXPECT rather than ASSERT, so a failing row shows all the fields that differ, under the case
    // name traced above.
    EXPECT_EQ(p.side, e.side);
    EXPECT_EQ(p.nShift, e.nShift);
    EXPECT_EQ(p.nMoveBytes, e.nMoveBytes);
    EXPECT_EQ(p.nInsertBytes, e.nInsertBytes);
    EXPECT_EQ(p.nResidueBytes, e.nResidueBytes);
    EXPECT_EQ(p.nPadding, e.nPadding);
    EXPECT_EQ(p.nCollapseBytes, e.nCollapseBytes);
    EXPECT_EQ(p.nPunchBytes, e.nPunchBytes);
}

INSTANTIATE_TEST_SUITE_P(Edits, PlanTest, ::testing::ValuesIn(kCases));
