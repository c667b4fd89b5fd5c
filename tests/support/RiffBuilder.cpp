// SPDX-License-Identifier: MIT
#include "tests/support/RiffBuilder.h"

#include <algorithm>

namespace testing_support {
void PutLe16(Bytes& v, size_t at, uint16_t x)
{
    v[at] = static_cast<uint8_t>(x);
    v[at + 1] = static_cast<uint8_t>(x >> 8);
}

void PutLe32(Bytes& v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

uint16_t GetLe16(const Bytes& v, size_t at)
{
    return static_cast<uint16_t>(v[at] | v[at + 1] << 8);
}

uint32_t GetLe32(const Bytes& v, size_t at)
{
    return uint32_t(v[at]) | uint32_t(v[at + 1]) << 8 | uint32_t(v[at + 2]) << 16
           | uint32_t(v[at + 3]) << 24;
}

Bytes ChunkHeader(const std::string& strId, uint32_t nSize)
{
    Bytes c(8, 0);
    for (int i = 0; i < 4; ++i)
        c[i] = static_cast<uint8_t>(strId[i]);
    PutLe32(c, 4, nSize);
    return c;
}

Bytes Chunk(const std::string& strId, const Bytes& body)
{
    Bytes c = ChunkHeader(strId, static_cast<uint32_t>(body.size()));
    c.resize(8 + body.size());
    std::copy(body.begin(), body.end(), c.begin() + 8);
    if (body.size() & 1)
        c.push_back(0);
    return c;
}

Bytes FmtBody(uint16_t wTag, uint16_t nChannels, uint32_t nRate, uint16_t nBits, int nBlockAlign)
{
    Bytes b(16, 0);
    uint16_t nAlign = static_cast<uint16_t>(nBlockAlign < 0 ? nChannels * nBits / 8 : nBlockAlign);
    PutLe16(b, 0, wTag);
    PutLe16(b, 2, nChannels);
    PutLe32(b, 4, nRate);
    PutLe32(b, 8, nRate * nAlign);
    PutLe16(b, 12, nAlign);
    PutLe16(b, 14, nBits);
    return b;
}

Bytes ExtensibleFmtBody(uint16_t nChannels, uint32_t nRate, uint16_t nBits, bool bPcm)
{
    Bytes b = FmtBody(0xFFFE, nChannels, nRate, nBits);
    b.resize(40, 0);
    PutLe16(b, 16, 22);
    PutLe16(b, 18, nBits);
    PutLe32(b, 20, nChannels == 1 ? 0x4 : 0x3);
    const uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    PutLe16(b, 24, bPcm ? 1 : 3);
    for (int i = 0; i < 14; ++i)
        b[26 + i] = tail[i];
    return b;
}

Bytes Concat(const std::vector<Bytes>& parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes RiffFile(const std::vector<Bytes>& chunks)
{
    Bytes body = Concat(chunks);
    Bytes f = ChunkHeader("RIFF", static_cast<uint32_t>(body.size() + 4));
    const char* wave = "WAVE";
    f.insert(f.end(), wave, wave + 4);
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

void PutLe64(Bytes& v, size_t at, uint64_t x)
{
    PutLe32(v, at, static_cast<uint32_t>(x));
    PutLe32(v, at + 4, static_cast<uint32_t>(x >> 32));
}

uint64_t GetLe64(const Bytes& v, size_t at)
{
    return uint64_t(GetLe32(v, at)) | uint64_t(GetLe32(v, at + 4)) << 32;
}

Bytes Rf64File(const std::vector<Bytes>& chunks, int nBlockAlign, const char* pszForm,
               const std::vector<std::string>& sized)
{
    Bytes ds64(28, 0);
    std::vector<Bytes> body;
    uint64_t nData = 0;
    for (Bytes c : chunks) {
        const std::string id(c.begin(), c.begin() + 4);
        const uint32_t n = GetLe32(c, 4);
        if (id == "data") {
            nData = n;
            PutLe32(c, 4, 0xFFFFFFFF);
        } else if (id == "fact") {
            PutLe32(c, 8, 0xFFFFFFFF);
        } else if (std::find(sized.begin(), sized.end(), id) != sized.end()) {
            Bytes entry(12, 0);
            std::copy(id.begin(), id.end(), entry.begin());
            PutLe64(entry, 4, n);
            ds64.insert(ds64.end(), entry.begin(), entry.end());
            PutLe32(ds64, 24, GetLe32(ds64, 24) + 1);
            PutLe32(c, 4, 0xFFFFFFFF);
        }
        body.push_back(c);
    }
    Bytes rest = Concat(body);
    Bytes f = ChunkHeader(pszForm, 0xFFFFFFFF);
    const char* wave = "WAVE";
    f.insert(f.end(), wave, wave + 4);
    Bytes d = Chunk("ds64", ds64);
    PutLe64(d, 8, f.size() - 8 + d.size() + rest.size());
    PutLe64(d, 16, nData);
    PutLe64(d, 24, nBlockAlign > 0 ? nData / uint64_t(nBlockAlign) : 0);
    f.insert(f.end(), d.begin(), d.end());
    f.insert(f.end(), rest.begin(), rest.end());
    return f;
}

Bytes Wave44(uint32_t nRate, uint16_t nChannels, uint16_t nBits, const Bytes& samples)
{
    return RiffFile({Chunk("fmt ", FmtBody(1, nChannels, nRate, nBits)), Chunk("data", samples)});
}
} // namespace testing_support
