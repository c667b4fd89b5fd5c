// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Positions as the user types and reads them: whole frames ("88200"), samples as sox writes them
// ("88200s", which for a frame-interleaved file are frames too), seconds ("2.5") or a time since
// the start of the file, "h:m:s" or "m:s", each with an optional fraction of the seconds
// ("1:02:03.5").
namespace FramePosition {
// The largest frame a position names: far beyond any file, with room below int64's end for the
// sums and products the views make of frames.
constexpr int64_t kMaxFrame = (int64_t(1) << 62) - 1;

class Position
{
public:
    // False when the text is none of the forms (signs, spaces, empty fields, minutes or seconds
    // of 60 or more after a larger field, more than nine decimals).
    bool Parse(std::string_view strText);
    // Rounded to the nearest frame (halves up); saturates at INT64_MAX.
    int64_t Frames(uint32_t nRate) const;
    // A time, which needs the file's rate to become a frame.
    bool IsTime() const { return m_bTime; }
    const std::string& Text() const { return m_strText; }

private:
    std::string m_strText;
    bool m_bTime = false;
    int64_t m_nValue = 0; // frames, or the time in units of 10^-m_nDecimals seconds
    int m_nDecimals = 0;
};

// A Position with blanks around it, at nRate; false for anything else, for a time when the rate
// is 0 and for a result past kMaxFrame.
bool Parse(std::string_view strText, uint32_t nRate, int64_t& nFrame);
// What is wrong with a range typed as two positions, first the Left, then the Right field's.
enum class RangeFault
{
    None,
    LeftUnreadable,
    RightUnreadable,
    LeftPastEnd,  // Left at or after the last frame
    RightPastEnd, // Right after the end of the file
    Empty,        // Right not after Left
};
// Frames [nLeft, nRight) of a file of nFrames frames at nRate from the two texts.
RangeFault ParseRange(std::string_view strLeft, std::string_view strRight, uint32_t nRate,
                      int64_t nFrames, int64_t& nLeft, int64_t& nRight);

// "h:mm:ss.mmm" of a frame, the millisecond truncated.
std::string FormatTime(int64_t nFrame, uint32_t nRate);
} // namespace FramePosition
