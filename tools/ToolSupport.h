#pragma once

#include <string>

class CWaveFile;

// What several of qorin-edit's commands share: number arguments and opening wave files.

// A whole decimal number in [nMin, nMax] and nothing else; false leaves nValue as it was.
bool ParseInt(const std::string& s, long long nMin, long long nMax, long long& nValue);
bool ParseInt(const std::string& s, int nMin, int nMax, int& nValue);

// The line for a failed OpenWave: in use elsewhere, missing (when opening an existing file), or
// the system's reason.
std::string OpenFailure(const CWaveFile& wave, const std::string& strPath, bool bCreate = false);

// Opens an existing file in a format the editor can handle; prints why not.
bool OpenEditable(CWaveFile& wave, const std::string& strPath, unsigned nMode);
