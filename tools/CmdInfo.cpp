// SPDX-License-Identifier: MIT
#include "tools/Commands.h"

#include "document/CKelvoraDoc.h"
#include "document/EditJournal.h"
#include "document/UndoHistory.h"
#include "platform/CFileException.h"
#include "platform/Format.h"
#include "platform/Pcm.h"
#include "res/Strings.h"
#include "tools/ToolSupport.h"
#include "wavefile/CWaveFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
// One line of info: a number, or a text (quoted in JSON).
struct InfoField
{
    const char* pszKey;
    std::string strValue;
    // False also serves for a value that is already JSON, such as the history array, which has to
    // go out without a second round of quotes.
    bool bText = false;
};

std::string JsonString(const std::string& s)
{
    std::string out = "\"";
    // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and fall
    // into the below 0x20 branch.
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
        // s starts as "{", so a size above 1 means a field is already in it and a comma is due.
        s += (s.size() > 1 ? ", " : "") + JsonString(f.pszKey) + ": ";
        s += f.bText ? JsonString(f.strValue) : f.strValue;
    }
    std::printf("%s}\n", s.c_str());
}
} // namespace

namespace {
struct Descriptor
{
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// `info -`: the wave file on stdin as a path the store opens. A file redirected there is opened
// itself (so that its lock, its history and an interrupted edit show). A pipe is read through
// once into a sparse file in memory that holds only what the store reads: the chunks up to the
// data chunk's header and those after its stated end (at most the trailer the store keeps); the
// samples between are counted, so the memory stays small whatever the stream's length.
bool StdinAsFile(Descriptor& copy, std::string& strPath)
{
    auto fail = [](int err) {
        Fail(Format(Strings::kToolCannotOpen, Strings::kStandardInput, ErrorText(err).c_str()));
        return false;
    };
    struct stat st;
    if (fstat(STDIN_FILENO, &st) != 0)
        return fail(errno);
    if (S_ISREG(st.st_mode)) {
        strPath = "/proc/self/fd/0";
        return true;
    }
    if (isatty(STDIN_FILENO)) {
        Fail(Strings::kToolStdinTerminal);
        return false;
    }
    copy.fd = memfd_create("qorin-stdin", MFD_CLOEXEC);
    if (copy.fd < 0)
        return fail(errno);
    // Beyond these the store itself reads no further (its header scan, its trailer).
    constexpr int64_t kMaxHead = CWaveFile::kMaxTrailer;
    constexpr int64_t kHeadSlack = 4096;
    constexpr int64_t kMaxTail = CWaveFile::kMaxTrailer + 1024 * 1024;
    std::vector<uint8_t> head; // from the start to a little past the data chunk's header
    int64_t nWalk = 12;        // the next chunk header on the walk to the data chunk
    int64_t nHeadEnd = -1, nTailFrom = -1;
    int64_t nTotal = 0;
    std::vector<uint8_t> buffer(1024 * 1024);
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(errno);
        if (n == 0)
            break;
        if (nHeadEnd < 0 || int64_t(head.size()) < nHeadEnd) {
            head.insert(head.end(), buffer.begin(), buffer.begin() + n);
            while (nHeadEnd < 0 && nWalk + 8 <= int64_t(head.size())) {
                const uint32_t nSize = Le32(head.data() + nWalk + 4);
                if (std::memcmp(head.data() + nWalk, "data", 4) == 0) {
                    nHeadEnd = nWalk + 8 + kHeadSlack;
                    nTailFrom = nWalk + 8 + nSize;
                } else {
                    nWalk += 8 + int64_t(nSize) + (nSize & 1);
                }
            }
            if (nHeadEnd < 0 && int64_t(head.size()) >= kMaxHead)
                nHeadEnd = nTailFrom = kMaxHead; // no data chunk near the start: the store says so
            if (nHeadEnd >= 0 && int64_t(head.size()) > nHeadEnd)
                head.resize(size_t(nHeadEnd));
        }
        const int64_t nFrom = std::max(nTailFrom, nTotal);
        const int64_t nTo = std::min(nTailFrom + kMaxTail, nTotal + n);
        if (nTailFrom >= 0 && nFrom < nTo
            && ::pwrite(copy.fd, buffer.data() + (nFrom - nTotal), size_t(nTo - nFrom), nFrom)
                   != nTo - nFrom)
            return fail(errno);
        nTotal += n;
    }
    if (::pwrite(copy.fd, head.data(), head.size(), 0) != ssize_t(head.size())
        || ftruncate(copy.fd, nTotal) != 0)
        return fail(errno);
    strPath = "/proc/self/fd/" + std::to_string(copy.fd);
    return true;
}
} // namespace

