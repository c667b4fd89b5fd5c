// SPDX-License-Identifier: MIT
#include "platform/UserSettings.h"

#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::string& Override()
{
    static std::string s;
    return s;
}

// A settings file is a few kilobytes; nothing past this is read.
constexpr size_t kMaxBytes = 1 << 20;

std::string ReadFile(const std::string& strPath)
{
    // Never blocks on a FIFO planted at the name, nor reads anything but a regular file.
    int fd = ::open(strPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string s;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char buf[16384];
        for (ssize_t n; s.size() < kMaxBytes && (n = ::read(fd, buf, sizeof buf)) > 0;)
            s.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return s;
}

std::string Trimmed(const std::string& s)
{
    const char* kSpace = " \t\r";
    size_t a = s.find_first_not_of(kSpace);
    if (a == std::string::npos)
        return {};
    return s.substr(a, s.find_last_not_of(kSpace) - a + 1);
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// QSettings writes group names and keys with %XX for bytes outside letters, digits and a few
// marks (a space is %20).
std::string Unpercent(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        int hi = -1, lo = -1;
        if (s[i] == '%' && i + 2 < s.size() && (hi = HexDigit(s[i + 1])) >= 0
            && (lo = HexDigit(s[i + 2])) >= 0) {
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// A value as QSettings writes it: plain, or in double quotes with backslash escapes.
std::string Unquote(const std::string& s)
{
    if (s.size() < 2 || s.front() != '"' || s.back() != '"')
        return s;
    std::string out;
    for (size_t i = 1; i + 1 < s.size(); ++i) {
        if (s[i] == '\\' && i + 2 < s.size())
            ++i;
        out += s[i];
    }
    return out;
}
} // namespace

namespace UserSettings {
std::string Path()
{
    if (!Override().empty())
        return Override();
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        return std::string(xdg) + "/Qorin/Qorin.conf";
    std::string home;
    if (const char* psz = std::getenv("HOME"); psz && *psz)
        home = psz;
    else if (passwd* pw = getpwuid(getuid()))
        home = pw->pw_dir;
    return home.empty() ? std::string() : home + "/.config/Qorin/Qorin.conf";
}

void SetPath(const std::string& strPath)
{
    Override() = strPath;
}

std::string Value(const std::string& strGroup, const std::string& strKey)
{
    const std::string strPath = Path();
    if (strPath.empty())
        return {};
    const std::string text = ReadFile(strPath);
    std::string strSection = "General", strValue;
    size_t nPos = 0;
    while (nPos < text.size()) {
        size_t nEnd = text.find('\n', nPos);
        if (nEnd == std::string::npos)
            nEnd = text.size();
        const std::string line = Trimmed(text.substr(nPos, nEnd - nPos));
        nPos = nEnd + 1;
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            strSection = Unpercent(line.substr(1, line.size() - 2));
            continue;
        }
        const size_t nEq = line.find('=');
        if (nEq == std::string::npos || strSection != strGroup
            || Unpercent(Trimmed(line.substr(0, nEq))) != strKey)
            continue;
        strValue = Unquote(Trimmed(line.substr(nEq + 1)));
    }
    return strValue;
}
} // namespace UserSettings
