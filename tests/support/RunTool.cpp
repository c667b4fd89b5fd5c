// SPDX-License-Identifier: MIT
#include "tests/support/RunTool.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {
std::string ToolPath()
{
    const char* pszBin = std::getenv("QORIN_BIN");
    if (!pszBin || !*pszBin)
        return {};
    std::string strPath = std::string(pszBin) + "/qorin-edit";
    return ::access(strPath.c_str(), X_OK) == 0 ? strPath : std::string();
}

static std::string Slurp(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

ToolResult RunTool(const std::vector<std::string>& args)
{
    ToolResult r;
    std::string strTool = ToolPath();
    if (strTool.empty())
        return r;
    char outName[] = "/tmp/qorin-tool-out-XXXXXX";
    char errName[] = "/tmp/qorin-tool-err-XXXXXX";
    int out = mkstemp(outName), err = mkstemp(errName);
    std::vector<char*> argv;
    argv.push_back(strTool.data());
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out, 1);
        dup2(err, 2);
        execv(strTool.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid > 0)
        waitpid(pid, &status, 0);
    ::close(out);
    ::close(err);
    if (pid > 0 && WIFEXITED(status))
        r.nStatus = WEXITSTATUS(status);
    else if (pid > 0 && WIFSIGNALED(status))
        r.nSignal = WTERMSIG(status);
    r.strOut = Slurp(outName);
    r.strErr = Slurp(errName);
    ::unlink(outName);
    ::unlink(errName);
    return r;
}
} // namespace testing_support
