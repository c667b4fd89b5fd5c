// SPDX-License-Identifier: MIT
#pragma once

#include "platform/MessageBar.h"
#include "platform/MessageBox.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Small fixtures made in code for every test suite.
namespace testing_support {
// A fresh temporary folder, removed with everything in it when the object goes.
class TempDir
{
public:
    TempDir();
    explicit TempDir(const std::string& strUnder); // a fresh folder inside strUnder
    ~TempDir();
    const std::string& Path() const { return m_strPath; }
    std::string File(const std::string& strName) const { return m_strPath + "/" + strName; }

private:
    std::string m_strPath;
};

// The program's own 58-byte header for an empty file (data size and counts from nDataBytes).
std::vector<uint8_t> Header58(int nRate, int nChannels, int nBits, uint32_t nDataBytes);

// Sample bytes of nFrames frames whose every sample encodes its frame number, so a misplaced
// block shows in the bytes: 16-bit samples are (frame & 0x7FFF) for channel 0 and its negation
// - 1 for channel 1; 8-bit samples are (frame & 0xFF) and 255 - that.
std::vector<uint8_t> RampSamples(int nFrames, int nChannels, int nBits, int nFirstFrame = 0);

// Writes a file in the program's own layout: header then ramp samples (or the given bytes).
void WriteRampWave(const std::string& strPath, int nRate, int nChannels, int nBits, int nFrames);
void WriteBytes(const std::string& strPath, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadBytes(const std::string& strPath);

// What a shell command writes on stdout; whether a program is on the PATH (sox, ffmpeg).
std::string Output(const std::string& strCmd);
bool Have(const char* pszTool);

// The path with its links resolved (as given when it cannot be); whether something is there; the
// names in a folder that contain strPart.
std::string RealPath(const std::string& strPath);
bool Exists(const std::string& strPath);
std::vector<std::string> Named(const std::string& strDir, const std::string& strPart);

// A message bar that records every call in order, as "M:<text>", "R:<n>", "P:<n>".
class RecordingBar : public MessageBar
{
public:
    void SetMessage(const std::string& strText) override { Call("M:" + strText); }
    void SetProgressRange(int n) override { Call("R:" + std::to_string(n)); }
    void SetProgressPos(int n) override { Call("P:" + std::to_string(n)); }
    std::vector<std::string> Messages() const; // the M: texts only
    std::vector<std::string> calls;
    // Called after each call is recorded, where a test acts at a point of an edit's progress.
    std::function<void(const std::string&)> onCall;

private:
    void Call(const std::string& strCall)
    {
        calls.push_back(strCall);
        if (onCall)
            onCall(strCall);
    }
};

// Message boxes that record their texts and answer from a queue (default: the box's default).
class RecordingBoxes : public MessageBoxes
{
public:
    int Show(const std::string& strText, const std::string& strCaption, unsigned nFlags) override;
    struct Shown
    {
        std::string strText, strCaption;
        unsigned nFlags;
    };
    std::vector<Shown> shown;
    std::vector<int> answers;
};

// Installs a RecordingBar, RecordingBoxes, a private QORIN_STATE_DIR and a private cache folder
// (XDG_CACHE_HOME) for one test; restores the defaults when it goes.
class AppRecorder
{
public:
    AppRecorder();
    ~AppRecorder();
    RecordingBar bar;
    RecordingBoxes boxes;
    TempDir state;
    TempDir cache;
};
} // namespace testing_support
