// SPDX-License-Identifier: MIT
#include "tests/support/WaveContent.h"

#include "tests/support/TestFiles.h"

#include <algorithm>
#include <cstring>

namespace testing_support {
namespace {
uint32_t Le32(const std::vector<uint8_t>& v, size_t at)
{
    return uint32_t(v[at]) | uint32_t(v[at + 1]) << 8 | uint32_t(v[at + 2]) << 16
           | uint32_t(v[at + 3]) << 24;
}

// Where the first difference of two byte strings is, for the failure message.
std::string Difference(const char* pszWhat, const std::vector<uint8_t>& a,
                       const std::vector<uint8_t>& b)
{
    auto d = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return std::string(pszWhat) + " differ at byte " + std::to_string(d.first - a.begin())
           + " (lengths " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ")";
}
} // namespace

uint64_t Le64(const std::vector<uint8_t>& v, size_t at)
{
    return uint64_t(Le32(v, at)) | uint64_t(Le32(v, at + 4)) << 32;
}

WaveContent ParseWave(const std::vector<uint8_t>& f)
{
    WaveContent w;
    const bool bRf64 =
        f.size() >= 12
        && (std::memcmp(f.data(), "RF64", 4) == 0 || std::memcmp(f.data(), "BW64", 4) == 0);
    if (f.size() < 12 || (std::memcmp(f.data(), "RIFF", 4) != 0 && !bRf64)
        || std::memcmp(f.data() + 8, "WAVE", 4) != 0) {
        w.strError = "not a RIFF/WAVE file";
        return w;
    }
    // RF64 and BW64: ds64 first, with the RIFF and data sizes (the 32-bit ones 0xFFFFFFFF) and a
    // table of the sizes of other chunks whose 32-bit size is 0xFFFFFFFF.
    uint64_t nRiff = Le32(f, 4), nData64 = 0;
    std::vector<std::pair<std::string, uint64_t>> table;
    if (bRf64) {
        if (f.size() < 48 || std::memcmp(f.data() + 12, "ds64", 4) != 0 || nRiff != 0xFFFFFFFF) {
            w.strError = "no ds64 chunk first, or a RIFF size other than 0xFFFFFFFF";
            return w;
        }
        nRiff = Le64(f, 20);
        nData64 = Le64(f, 28);
        for (uint32_t i = 0; i < Le32(f, 44) && 48 + 12 * size_t(i + 1) <= f.size(); ++i)
            table.push_back(
                {std::string(f.begin() + long(48 + 12 * i), f.begin() + long(48 + 12 * i + 4)),
                 Le64(f, 48 + 12 * i + 4)});
    }
    if (nRiff != f.size() - 8) {
        w.strError = "RIFF size " + std::to_string(nRiff) + " for a file of "
                     + std::to_string(f.size()) + " bytes";
        return w;
    }
    size_t pos = 12, nJunkAt = 0, nJunk = 0, nTable = 0;
    std::vector<uint8_t> junk;
    bool bData = false;
    while (pos + 8 <= f.size()) {
        const std::string id(f.begin() + long(pos), f.begin() + long(pos) + 4);
        uint64_t n = Le32(f, pos + 4);
        if (bRf64 && n == 0xFFFFFFFF) {
            if (id == "data") {
                n = nData64;
            } else if (nTable < table.size() && table[nTable].first == id) {
                n = table[nTable++].second;
            } else {
                w.strError = "chunk '" + id + "' of size 0xFFFFFFFF the table does not give";
                return w;
            }
        } else if (bRf64 && id == "data") {
            w.strError = "a data chunk of RF64 whose 32-bit size is not 0xFFFFFFFF";
            return w;
        }
        const size_t nEnd = pos + 8 + n + (n & 1);
        if (pos + 8 + n > f.size()) {
            w.strError = "chunk '" + id + "' at " + std::to_string(pos) + " runs past the end";
            return w;
        }
        std::vector<uint8_t> body(f.begin() + long(pos) + 8, f.begin() + long(pos + 8 + n));
        if (id == "fmt ")
            w.fmt = body;
        if (id == "data" && !bData) {
            bData = true;
            w.samples = body;
            w.nDataOffset = int64_t(pos) + 8;
            w.nPadding = int64_t(nJunk);
            w.padding = junk;
            w.before.assign(f.begin() + 12, f.begin() + long(nJunk ? nJunkAt : pos));
            // The RIFF size follows the padding; it was checked against the length above.
            if (bRf64)
                std::fill_n(w.before.begin() + 8, 8, 0);
            w.after.assign(f.begin() + long(std::min(nEnd, f.size())), f.end());
        }
        nJunkAt = pos;
        nJunk = id == "JUNK" ? nEnd - pos : 0;
        junk = id == "JUNK" ? body : std::vector<uint8_t>();
        pos = nEnd;
    }
    if (!bData)
        w.strError = "no data chunk";
    else if (pos < f.size())
        w.strError = std::to_string(f.size() - pos) + " bytes after the last chunk";
    return w;
}

testing::AssertionResult SameWaveContent(const std::vector<uint8_t>& actual,
                                         const std::vector<uint8_t>& expected)
{
    const WaveContent a = ParseWave(actual), e = ParseWave(expected);
    if (!e.strError.empty())
        return testing::AssertionFailure() << "the expected file: " << e.strError;
    if (!a.strError.empty())
        return testing::AssertionFailure() << a.strError;
    if (a.fmt != e.fmt)
        return testing::AssertionFailure() << Difference("formats", a.fmt, e.fmt);
    if (a.before != e.before)
        return testing::AssertionFailure()
               << Difference("chunks before the data", a.before, e.before);
    if (a.samples != e.samples)
        return testing::AssertionFailure() << Difference("samples", a.samples, e.samples);
    if (a.after != e.after)
        return testing::AssertionFailure() << Difference("chunks after the data", a.after, e.after);
    return testing::AssertionSuccess();
}

testing::AssertionResult SameWaveFile(const std::string& strActual, const std::string& strExpected)
{
    return SameWaveContent(ReadBytes(strActual), ReadBytes(strExpected))
           << " (" << strActual << ")";
}
} // namespace testing_support
