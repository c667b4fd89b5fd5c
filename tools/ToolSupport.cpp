// SPDX-License-Identifier: MIT
#include "tools/ToolSupport.h"

#include "platform/Format.h"
#include "res/Strings.h"
#include "wavefile/CWaveFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
// As given, with the frame it rounds to when it was a time or samples.
std::string Given(const Position& pos, uint32_t nRate)
{
    const std::string& strText = pos.Text();
    if (!pos.IsTime() && (strText.empty() || strText.back() != 's'))
        return strText;
    return Format(Strings::kToolGivenFrames, strText.c_str(),
                  static_cast<long long>(pos.Frames(nRate)));
}
} // namespace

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
    Fail(BadValue(strName, Given(pos, nRate), strAllowed));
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
