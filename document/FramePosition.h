// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Positions as the user types and reads them: whole frames ("88200") or a time since the start
// of the file, "h:m:s", "m:s" or "s", each with an optional fraction of the seconds ("1:02:03.5").
namespace FramePosition {
// False for anything else (signs, empty fields, minutes or seconds of 60 or more after a larger
// field, a result past 2^31 frames).
bool Parse(std::string_view strText, uint32_t nRate, int64_t& nFrame);
// "h:mm:ss.mmm" of a frame, the millisecond truncated.
std::string FormatTime(int64_t nFrame, uint32_t nRate);
} // namespace FramePosition
