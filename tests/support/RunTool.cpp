// SPDX-License-Identifier: MIT
#include "tests/support/RunTool.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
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
    return RunTool(args, ToolStreams());
}

ToolResult RunTool(const std::vector<std::string>& args, const ToolStreams& streams)
{
    ToolResult r;
    if (ToolPath().empty())
        return r;
    std::string strTool = std::string(std::getenv("QORIN_BIN")) + "/" + streams.strProgram;
    char inName[] = "/tmp/qorin-tool-in-XXXXXX";
    char outName[] = "/tmp/qorin-tool-out-XXXXXX";
    char errName[] = "/tmp/qorin-tool-err-XXXXXX";
    int in = mkstemp(inName), out = mkstemp(outName), err = mkstemp(errName);
    ::unlink(inName);
    if (!streams.bInPipe && !streams.strIn.empty()) {
        if (::write(in, streams.strIn.data(), streams.strIn.size())
            != ssize_t(streams.strIn.size()))
            return r;
        ::lseek(in, 0, SEEK_SET);
    }
    int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1};
    if ((streams.bInPipe && ::pipe2(inPipe, O_CLOEXEC) != 0)
        || (streams.bOutPipe && ::pipe2(outPipe, O_CLOEXEC) != 0))
        return r;
    std::vector<char*> argv;
    argv.push_back(strTool.data());
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // A program that stops reading its input early must not end the test.
    ::signal(SIGPIPE, SIG_IGN);
    pid_t pid = fork();
    if (pid == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        dup2(streams.bInPipe ? inPipe[0] : in, 0);
        if (!streams.strOutPath.empty()) {
            int fd = ::open(streams.strOutPath.c_str(), O_WRONLY);
            dup2(fd, 1);
        } else {
            dup2(streams.bOutPipe ? outPipe[1] : out, 1);
        }
        dup2(err, 2);
        if (streams.bNoDisplay) {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("QT_QPA_PLATFORM");
        }
        execv(strTool.c_str(), argv.data());
        _exit(127);
    }
    // The input is fed beside the reading of the output: either may fill its pipe.
    std::thread feeder;
    if (streams.bInPipe) {
        ::close(inPipe[0]);
        feeder = std::thread([&] {
            for (size_t n = 0; n < streams.strIn.size();) {
                ssize_t nDone =
                    ::write(inPipe[1], streams.strIn.data() + n, streams.strIn.size() - n);
                if (nDone <= 0)
                    break;
                n += size_t(nDone);
            }
            ::close(inPipe[1]);
        });
    }
    if (streams.bOutPipe) {
        ::close(outPipe[1]);
        char buffer[65536];
        for (ssize_t n; (n = ::read(outPipe[0], buffer, sizeof buffer)) > 0;)
            r.strOut.append(buffer, size_t(n));
        ::close(outPipe[0]);
    }
    int status = 0;
    if (pid > 0)
        waitpid(pid, &status, 0);
    if (feeder.joinable())
        feeder.join();
    ::close(in);
    ::close(out);
    ::close(err);
    if (pid > 0 && WIFEXITED(status))
        r.nStatus = WEXITSTATUS(status);
    else if (pid > 0 && WIFSIGNALED(status))
        r.nSignal = WTERMSIG(status);
    if (!streams.bOutPipe && streams.strOutPath.empty())
        r.strOut = Slurp(outName);
    r.strErr = Slurp(errName);
    ::unlink(outName);
    ::unlink(errName);
    return r;
}
} // namespace testing_support
