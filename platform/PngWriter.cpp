// SPDX-License-Identifier: MIT
#include "platform/PngWriter.h"

#include <cstdio>
#include <memory>
#include <vector>
#include <zlib.h>

namespace {
void Put32(std::vector<uint8_t>& v, uint32_t x)
{
    v.push_back(static_cast<uint8_t>(x >> 24));
    v.push_back(static_cast<uint8_t>(x >> 16));
    v.push_back(static_cast<uint8_t>(x >> 8));
    v.push_back(static_cast<uint8_t>(x));
}

void Chunk(std::vector<uint8_t>& out, const char* pszType, const std::vector<uint8_t>& body)
{
    Put32(out, static_cast<uint32_t>(body.size()));
    size_t nStart = out.size();
    out.insert(out.end(), pszType, pszType + 4);
    out.insert(out.end(), body.begin(), body.end());
    uLong crc = crc32(0L, out.data() + nStart, static_cast<uInt>(out.size() - nStart));
    Put32(out, static_cast<uint32_t>(crc));
}
} // namespace

std::vector<uint8_t> EncodePng(const uint32_t* pPixels, int nWidth, int nHeight, int nStride)
{
    if (nWidth <= 0 || nHeight <= 0)
        return {};
    // Each row: filter byte 0, then R G B.
    size_t nRow = 1 + static_cast<size_t>(nWidth) * 3;
    std::vector<uint8_t> raw(nRow * nHeight);
    for (int y = 0; y < nHeight; ++y) {
        const uint32_t* pSrc = reinterpret_cast<const uint32_t*>(
            reinterpret_cast<const uint8_t*>(pPixels) + static_cast<size_t>(y) * nStride);
        uint8_t* pDst = raw.data() + nRow * y;
        *pDst++ = 0;
        for (int x = 0; x < nWidth; ++x) {
            uint32_t p = pSrc[x];
            *pDst++ = static_cast<uint8_t>(p >> 16);
            *pDst++ = static_cast<uint8_t>(p >> 8);
            *pDst++ = static_cast<uint8_t>(p);
        }
    }
    uLongf nPacked = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(nPacked);
    if (compress2(packed.data(), &nPacked, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK)
        return {};
    packed.resize(nPacked);

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    Put32(ihdr, static_cast<uint32_t>(nWidth));
    Put32(ihdr, static_cast<uint32_t>(nHeight));
    ihdr.insert(ihdr.end(),
                {8, 2, 0, 0, 0}); // 8 bits, RGB, deflate, no filter choice, no interlace
    Chunk(out, "IHDR", ihdr);
    Chunk(out, "IDAT", packed);
    Chunk(out, "IEND", {});
    return out;
}

bool WritePng(const std::string& strPath, const uint32_t* pPixels, int nWidth, int nHeight,
              int nStride)
{
    const std::vector<uint8_t> out = EncodePng(pPixels, nWidth, nHeight, nStride);
    if (out.empty())
        return false;

    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(strPath.c_str(), "wb"), std::fclose);
    if (!file)
        return false;
    if (std::fwrite(out.data(), 1, out.size(), file.get()) != out.size())
        return false;
    return std::fclose(file.release()) == 0;
}
