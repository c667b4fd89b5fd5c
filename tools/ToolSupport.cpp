// SPDX-License-Identifier: MIT
#include "tools/ToolSupport.h"

#include "platform/CFileException.h"
#include "platform/Format.h"
#include "res/Strings.h"
#include "wavefile/CWaveFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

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
                  ErrorText(err ? err : EIO).c_str());
}

bool OpenEditable(CWaveFile& wave, const std::string& strPath, unsigned nMode,
                  const std::string& strName)
{
    const std::string& strShown = strName.empty() ? strPath : strName;
    if (!wave.OpenWave(strPath, nMode)) {
        Fail(OpenFailure(wave, strShown));
        return false;
    }
    const std::string strRefusal = wave.CheckEditable();
    if (!strRefusal.empty()) {
        Fail(strShown + ": " + strRefusal);
        return false;
    }
    if (const int64_t nLeftover = wave.GetLeftoverLength(); nLeftover > 0) {
        const int nFrameBytes = wave.m_header.nChannels * wave.m_header.wBitsPerSample / 8;
        std::fprintf(stderr, "qorin-edit: %s\n",
                     TerminalLine(strShown + ": "
                                  + Format(Strings::kWaveLeftover,
                                           static_cast<long long>(nLeftover / nFrameBytes)))
                         .c_str());
    }
    return true;
}

namespace {
// The length of the UTF-8 sequence of a printable character at p (of n bytes), 0 when the bytes
// there are no such character (a control, a byte of no sequence, an overlong or surrogate form).
size_t PrintableAt(const unsigned char* p, size_t n)
{
    const unsigned c = p[0];
    if (c < 0x80)
        return c >= 0x20 && c < 0x7F ? 1 : 0;
    size_t nLen = c >= 0xC2 && c <= 0xDF   ? 2
                  : c >= 0xE0 && c <= 0xEF ? 3
                  : c >= 0xF0 && c <= 0xF4 ? 4
                                           : 0;
    if (nLen == 0 || nLen > n)
        return 0;
    for (size_t i = 1; i < nLen; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    }
    if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] > 0x9F) || (c == 0xF0 && p[1] < 0x90)
        || (c == 0xF4 && p[1] > 0x8F))
        return 0;
    if (c == 0xC2 && p[1] < 0xA0) // the C1 controls
        return 0;
    return nLen;
}

// A byte that is not shown as it is: \n and its kin, else three octal digits.
std::string Escaped(unsigned char c)
{
    switch (c) {
    case '\a':
        return "\\a";
    case '\b':
        return "\\b";
    case '\f':
        return "\\f";
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\t':
        return "\\t";
    case '\v':
        return "\\v";
    default:
        return Format("\\%03o", c);
    }
}

bool Plain(const std::string& s)
{
    if (s.empty())
        return false;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = p[i];
        const bool bAlone = s.size() == 1;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || (c != 0 && std::strchr("%+,-./:@_]", c)) || ((c == '{' || c == '}') && !bAlone)
            || ((c == '#' || c == '~') && i > 0)) {
            ++i;
            continue;
        }
        const size_t nLen = c >= 0x80 ? PrintableAt(p + i, s.size() - i) : 0;
        if (nLen == 0)
            return false;
        i += nLen;
    }
    return true;
}

struct Mentioned
{
    std::string strCommandFile;
    std::vector<std::string> names;
};

Mentioned& Names()
{
    static Mentioned m;
    return m;
}

std::string CurrentFolder()
{
    char sz[PATH_MAX];
    return getcwd(sz, sizeof sz) ? sz : "";
}

// The forms of a name that lines may hold: as given, joined to the current folder, resolved.
std::vector<std::string> Forms(const std::string& strName)
{
    std::vector<std::string> forms = {strName};
    if (!strName.empty() && strName[0] != '/')
        forms.push_back(CurrentFolder() + "/" + strName);
    char szResolved[PATH_MAX];
    if (realpath(strName.c_str(), szResolved))
        forms.emplace_back(szResolved);
    return forms;
}
} // namespace

