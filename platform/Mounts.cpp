// SPDX-License-Identifier: MIT
#include "platform/Mounts.h"

#include <fstream>
#include <sstream>

namespace {
// mountinfo writes space, tab, newline and backslash in a path as \ooo.
std::string Unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3') {
            out += char((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool IsRemoteType(const std::string& strType)
{
    static const char* const kRemote[] = {"nfs",    "nfs4", "cifs",  "smb3",  "smbfs",
                                          "ncpfs",  "afs",  "ceph",  "9p",    "glusterfs",
                                          "lustre", "gfs2", "ocfs2", "davfs", "coda"};
    for (const char* psz : kRemote) {
        if (strType == psz)
            return true;
    }
    // FUSE file systems (sshfs, rclone, gvfs) answer only when their daemon does.
    return strType == "fuse" || strType.rfind("fuse.", 0) == 0;
}

bool IsUnder(const std::string& strPath, const std::string& strPoint)
{
    if (strPoint == "/")
        return true;
    return strPath.compare(0, strPoint.size(), strPoint) == 0
           && (strPath.size() == strPoint.size() || strPath[strPoint.size()] == '/');
}
} // namespace

Mounts::Mounts()
{
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream s;
    s << in.rdbuf();
    Parse(s.str());
}

Mounts::Mounts(const std::string& strTable)
{
    Parse(strTable);
}

void Mounts::Parse(const std::string& strTable)
{
    // "36 35 98:0 /root /mnt/point rw,noatime master:1 - ext4 /dev/sda1 rw"
    std::istringstream lines(strTable);
    std::string strLine;
    while (std::getline(lines, strLine)) {
        std::istringstream words(strLine);
        std::string strId, strParent, strDev, strRoot, strPoint, strWord;
        if (!(words >> strId >> strParent >> strDev >> strRoot >> strPoint))
            continue;
        while (words >> strWord && strWord != "-") {
        }
        std::string strType;
        if (strWord != "-" || !(words >> strType))
            continue;
        m_mounts.push_back({Unescape(strPoint), strType});
    }
}

Mounts::Reach Mounts::Of(const std::string& strPath) const
{
    const Mount* pBest = nullptr;
    for (const Mount& m : m_mounts) {
        if (IsUnder(strPath, m.strPoint) && (!pBest || m.strPoint.size() >= pBest->strPoint.size()))
            pBest = &m;
    }
    if (!pBest)
        return reachLocal;
    if (pBest->strType == "autofs")
        return reachMissing;
    return IsRemoteType(pBest->strType) ? reachRemote : reachLocal;
}
