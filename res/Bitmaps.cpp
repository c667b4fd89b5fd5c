// SPDX-License-Identifier: MIT
#include "res/Bitmaps.h"

#include <array>

namespace {
using Pixels = std::array<uint32_t, 25>;

constexpr uint32_t Px(int r, int g, int b)
{
    return 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
}

// 'A' marks the arrow, '.' the field.
constexpr const char* kRightArrow = "..A.."
                                    "...A."
                                    "AAAAA"
                                    "...A."
                                    "..A..";
constexpr const char* kLeftArrow = "..A.."
                                   ".A..."
                                   "AAAAA"
                                   ".A..."
                                   "..A..";

constexpr Pixels Make(const char* pszShape, uint32_t crField, uint32_t crArrow)
{
    Pixels px{};
    for (int i = 0; i < 25; ++i)
        px[i] = pszShape[i] == 'A' ? crArrow : crField;
    return px;
}

constexpr Pixels k130 = Make(kRightArrow, Px(0, 255, 0), Px(0, 0, 0));
constexpr Pixels k131 = Make(kLeftArrow, Px(255, 255, 0), Px(0, 0, 0));
constexpr Pixels k132 = Make(kRightArrow, Px(255, 0, 0), Px(0, 255, 0));
constexpr Pixels k133 = Make(kLeftArrow, Px(255, 0, 0), Px(255, 255, 0));
constexpr Pixels k134 = Make(kRightArrow, Px(0, 0, 255), Px(0, 255, 255));
} // namespace

const uint32_t* Bitmaps::Load(int nID)
{
    switch (nID) {
    case kLeftHandle:
        return k130.data();
    case kRightHandle:
        return k131.data();
    case kLeftHandleActive:
        return k132.data();
    case kRightHandleActive:
        return k133.data();
    case kPlayCursor:
        return k134.data();
    default:
        return nullptr;
    }
}
