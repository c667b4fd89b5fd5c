// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The PNG file's bytes for 32-bit pixels (as WritePng writes them); empty when they cannot be
// packed.
std::vector<uint8_t> EncodePng(const uint32_t* pPixels, int nWidth, int nHeight, int nStride);

// Writes 32-bit pixels (0xAARRGGBB in native order, as SurfaceDC and QImage::Format_RGB32 keep
// them) as an 8-bit RGB PNG. nStride is the bytes from one row to the next. Returns false when
// the file cannot be written.
bool WritePng(const std::string& strPath, const uint32_t* pPixels, int nWidth, int nHeight,
              int nStride);
