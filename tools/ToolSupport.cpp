// SPDX-License-Identifier: MIT
#include "tools/ToolSupport.h"

#include "platform/Format.h"
#include "res/Strings.h"
#include "wavefile/CWaveFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

bool ParseInt(const std::string& s, long long nMin, long long nMax, long long& nValue)
{
    if (s.empty())
        return false;
    char* pEnd = nullptr;
    errno = 0;
    const long long v = std::strtoll(s.c_str(), &pEnd, 10);
    if (errno != 0 || *pEnd != '\0' || v < nMin || v > nMax)
        return false;
    nValue = v;
    return true;
}

bool ParseInt(const std::string& s, int nMin, int nMax, int& nValue)
{
    long long v = 0;
    if (!ParseInt(s, static_cast<long long>(nMin), static_cast<long long>(nMax), v))
        return false;
    nValue = static_cast<int>(v);
    return true;
}

std::string BadValue(const std::string& strName, const std::string& strGiven,
                     const std::string& strAllowed)
{
    return Format(Strings::kToolBadValue, strName.c_str(), strGiven.c_str(), strAllowed.c_str());
}

std::string IntOption(const ToolArgs& args, const char* pszName, long long nMin, long long nMax,
                      long long& nValue)
{
    if (!args.Has(pszName))
        return {};
    const std::string& strValue = args.Value(pszName);
    if (ParseInt(strValue, nMin, nMax, nValue))
        return {};
    return BadValue(std::string("--") + pszName, strValue,
                    Format(Strings::kToolNumberRange, nMin, nMax));
}

std::string IntOption(const ToolArgs& args, const char* pszName, int nMin, int nMax, int& nValue)
{
    long long v = nValue;
    std::string strError =
        IntOption(args, pszName, static_cast<long long>(nMin), static_cast<long long>(nMax), v);
    if (strError.empty())
        nValue = static_cast<int>(v);
    return strError;
}

namespace {
using Wide = __int128;
constexpr Wide kMax = std::numeric_limits<int64_t>::max();

// Decimal digits only, at least one; saturates at kMax.
bool Digits(const std::string& s, size_t nFrom, size_t nTo, Wide& v)
{
    if (nFrom >= nTo)
        return false;
    v = 0;
    for (size_t i = nFrom; i < nTo; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        v = v * 10 + (s[i] - '0');
        if (v > kMax)
            v = kMax + 1;
    }
    return true;
}
} // namespace

bool Position::Parse(const std::string& s)
{
    m_strText = s;
    m_bTime = false;
    m_nDecimals = 0;
    Wide v = 0;
    const size_t n = s.size();
    if (n > 1 && s[n - 1] == 's' && Digits(s, 0, n - 1, v)) {
        m_nValue = static_cast<int64_t>(std::min(v, kMax));
        return true;
    }
    if (s.find_first_of(".:") == std::string::npos) {
        if (!Digits(s, 0, n, v))
            return false;
        m_nValue = static_cast<int64_t>(std::min(v, kMax));
        return true;
    }
    // [[h:]m:]s[.fraction]: fields after the first stay below 60.
    const size_t nDot = s.find('.');
    const std::string strClock = s.substr(0, nDot);
    Wide nSeconds = 0;
    size_t nFrom = 0;
    int nFields = 0;
    while (true) {
        const size_t nColon = strClock.find(':', nFrom);
        const size_t nTo = nColon == std::string::npos ? strClock.size() : nColon;
        Wide f = 0;
        if (++nFields > 3 || !Digits(strClock, nFrom, nTo, f) || (nFields > 1 && f >= 60))
            return false;
        nSeconds = std::min<Wide>(nSeconds * 60 + f, kMax + 1);
        if (nColon == std::string::npos)
            break;
        nFrom = nColon + 1;
    }
    Wide nFraction = 0;
    int nDecimals = 0;
    if (nDot != std::string::npos) {
        nDecimals = static_cast<int>(n - nDot - 1);
        // "2." is two seconds; more than nine decimals is finer than any rate can use.
        if (nDecimals > 9 || (nDecimals > 0 && !Digits(s, nDot + 1, n, nFraction)))
            return false;
    }
    Wide nScale = 1;
    for (int i = 0; i < nDecimals; ++i)
        nScale *= 10;
    m_bTime = true;
    m_nDecimals = nDecimals;
    m_nValue = static_cast<int64_t>(std::min(nSeconds * nScale + nFraction, kMax));
    return true;
}

int64_t Position::Frames(uint32_t nRate) const
{
    if (!m_bTime)
        return m_nValue;
    Wide nScale = 1;
    for (int i = 0; i < m_nDecimals; ++i)
        nScale *= 10;
    const Wide f = (Wide(m_nValue) * nRate + nScale / 2) / nScale;
    return static_cast<int64_t>(std::min(f, kMax));
}

std::string Position::Given(uint32_t nRate) const
{
    if (!m_bTime && (m_strText.empty() || m_strText.back() != 's'))
        return m_strText;
    return Format(Strings::kToolGivenFrames, m_strText.c_str(),
                  static_cast<long long>(Frames(nRate)));
}

std::string ParsePosition(const std::string& strName, const std::string& strText, Position& pos)
{
    if (pos.Parse(strText))
        return {};
    return BadValue(strName, strText, Strings::kToolPositionForms);
}

bool FrameInRange(const std::string& strName, const Position& pos, uint32_t nRate, int64_t nMin,
                  int64_t nMax, int64_t nFrames, int64_t& nFrame)
{
    const int64_t f = pos.Frames(nRate);
    if (f >= nMin && f <= nMax) {
        nFrame = f;
        return true;
    }
    const std::string strAllowed =
        nMin > nMax ? Format(Strings::kToolEmptyRange, static_cast<long long>(nFrames))
                    : Format(Strings::kToolFrameRange, static_cast<long long>(nMin),
                             static_cast<long long>(nMax));
    Fail(BadValue(strName, pos.Given(nRate), strAllowed));
    return false;
}

std::string OpenFailure(const CWaveFile& wave, const std::string& strPath, bool bCreate)
{
    const int err = wave.GetOpenError();
    if (err == EWOULDBLOCK || err == EAGAIN)
        return Format(Strings::kToolFileInUse, strPath.c_str());
    if (err == ENOENT && !bCreate)
        return Format(Strings::kToolFileNotFound, strPath.c_str());
    return Format(bCreate ? Strings::kToolCannotCreate : Strings::kToolCannotOpen, strPath.c_str(),
                  std::strerror(err));
}

bool OpenEditable(CWaveFile& wave, const std::string& strPath, unsigned nMode)
{
    if (!wave.OpenWave(strPath, nMode)) {
        Fail(OpenFailure(wave, strPath));
        return false;
    }
    const std::string strRefusal = wave.CheckEditable();
    if (!strRefusal.empty()) {
        Fail(strPath + ": " + strRefusal);
        return false;
    }
    if (const int64_t nLeftover = wave.GetLeftoverLength(); nLeftover > 0) {
        const int nFrameBytes = wave.m_header.nChannels * wave.m_header.wBitsPerSample / 8;
        std::fprintf(
            stderr, "qorin-edit: %s: %s\n", strPath.c_str(),
            Format(Strings::kWaveLeftover, static_cast<int>(nLeftover / nFrameBytes)).c_str());
    }
    return true;
}
