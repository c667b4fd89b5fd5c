// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

// Runs bin/qorin-edit (found through $QORIN_BIN, which CTest sets) and collects what it said.
namespace testing_support {
struct ToolResult
{
    int nStatus = -1;   // exit status; -1 when it did not exit normally (a crash)
    int nSignal = 0;    // the signal that ended it, if any
    std::string strOut; // stdout
    std::string strErr; // stderr
};

// Where the program's stdin comes from and its stdout goes, and which program of $QORIN_BIN
// runs: by default qorin-edit, stdin empty, stdout a file that strOut collects.
struct ToolStreams
{
    std::string strProgram = "qorin-edit";
    std::string strIn;       // the bytes on stdin
    bool bInPipe = false;    // through a pipe, else a file
    bool bOutPipe = false;   // stdout a pipe, read to its end
    std::string strOutPath;  // stdout opened on this path instead (/dev/full); strOut stays empty
    bool bNoDisplay = false; // neither X, Wayland nor Qt's platform named in the environment
};

// Empty when $QORIN_BIN is not set or holds no qorin-edit.
std::string ToolPath();
ToolResult RunTool(const std::vector<std::string>& args);
ToolResult RunTool(const std::vector<std::string>& args, const ToolStreams& streams);
} // namespace testing_support
