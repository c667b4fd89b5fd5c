// SPDX-License-Identifier: MIT
#pragma once

#include "document/FramePosition.h"
#include "tools/Commands.h"

#include <cstdint>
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

// Opens an existing file in a format the editor can handle; prints why not.
bool OpenEditable(CWaveFile& wave, const std::string& strPath, unsigned nMode);