std::string QuoteName(const std::string& strName)
{
    if (Plain(strName))
        return strName;
    const auto* p = reinterpret_cast<const unsigned char*>(strName.data());
    std::string out;
    enum
    {
        none,
        quoted,
        dollar
    } state = none;
    for (size_t i = 0; i < strName.size();) {
        const size_t nLen = PrintableAt(p + i, strName.size() - i);
        if (nLen > 0) {
            if (state == dollar)
                out += "'";
            if (state != quoted)
                out += "'";
            state = quoted;
            out += p[i] == '\'' ? std::string("'\\''") : strName.substr(i, nLen);
            i += nLen;
            continue;
        }
        if (state == none)
            out += "''";
        if (state == quoted)
            out += "'";
        if (state != dollar)
            out += "$'";
        state = dollar;
        out += Escaped(p[i]);
        ++i;
    }
    return out + (state == none ? "''" : "'");
}

void SetCommandFile(const std::string& strPath)
{
    Names().strCommandFile = strPath;
    MentionFile(strPath);
}

const std::string& CommandFile()
{
    return Names().strCommandFile;
}

void MentionFile(const std::string& strPath)
{
    if (!strPath.empty())
        Names().names.push_back(strPath);
}

bool NamesCommandFile(const std::string& strText)
{
    if (CommandFile().empty())
        return false;
    for (const std::string& strForm : Forms(CommandFile())) {
        if (strText.find(strForm) != std::string::npos)
            return true;
    }
    return false;
}

std::string TerminalLine(const std::string& strText)
{
    // A box's text may run over lines: on the terminal its sentences follow each other.
    std::string s;
    for (size_t i = 0; i < strText.size(); ++i) {
        if (strText.compare(i, 2, "\r\n") == 0) {
            if (s.size() < 3 || s.compare(s.size() - 3, 3, "。") != 0)
                s += "。";
            ++i;
        } else {
            s += strText[i];
        }
    }
    // Longest first: a name may begin with another.
    std::vector<std::pair<std::string, std::string>> quoted;
    for (const std::string& strName : Names().names) {
        for (const std::string& strForm : Forms(strName)) {
            if (std::string strQuoted = QuoteName(strForm); strQuoted != strForm)
                quoted.emplace_back(strForm, std::move(strQuoted));
        }
    }
    std::sort(quoted.begin(), quoted.end(),
              [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    for (size_t i = 0; i < s.size();) {
        auto it = std::find_if(quoted.begin(), quoted.end(), [&](const auto& q) {
            return s.compare(i, q.first.size(), q.first) == 0;
        });
        if (it != quoted.end()) {
            out += it->second;
            i += it->first.size();
            continue;
        }
        const size_t nLen = PrintableAt(p + i, s.size() - i);
        if (nLen == 0 && p[i] != '\t') {
            out += Escaped(p[i]);
            ++i;
        } else {
            out.append(s, i, std::max<size_t>(nLen, 1));
            i += std::max<size_t>(nLen, 1);
        }
    }
    return out;
}

int FailOnFile(const std::string& strText, int nStatus)
{
    if (CommandFile().empty() || NamesCommandFile(strText))
        return Fail(strText, nStatus);
    return Fail(CommandFile() + ": " + strText, nStatus);
}

int ToolBoxes::Show(const std::string& strText, const std::string&, unsigned nFlags)
{
    if (m_beforeLine)
        m_beforeLine();
    FailOnFile(strText);
    if ((nFlags & 0xF0) != MB::ICONASTERISK)
        m_bShown = true;
    return MB::DefaultResult(nFlags);
}

ToolBoxes& TheToolBoxes()
{
    static ToolBoxes boxes;
    return boxes;
}

bool WriteToStdout(const void* p, size_t n)
{
    std::fflush(stdout);
    for (const char* q = static_cast<const char*>(p); n > 0;) {
        const ssize_t nDone = ::write(STDOUT_FILENO, q, n);
        if (nDone < 0 && errno == EINTR)
            continue;
        if (nDone <= 0) {
            if (nDone == 0)
                errno = EIO;
            return false;
        }
        q += nDone;
        n -= static_cast<size_t>(nDone);
    }
    return true;
}
