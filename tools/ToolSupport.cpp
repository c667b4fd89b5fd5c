#include "tools/ToolSupport.h"

#include "platform/Format.h"
#include "res/Strings.h"
#include "tools/Commands.h"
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
