// SPDX-License-Identifier: MIT
#pragma once

#include <map>
#include <string>
#include <vector>

// qorin-edit's commands. Each is one entry of the command table in main.cpp: its name, its
// positional arguments, its options; main parses the command line against that entry (getopt_long)
// and runs the command with what it found. A command returns the exit status: 0 done, 1 the
// operation failed (one line on stderr), 2 a usage error.
struct ToolArgs
{
    const char* pszCommand = "";
    std::vector<std::string> positional;       // as many as the command names, in order
    std::map<std::string, std::string> option; // long name -> value (the last given; "" for flags)

    bool Has(const std::string& strName) const { return option.count(strName) != 0; }
    const std::string& Value(const std::string& strName) const { return option.at(strName); }
};

struct ToolOption
{
    const char* pszName;  // long name without the dashes
    const char* pszValue; // name of its value in the help, or nullptr for a flag
    const char* pszHelp;
    bool bRequired = false;
};

struct ToolCommand
{
    const char* pszName;
    int (*pfnRun)(const ToolArgs& args);
    std::vector<const char*> positional; // required, but for a last one named "[NAME]"
    std::vector<ToolOption> options;
    const char* pszSummary;
    bool bPositions; // takes positions in the forms that the help lists
};

int CmdInfo(const ToolArgs& args);    // CmdInfo.cpp
int CmdNew(const ToolArgs& args);     // CmdInfo.cpp
int CmdDelete(const ToolArgs& args);  // CmdEdit.cpp
int CmdCopyTo(const ToolArgs& args);  // CmdEdit.cpp
int CmdCopy(const ToolArgs& args);    // CmdEdit.cpp
int CmdPaste(const ToolArgs& args);   // CmdEdit.cpp
int CmdUndo(const ToolArgs& args);    // CmdEdit.cpp
int CmdRedo(const ToolArgs& args);    // CmdEdit.cpp
int CmdRender(const ToolArgs& args);  // CmdRender.cpp
int CmdPlay(const ToolArgs& args);    // CmdAudio.cpp
int CmdRecord(const ToolArgs& args);  // CmdAudio.cpp
int CmdRecover(const ToolArgs& args); // CmdRecover.cpp

// Prints "qorin-edit: <text>" on stderr and returns 1 (or the given status).
int Fail(const std::string& strText, int nStatus = 1);
// Prints "qorin-edit: <text>" and the command's usage line on stderr; returns 2.
int UsageError(const char* pszCommand, const std::string& strText);
