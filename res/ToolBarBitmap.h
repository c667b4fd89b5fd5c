// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

// Bitmap 128: the tool bar's button pictures, 16 x 15 pixels each, in the order of the buttons of
// tool bar 128. Each picture is 15 rows of 16 characters; PaletteColor gives each character's
// colour (0xAARRGGBB; '.' is transparent).
namespace ToolBarBitmap {
inline constexpr int kWidth = 16;
inline constexpr int kHeight = 15;
extern const char* const kPictures[][kHeight];
extern const size_t kPictureCount;
uint32_t PaletteColor(char c);
} // namespace ToolBarBitmap
