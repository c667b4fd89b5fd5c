// SPDX-License-Identifier: MIT
#include "tools/Commands.h"

#include "document/CKelvoraDoc.h"
#include "document/EditJournal.h"
#include "document/UndoHistory.h"
#include "platform/Format.h"
#include "platform/Pcm.h"
#include "res/Strings.h"
#include "tools/ToolSupport.h"
#include "wavefile/CWaveFile.h"

#include <cstdio>

namespace {
// One line of info: a number, or a text (quoted in JSON).
struct InfoField
{
    const char* pszKey;
    std::string strValue;
    bool bText = false;
};

std::string JsonString(const std::string& s)
{
    std::string out = "\"";
    for (unsigned char ch : s) {
        if (ch == '"' || ch == '\\')
            out += '\\';
        if (ch < 0x20)
            out += Format("\\u%04x", ch);
        else
            out += static_cast<char>(ch);
    }
    return out + "\"";
}

void PrintInfo(const std::vector<InfoField>& fields, bool bJson)
{
    if (!bJson) {
        for (const InfoField& f : fields)
            std::printf("%s: %s\n", f.pszKey, f.strValue.c_str());
        return;
    }
    std::string s = "{";
    for (const InfoField& f : fields) {
        s += (s.size() > 1 ? ", " : "") + JsonString(f.pszKey) + ": ";
        s += f.bText ? JsonString(f.strValue) : f.strValue;
    }
    std::printf("%s}\n", s.c_str());
}
} // namespace

int CmdInfo(const ToolArgs& args)
{
    const std::string& strPath = args.positional[0];
    // Only reads: a file another window or process holds is read past its lock.
    CWaveFile wave;
    if (!OpenEditable(wave, strPath, CFile::modeRead | CFile::modeReadHeld))
        return 1;

    const WaveHeader& h = wave.m_header;
    const int64_t nBytes = h.dataSize;
    const int nAlign = BytesPerFrame(h.nChannels, h.wBitsPerSample);
    const int64_t nFrames = nBytes / nAlign;
    auto number = [](long long n) { return std::to_string(n); };
    std::vector<InfoField> fields = {
        {"rate", number(h.nSamplesPerSec)},
        {"channels", number(h.nChannels)},
        {"bits", number(h.wBitsPerSample)},
        {"data_offset", number(wave.m_nDataOffset)},
        {"data_bytes", number(nBytes)},
        {"frames", number(nFrames)},
        {"duration", Format("%.3f", static_cast<double>(nFrames) / h.nSamplesPerSec)},
        {"layout", wave.IsOwnLayout() ? "own" : "other", true},
        {"trailer_bytes", number(wave.GetTrailerLength())},
        {"padding_bytes", number(wave.GetPaddingLength())},
        // The budget in force for every file's undo data, and what that data takes now.
        {"undo_budget", number(UndoHistory::Budget())},
        {"undo_use", number(UndoHistory::FolderUse())},
        {"held", wave.IsHeldElsewhere() ? "yes" : "no", true},
    };
    if (std::string strEdit = EditRecovery::Describe(wave.GetHandle()); !strEdit.empty())
        fields.push_back({"interrupted", strEdit, true});
    // The history as the next undo would find it, oldest first.
    UndoHistory history;
    if (history.Look(wave, wave.m_nDataOffset, nAlign) != UndoHistory::loadDropped) {
        const std::vector<std::string> lines = history.Describe();
        if (args.Has("json") && !lines.empty()) {
            std::string strList = "[";
            for (const std::string& s : lines)
                strList += (strList.size() > 1 ? ", " : "") + JsonString(s);
            fields.push_back({"history", strList + "]"});
        }
        for (const std::string& s : args.Has("json") ? std::vector<std::string>() : lines)
            fields.push_back({"history", s, true});
    }
    PrintInfo(fields, args.Has("json"));
    return 0;
}

int CmdNew(const ToolArgs& args)
{
    const std::string& strPath = args.positional[0];
    uint32_t nRate = 44100;
    if (args.Has("rate")) {
        const std::string& v = args.Value("rate");
        if (v != "44100" && v != "22050" && v != "11025")
            return UsageError(
                "new", BadValue("--rate", v, Format(Strings::kToolChoices, "44100, 22050, 11025")));
        nRate = static_cast<uint32_t>(std::stoul(v));
    }
    const uint16_t nChannels = args.Has("mono") ? 1 : 2;
    const SampleFormat format = args.Has("8bit") ? SampleFormat::Pcm8() : SampleFormat::Pcm16();

    // As File New does: create or truncate, set the format in the image, write the header from
    // the (empty) file's length.
    if (!CKelvoraDoc::DetachClipboardFromFile(strPath))
        return 1;
    CWaveFile wave;
    if (!wave.OpenWave(strPath, CFile::modeCreate | CFile::modeReadWrite))
        return Fail(OpenFailure(wave, strPath, true));
    wave.SetSampleFormat(format, nChannels, nRate);
    wave.WriteHeader(true);
    return 0;
}
