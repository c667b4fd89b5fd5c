// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// The 5 x 5 bitmaps of the waveform view, rows from the top, pixels 0xFFRRGGBB.
namespace Bitmaps {
inline constexpr int kSize = 5;
inline constexpr int kLeftHandle = 130;        // Left marker, not active
inline constexpr int kRightHandle = 131;       // Right marker, not active
inline constexpr int kLeftHandleActive = 132;  // Left marker, active
inline constexpr int kRightHandleActive = 133; // Right marker, active
inline constexpr int kPlayCursor = 134;

// The 25 pixels of bitmap nID, or nullptr for a number that is not one of the above.
const uint32_t* Load(int nID);
} // namespace Bitmaps
