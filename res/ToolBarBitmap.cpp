// SPDX-License-Identifier: MIT
#include "res/ToolBarBitmap.h"

namespace ToolBarBitmap {
// Each picture is one inner array of row pointers, top row first, so a pixel is read as
// kPictures[picture][y][x]. The compiler rejects a sixteenth row in a picture, but a left-out row
// becomes a null pointer, and the length of a row string isn't checked at all, so count the
// characters when editing. Both constants here get external linkage from the extern declarations
// in the included header; a namespace-scope const would otherwise be private to this source file.
const char* const kPictures[][kHeight] = {
    // new: a blank page with a folded corner
    {
        "..kkkkkkkk......",
        "..kwwwwwwkk.....",
        "..kwwwwwwkwk....",
        "..kwwwwwwkkkk...",
        "..kwwwwwwwwwk...",
        "..kwwwwwwwwwk...",
        "..kwwwwwwwwwk...",
        "..kwwwwwwwwwk...",
        "..kwwwwwwwwwk...",
        "..kwwwwwwwwwk...",
        "..kwwwwwwwwwk...",
        "..kwwwwwwwwwk...",
        "..kwwwwwwwwwk...",
        "..kkkkkkkkkkk...",
        "................",
    },
    // open: a yellow folder opening
    {
        "................",
        "...........kkk..",
        "..........k...kk",
        "..kkk.........k.",
        ".kyyyk.......kk.",
        "kyyyyykkkkkkkk..",
        "kyyyyyyyyyyyk...",
        "kyyyykkkkkkkkkk.",
        "kyyykdddddddddk.",
        "kyykdddddddddk..",
        "kyykddddddddk...",
        "kykddddddddk....",
        "kykdddddddk.....",
        "kkkkkkkkkk......",
        "................",
    },
    // copy: two overlapping pages
    {
        "kkkkkkk.........",
        "kwwwwwkk........",
        "kwkkkwkwk.......",
        "kwwwwwkkkk......",
        "kwkkkkkkkkkkk...",
        "kwwwwkwwwwwkwk..",
        "kwkkkkwkkkwkwwk.",
        "kwwwwkwwwwwkkkkk",
        "kkkkkkwkkkkkkkwk",
        ".....kwwwwwwwwwk",
        ".....kwkkkkkkkwk",
        ".....kwwwwwwwwwk",
        ".....kwkkkkkkkwk",
        ".....kwwwwwwwwwk",
        ".....kkkkkkkkkkk",
    },
    // paste: a clipboard with a page on it
    {
        "....kkkk........",
        ".kkkkyykkkk.....",
        "kdddkkkkdddk....",
        "kdkkkkkkkkdk....",
        "kdddddddddddk...",
        "kdddddkkkkkkkk..",
        "kdddddkwwwwwkwk.",
        "kdddddkwkkkwkwwk",
        "kdddddkwwwwwkkkk",
        "kdddddkwkkkkkkwk",
        "kdddddkwwwwwwwwk",
        "kdddddkwkkkkkkwk",
        ".kkkkkkwwwwwwwwk",
        "......kkkkkkkkkk",
        "................",
    },
    // copy to file: a waveform going into a floppy disk
    {
        "................",
        ".kkkkkkkkkkkkk..",
        ".kbbkwwwwwwkbbk.",
        ".kbbkwwwwwwkbbk.",
        ".kbbkwwwwwwkbbk.",
        ".kbbkkkkkkkkbbk.",
        ".kbbbbbbbbbbbbk.",
        ".kbbkkkkkkkkbbk.",
        ".kbkwwwwwwwwkbk.",
        ".kbkwwrwwwwwkbk.",
        ".kbkwrwrwwrwkbk.",
        ".kbkrwwwrrwrkbk.",
        ".kbkwwwwwwwwkbk.",
        ".kkkkkkkkkkkkkk.",
        "................",
    },
    // delete: a waveform crossed out in red
    {
        "................",
        "rr...........rr.",
        ".rr....b....rr..",
        "..rr..bb...rr...",
        "...rr.bb..rr....",
        "..b.rrb.brr.....",
        ".bb..rrbrr...b..",
        "bbbb.brrr...bb.b",
        ".....brrrb.b..b.",
        "....brrbrrbb....",
        "....rrb..rrb....",
        "...rr.....rr....",
        "..rr.......rr...",
        ".rr.........rr..",
        "rr...........rr.",
    },
    // version information: a speech bubble with a question mark
    {
        "................",
        "....kkkkkkk.....",
        "..kkwwwwwwwkk...",
        ".kwwwwbbbwwwwk..",
        "kwwwwbbwbbwwwwk.",
        "kwwwwwwwbbwwwwk.",
        "kwwwwwwbbwwwwwk.",
        "kwwwwwbbwwwwwwk.",
        "kwwwwwbbwwwwwwk.",
        ".kwwwwwwwwwwwk..",
        "..kkwwbbwwwkk...",
        "....kkkkkkk.....",
        "....kk..........",
        "...kk...........",
        "..k.............",
    },
};
// Worked out here because the header declares the array without its outer bound, so sizeof can't
// be applied to it elsewhere. The divisor is one whole picture (15 row pointers), not one row: the
// 7 pictures above give 7 * 15 pointers / 15 pointers = 7. Adding a picture updates the count by
// itself.
const size_t kPictureCount = sizeof kPictures / sizeof kPictures[0];

// Maps one character at a time, with no state. In the row "..kwwwwwwkk.....", columns 0 and 1 come
// out transparent, 2 black, 3 to 8 white, 9 and 10 black, and the rest transparent.
uint32_t PaletteColor(char c)
{
    // Alpha is either 0xFF or, with all colour bytes zero, 0x00, so the values read the same as
    // straight or premultiplied ARGB.
    switch (c) {
    case 'k':
        return 0xFF000000;
    case 'w':
        return 0xFFFFFFFF;
    case 'd':
        return 0xFF808080;
    case 'g':
        return 0xFFC0C0C0;
    case 'y':
        return 0xFFFFFF00;
    case 'b':
        return 0xFF000080;
    case 'r':
        return 0xFFFF0000;
    // Catches '.' and also every character without a case, including capitals such as 'K', so a
    // mistyped pixel turns into a hole instead of an error.
    default:
        return 0x00000000;
    }
}
} // namespace ToolBarBitmap
