// SPDX-License-Identifier: MIT
#include "document/PastePlan.h"

#include <algorithm>

PastePlan PlanPaste(const PasteRequest& r)
{
    PastePlan p;
    const int64_t B = r.nFrameBytes;
    const int64_t L = r.nLeft, R = r.nRight, Q = r.nSourceFrames;
    p.nW = r.nConvertedBytes / B;
    const int64_t W = p.nW;
    p.nTailFrames = r.nDataBytes / B - R;
    const int64_t T = p.nTailFrames;
    if (L + W != R && T > 0) {
        p.nMoveFrom = R * B;
        p.nMoveTo = (L + W) * B;
        p.nMoveBytes = T * B;
    }
    p.nFillFrames = Q;
    p.nFillBlocks = Q / r.nBlockFrames;
    const int64_t N = p.nFillBlocks, nRest = Q % r.nBlockFrames;
    p.nFillEnd = nRest > 0 ? N * r.nBlockSpacing + r.nPartStored
                           : (N - 1) * r.nBlockSpacing + r.nWholeStored;
    // The data ends where the moved tail ends (a growing paste with no tail keeps the length), or
    // where the last converted block ends when that lies further.
    p.nNewDataBytes = r.nDataBytes + (W - (R - L)) * B;
    if (L + W > R)
        p.nNewDataBytes = T > 0 ? (L + W + T) * B : r.nDataBytes;
    p.nNewDataBytes = std::max(p.nNewDataBytes, L * B + p.nFillEnd);
    const bool bJoined = N + (nRest > 0 ? 1 : 0) <= 1 || r.nWholeStored == r.nBlockSpacing;
    p.bFillsExactly = bJoined && p.nFillEnd == W * B;
    p.request = {L * B, R * B, W * B};
    return p;
}
