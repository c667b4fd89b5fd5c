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

WaveContent ParseWave(const std::vector<uint8_t>& f)
{
    WaveContent w;
    if (f.size() < 12 || std::memcmp(f.data(), "RIFF", 4) != 0
        || std::memcmp(f.data() + 8, "WAVE", 4) != 0) {
        w.strError = "not a RIFF/WAVE file";
        return w;
    }
    if (Le32(f, 4) != f.size() - 8) {
        w.strError = "RIFF size " + std::to_string(Le32(f, 4)) + " for a file of "
                     + std::to_string(f.size()) + " bytes";
        return w;
    }
    size_t pos = 12, nJunkAt = 0, nJunk = 0;
    bool bData = false;
    while (pos + 8 <= f.size()) {
        const std::string id(f.begin() + long(pos), f.begin() + long(pos) + 4);
        const uint32_t n = Le32(f, pos + 4);
        const size_t nEnd = pos + 8 + n + (n & 1);
        if (pos + 8 + n > f.size()) {
            w.strError = "chunk '" + id + "' at " + std::to_string(pos) + " runs past the end";
            return w;
        }
        const std::vector<uint8_t> body(f.begin() + long(pos) + 8, f.begin() + long(pos + 8 + n));
        if (id == "fmt ")
            w.fmt = body;
        if (id == "data" && !bData) {
            bData = true;
            w.samples = body;
            w.nDataOffset = int64_t(pos) + 8;
            w.nPadding = int64_t(nJunk);
            w.before.assign(f.begin() + 12, f.begin() + long(nJunk ? nJunkAt : pos));
            w.after.assign(f.begin() + long(std::min(nEnd, f.size())), f.end());
        }
        nJunkAt = pos;
        nJunk = id == "JUNK" ? nEnd - pos : 0;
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
