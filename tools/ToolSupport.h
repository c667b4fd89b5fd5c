// SPDX-License-Identifier: MIT
#pragma once

#include "document/FramePosition.h"
#include "platform/MessageBox.h"
#include "tools/Commands.h"

#include <cstdint>
#include <functional>
#include <string>

class CWaveFile;

// What several of qorin-edit's commands share: number and position arguments, opening wave files.

// A whole decimal number in [nMin, nMax] and nothing else; false leaves nValue as it was.
bool ParseInt(const std::string& s, long long nMin, long long nMax, long long& nValue);
bool ParseInt(const std::string& s, int nMin, int nMax, int& nValue);

// "<name> に <given> は指定できません (<allowed>)"
std::string BadValue(const std::string& strName, const std::string& strGiven,
                     const std::string& strAllowed);

// The option's value as a whole number in [nMin, nMax] (nValue untouched when the option is
// absent); otherwise the usage error's text.
std::string IntOption(const ToolArgs& args, const char* pszName, long long nMin, long long nMax,
                      long long& nValue);
std::string IntOption(const ToolArgs& args, const char* pszName, int nMin, int nMax, int& nValue);

// A position on the command line: frames (44100), samples (44100s), seconds (1.5) or
// [[h:]m:]s[.ms] (1:02:03.250). A time keeps its decimal value until the file's rate turns it into
// the nearest frame.
using Position = FramePosition::Position;

// Parses a positional argument or option value as a Position; otherwise the usage error's text.
std::string ParsePosition(const std::string& strName, const std::string& strText, Position& pos);

// The position's frame when it lies in [nMin, nMax]; otherwise prints the one-line refusal that
// names the argument, what was given and the allowed range (empty when nMin > nMax, with the
// file's nFrames) and returns false.
bool FrameInRange(const std::string& strName, const Position& pos, uint32_t nRate, int64_t nMin,
                  int64_t nMax, int64_t nFrames, int64_t& nFrame);

// The line for a failed OpenWave: in use elsewhere, missing (when opening an existing file), or
// the system's reason.
std::string OpenFailure(const CWaveFile& wave, const std::string& strPath, bool bCreate = false);

// Opens an existing file in a format the editor can handle; prints why not, naming the file as
// strName (the path itself unless given).
bool OpenEditable(CWaveFile& wave, const std::string& strPath, unsigned nMode,
                  const std::string& strName = {});

// Creates strPath as the empty wave file of the format that args' --rate, --mono and --8bit
// name, as File New does; an existing file is emptied only with bReplace, else refused. 0, else
// the failure's status (said).
int MakeEmptyWave(const ToolArgs& args, const std::string& strPath, bool bReplace);

// File names on the terminal, as coreutils' tools print them: a name a shell would need quoted
// (a space, a quote, a line break, bytes that are not UTF-8) in single quotes, with what cannot
// stand inside them as $'\n' or $'\351' ('a'$'\n''b.wav'); any other name as it is.
std::string QuoteName(const std::string& strName);

// The file the command works on (its FILE), named by the lines about it that do not name it
// themselves; the files a command names are found in every line it prints, as given and as the
// engine writes them (absolute), and quoted there.
void SetCommandFile(const std::string& strPath);
const std::string& CommandFile();
void MentionFile(const std::string& strPath);

// A text as one line for the terminal: the files named in it quoted, the line breaks of a box's
// text joined, any other control byte or byte that is not UTF-8 escaped (\n, \351).
std::string TerminalLine(const std::string& strText);

// Whether strText names the command's file (as given or absolute).
bool NamesCommandFile(const std::string& strText);

// "qorin-edit: FILE: <text>" for a failure about the command's file, unless the text names it.
int FailOnFile(const std::string& strText, int nStatus = 1);

// The tool's message boxes, installed for the whole run: each text is one line on stderr about
// the command's file; a box other than a notice (an interrupted edit completed, samples behind a
// stale header) marks the command as failed.
class ToolBoxes : public MessageBoxes
{
public:
    int Show(const std::string& strText, const std::string& strCaption, unsigned nFlags) override;
    std::function<void()> m_beforeLine; // ends a progress bar's line
    bool m_bShown = false;
};
ToolBoxes& TheToolBoxes();

// Writes the n bytes to stdout's descriptor, past stdio's buffer (binary data: a wave file, a
// picture); false, with errno set, when not all of them got there.
bool WriteToStdout(const void* p, size_t n);
