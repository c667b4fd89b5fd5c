#pragma once

#include <string>
#include <vector>

// qorin-edit's commands. Each takes its arguments after the command name and returns the exit
// status: 0 done, 1 the operation failed (one line on stderr), 2 a usage error.
using Args = std::vector<std::string>;

struct ToolCommand
{
    const char* pszName;
    int (*pfnRun)(const Args& args);
    const char* pszUsage;
};

int CmdInfo(const Args& args);    // CmdInfo.cpp
int CmdNew(const Args& args);     // CmdInfo.cpp
int CmdDelete(const Args& args);  // CmdEdit.cpp
int CmdCopyTo(const Args& args);  // CmdEdit.cpp
int CmdCopy(const Args& args);    // CmdEdit.cpp
int CmdPaste(const Args& args);   // CmdEdit.cpp
int CmdUndo(const Args& args);    // CmdEdit.cpp
int CmdRedo(const Args& args);    // CmdEdit.cpp
int CmdRender(const Args& args);  // CmdRender.cpp
int CmdPlay(const Args& args);    // CmdAudio.cpp
int CmdRecord(const Args& args);  // CmdAudio.cpp
int CmdRecover(const Args& args); // CmdRecover.cpp

// Prints "qorin-edit: <text>" on stderr and returns 1 (or the given status).
int Fail(const std::string& strText, int nStatus = 1);
int UsageError(const char* pszCommand);
