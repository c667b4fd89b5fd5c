// SPDX-License-Identifier: MIT
#pragma once

#include "document/MovePlan.h"

#include <cstdint>

// What a paste of Q source frames over the target frames [nLeft, nRight) asks of the file. The
// converted frames take W frames from nLeft (the new selection); the tail moves from nRight to
// nLeft + W; converted block k lands at nLeft's byte plus k times the converted bytes of one
// whole block (a fixed spacing, whatever the block stored).
struct PasteRequest
{
    int64_t nLeft = 0, nRight = 0; // target frames replaced, 0 <= nLeft <= nRight <= frames
    int64_t nDataBytes = 0;        // the target's sample bytes (a part frame at the end included)
    int64_t nFrameBytes = 1;       // B of the target
    int64_t nSourceFrames = 0;     // Q, at least 1
    int64_t nBlockFrames = 1;      // source frames per conversion block
    // From the source's conversion into the target's format: the bytes of all Q frames (G), the
    // spacing of the blocks (the converted size of one whole block), and what the converting read
    // stores for a whole block and for the part block at the end (0 frames: nothing).
    int64_t nConvertedBytes = 0, nBlockSpacing = 0, nWholeStored = 0, nPartStored = 0;
};

struct PastePlan
{
    int64_t nW = 0;          // frames the pasted frames take
    int64_t nTailFrames = 0; // T: frames from nRight to the end
    // The tail's move in sample-data bytes (nothing moves when nMoveBytes is 0).
    int64_t nMoveFrom = 0, nMoveTo = 0, nMoveBytes = 0;
    int64_t nFillFrames = 0; // Q, converted in nFillBlocks whole blocks and a part one
    int64_t nFillBlocks = 0;
    int64_t nFillEnd = 0;      // bytes from nLeft's byte to the end of the last converted block
    int64_t nNewDataBytes = 0; // the sample bytes after the paste
    // The converted blocks write exactly the W frames, each joining the next: only then may the
    // head move instead of the tail, since the frames between blocks that store less than their
    // spacing, or after a last block that ends short, keep what the tail move leaves there.
    bool bFillsExactly = false;
    EditRequest request; // the byte ranges, as PlanEdit takes them
};

// Pure, as PlanEdit is.
PastePlan PlanPaste(const PasteRequest& request);