int CmdInfo(const ToolArgs& args)
{
    std::string strPath = args.positional[0];
    const bool bStdin = strPath == "-";
    Descriptor copy;
    if (bStdin && !StdinAsFile(copy, strPath))
        return 1;
    // Only reads: a file another window or process holds is read past its lock.
    const unsigned nMode = CFile::modeRead | CFile::modeReadHeld;
    const std::string strName = bStdin ? Strings::kStandardInput : "";
    CWaveFile wave;
    auto number = [](long long n) { return std::to_string(n); };
    // An edit stopped part way may have left its header half written: its journal is looked at
    // before the header is judged, and told of alone when the header is not one to read yet.
    if (wave.OpenWave(strPath, nMode) && !wave.CheckEditable().empty()) {
        if (std::string strEdit = EditRecovery::Describe(wave.GetHandle()); !strEdit.empty()) {
            PrintInfo({{"undo_budget", number(UndoHistory::Budget())},
                       {"undo_use", number(UndoHistory::FolderUse())},
                       {"held", wave.IsHeldElsewhere() ? "yes" : "no", true},
                       {"interrupted", strEdit, true}},
                      args.Has("json"));
            return 0;
        }
    }
    wave.Close();
    if (!OpenEditable(wave, strPath, nMode, strName))
        return 1;

    const WaveHeader& h = wave.m_header;
    const int64_t nBytes = h.dataSize;
    const int nAlign = BytesPerFrame(h.nChannels, h.wBitsPerSample);
    const int64_t nFrames = nBytes / nAlign;
    std::vector<InfoField> fields = {
        {"rate", number(h.nSamplesPerSec)},
        {"channels", number(h.nChannels)},
        {"bits", number(h.wBitsPerSample)},
        {"format", wave.GetSampleFormat().Name(), true},
        {"data_offset", number(wave.m_nDataOffset)},
        {"data_bytes", number(nBytes)},
        {"frames", number(nFrames)},
        {"duration", Format("%.3f", static_cast<double>(nFrames) / h.nSamplesPerSec)},
        {"layout",
         wave.IsRf64()        ? "rf64"
         : wave.IsOwnLayout() ? "own"
                              : "other",
         true},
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

int MakeEmptyWave(const ToolArgs& args, const std::string& strPath, bool bReplace)
{
    uint32_t nRate = 44100;
    if (args.Has("rate")) {
        const std::string& v = args.Value("rate");
        if (v != "44100" && v != "22050" && v != "11025" && v != "48000" && v != "96000")
            return UsageError(
                args.pszCommand,
                BadValue("--rate", v,
                         Format(Strings::kToolChoices, "44100, 22050, 11025, 48000, 96000")));
        nRate = static_cast<uint32_t>(std::stoul(v));
    }
    const uint16_t nChannels = args.Has("mono") ? 1 : 2;
    SampleFormat format = args.Has("8bit") ? SampleFormat::Pcm8() : SampleFormat::Pcm16();
    if (args.Has("format")) {
        if (args.Has("8bit"))
            return UsageError(args.pszCommand, Strings::kToolFormatOr8Bit);
        format = SampleFormat::FromName(args.Value("format"));
        if (!format.IsKnown())
            return UsageError(args.pszCommand,
                              BadValue("--format", args.Value("format"),
                                       Format(Strings::kToolChoices,
                                              "pcm8, pcm16, pcm24, pcm32, float32, float64")));
    }

    // An existing file is only ever replaced when asked to (the editor's File New asks first); a
    // folder is refused by the open as no file.
    struct stat st;
    const bool bExists = lstat(strPath.c_str(), &st) == 0;
    const bool bFolder = bExists && S_ISDIR(st.st_mode);
    if (!bReplace && bExists && !bFolder)
        return Fail(Format(Strings::kToolNewExists, strPath.c_str()));

    // As File New does: create or truncate, set the format in the image, write the header from
    // the (empty) file's length.
    if (!CKelvoraDoc::DetachClipboardFromFile(strPath))
        return 1;
    CWaveFile wave;
    if (!wave.OpenWave(strPath, (bReplace || bFolder ? CFile::modeCreate : CFile::modeCreateNew)
                                    | CFile::modeReadWrite)) {
        if (wave.GetOpenError() == EEXIST) // made by someone else since the look
            return Fail(Format(Strings::kToolNewExists, strPath.c_str()));
        return Fail(OpenFailure(wave, strPath, true));
    }
    wave.SetSampleFormat(format, nChannels, nRate);
    wave.WriteHeader(true);
    return 0;
}

int CmdNew(const ToolArgs& args)
{
    return MakeEmptyWave(args, args.positional[0], args.Has("force"));
}
