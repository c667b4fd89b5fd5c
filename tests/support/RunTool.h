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

// Empty when $QORIN_BIN is not set or holds no qorin-edit.
std::string ToolPath();
ToolResult RunTool(const std::vector<std::string>& args);
} // namespace testing_support
