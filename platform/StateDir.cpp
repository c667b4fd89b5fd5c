// SPDX-License-Identifier: MIT
#include "platform/StateDir.h"

#include "platform/Format.h"
#include "res/Strings.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
bool MakeFolders(const std::string& strPath, mode_t mode)
{
    if (strPath.empty())
        return false;
    for (size_t i = 1; i <= strPath.size(); ++i) {
        if (i == strPath.size() || strPath[i] == '/') {
            std::string part = strPath.substr(0, i);
            if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
                return false;
        }
    }
    struct stat st;
    return stat(strPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string HomeDir()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (passwd* pw = getpwuid(getuid()))
        return pw->pw_dir;
    return {};
}

// The folder made if missing; empty when it cannot be made or is not this user's alone.
std::string OwnFolder(const std::string& dir, std::string* pstrRefusal)
{
    if (!MakeFolders(dir, 0700))
        return {};
    struct stat st;
    if (stat(dir.c_str(), &st) != 0)
        return {};
    const char* pszRefusal = st.st_uid != geteuid()    ? Strings::kStateDirOtherOwner
                             : (st.st_mode & 022) != 0 ? Strings::kStateDirOpenToOthers
                                                       : nullptr;
    if (pszRefusal) {
        if (pstrRefusal)
            *pstrRefusal = Format(pszRefusal, dir.c_str());
        errno = EPERM;
        return {};
    }
    return dir;
}
} // namespace

namespace StateDir {
std::string Path(std::string* pstrRefusal)
{
    std::string dir;
    if (const char* env = std::getenv("QORIN_STATE_DIR"); env && *env)
        dir = env;
    else if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg && xdg[0] == '/')
        dir = std::string(xdg) + "/qorin";
    else if (std::string home = HomeDir(); !home.empty())
        dir = home + "/.local/state/qorin";
    return OwnFolder(dir, pstrRefusal);
}

std::string CachePath()
{
    std::string dir;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg && xdg[0] == '/')
        dir = std::string(xdg) + "/qorin";
    else if (std::string home = HomeDir(); !home.empty())
        dir = home + "/.cache/qorin";
    return OwnFolder(dir, nullptr);
}

std::string ClipboardDataPath(std::string* pstrRefusal)
{
    std::string dir = Path(pstrRefusal);
    return dir.empty() ? std::string() : dir + "/QorinClipBoardData.txt";
}

std::string TemporaryWavePath(std::string* pstrRefusal)
{
    std::string dir = Path(pstrRefusal);
    return dir.empty() ? std::string() : dir + "/QorinTemporaryWaveFile.wav";
}
} // namespace StateDir
