// SPDX-License-Identifier: MIT
#include "tools/Commands.h"

#include "document/CKelvoraDoc.h"
#include "platform/Application.h"
#include "platform/CFileException.h"
#include "platform/Format.h"
#include "res/Strings.h"
#include "tools/ToolSupport.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <getopt.h>
#include <new>
#include <set>

#ifndef QORIN_VERSION
#define QORIN_VERSION "0"
#endif

namespace {
using namespace Strings;

// What new (and record, making its file) can make: File New's formats and rates.
constexpr const char* kNewRates = "44100|22050|11025|48000|96000";
constexpr const char* kNewFormats = "pcm8|pcm16|pcm24|pcm32|float32|float64";

const std::vector<ToolOption> kEditOptions = {{"messages", nullptr, kToolHelpMessages}};
// The edits that keep undo data.
const std::vector<ToolOption> kUndoableOptions = {{"messages", nullptr, kToolHelpMessages},
                                                  {"no-undo", nullptr, kToolHelpNoUndo}};

// Adding a command is adding a line here (and its function in Commands.h).
const ToolCommand kCommands[] = {
    {"info", CmdInfo, {"FILE"}, {{"json", nullptr, kToolHelpInfoJson}}, kToolHelpInfo, false},
    {"new",
     CmdNew,
     {"FILE"},
     {{"rate", kNewRates, kToolHelpRate},
      {"mono", nullptr, kToolHelpMono},
      {"8bit", nullptr, kToolHelp8Bit},
      {"format", kNewFormats, kToolHelpFormat},
      {"force", nullptr, kToolHelpForce}},
     kToolHelpNew,
     false},
    {"delete", CmdDelete, {"FILE", "LEFT", "RIGHT"}, kUndoableOptions, kToolHelpDelete, true},
    {"copy-to",
     CmdCopyTo,
     {"FILE", "LEFT", "RIGHT", "NEWFILE"},
     kEditOptions,
     kToolHelpCopyTo,
     true},
    {"copy", CmdCopy, {"FILE", "LEFT", "RIGHT"}, {}, kToolHelpCopy, true},
    {"paste",
     CmdPaste,
     {"FILE", "LEFT", "RIGHT"},
     {{"messages", nullptr, kToolHelpMessages},
      {"no-undo", nullptr, kToolHelpNoUndo},
      {"resample", "soxr|hold", kToolHelpResample}},
     kToolHelpPaste,
     true},
    {"undo", CmdUndo, {"FILE"}, kEditOptions, kToolHelpUndo, false},
    {"redo", CmdRedo, {"FILE"}, kEditOptions, kToolHelpRedo, false},
    {"render",
     CmdRender,
     {"FILE"},
     {{"out", "PICTURE.png", kToolHelpOut, true},
      {"width", "W", kToolHelpWidth},
      {"height", "H", kToolHelpHeight},
      {"zoom", "Z", kToolHelpZoom},
      {"start", "POS", kToolHelpStart},
      {"scale", "Y", kToolHelpScale},
      {"left", "POS", kToolHelpLeft},
      {"right", "POS", kToolHelpRight},
      {"active", "1|2", kToolHelpActive},
      {"play", "POS", kToolHelpPlayPos},
      {"playhead", nullptr, kToolHelpPlayhead},
      {"shade-selection", nullptr, kToolHelpShadeSelection},
      {"peaks", nullptr, kToolHelpPeaks},
      {"fit-height", nullptr, kToolHelpFitHeight}},
     kToolHelpRender,
     true},
    {"play",
     CmdPlay,
     {"FILE"},
     {{"from", "POS", kToolHelpFrom}, {"volume", "PERCENT", kToolHelpVolume}},
     kToolHelpPlay,
     true},
    {"record",
     CmdRecord,
     {"FILE"},
     {{"seconds", "S", kToolHelpSeconds, true},
      {"from", "POS", kToolHelpRecordFrom},
      {"no-undo", nullptr, kToolHelpNoUndo},
      {"rate", kNewRates, kToolHelpRecordRate},
      {"mono", nullptr, kToolHelpMono},
      {"8bit", nullptr, kToolHelp8Bit},
      {"format", kNewFormats, kToolHelpFormat}},
     kToolHelpRecord,
     true},
    {"recover", CmdRecover, {"[FILE]"}, {}, kToolHelpRecover, false},
};

const ToolCommand* FindCommand(const char* pszName)
{
    for (const ToolCommand& c : kCommands) {
        if (std::strcmp(c.pszName, pszName) == 0)
            return &c;
    }
    return nullptr;
}

std::string UsageLine(const ToolCommand& c)
{
    std::string s = std::string("usage: qorin-edit ") + c.pszName;
    for (const char* p : c.positional)
        s += std::string(" ") + p;
    for (const ToolOption& o : c.options) {
        const std::string strOption =
            std::string("--") + o.pszName + (o.pszValue ? std::string(" ") + o.pszValue : "");
        s += o.bRequired ? " " + strOption : " [" + strOption + "]";
    }
    return s;
}

void PrintUsage(FILE* out)
{
    std::fprintf(out, "usage: qorin-edit COMMAND ARGS...\n");
    for (const ToolCommand& c : kCommands)
        std::fprintf(out, "  %s\n", UsageLine(c).c_str() + std::strlen("usage: "));
    std::fprintf(out, "  qorin-edit --version\n%s\n%s\n", kToolHelpMain, kToolHelpStatus);
}

void PrintHelp(const ToolCommand& c)
{
    std::printf("%s\n%s\n", UsageLine(c).c_str(), c.pszSummary);
    std::printf("%s\n", kToolHelpOptions);
    for (const ToolOption& o : c.options) {
        const std::string strOption =
            std::string("--") + o.pszName + (o.pszValue ? std::string("=") + o.pszValue : "");
        std::printf("  %-24s %s\n", strOption.c_str(), o.pszHelp);
    }
    std::printf("  %-24s %s\n", "-h, --help", kToolHelpHelp);
    if (c.bPositions)
        std::printf("%s\n", kToolHelpPositions);
    std::printf("%s\n", kToolHelpStatus);
}

// getopt_long would read a word such as "-1" (paste's "no markers") as a cluster of short
// options: such words reach it under a stand-in that cannot start an option, and come back as
// they were, as positional arguments or option values alike.
bool LooksNegative(const char* psz)
{
    return psz[0] == '-' && psz[1] >= '0' && psz[1] <= '9';
}

// The words after the command name into args, checked against the command's entry; 0 when they
// fit, else the usage error's status (or -1 when --help was asked for and printed).
int ParseCommandLine(const ToolCommand& c, int argc, char** argv, ToolArgs& args)
{
    args.pszCommand = c.pszName;
    std::vector<option> longOptions;
    for (const ToolOption& o : c.options)
        longOptions.push_back(
            {o.pszName, o.pszValue ? required_argument : no_argument, nullptr, 0});
    longOptions.push_back({"help", no_argument, nullptr, 'h'});
    longOptions.push_back({nullptr, 0, nullptr, 0});

    std::vector<std::string> standIns;
    standIns.reserve(static_cast<size_t>(argc));
    std::vector<char*> words = {const_cast<char*>(c.pszName)};
    std::set<const char*> masked;
    for (int i = 0; i < argc; ++i) {
        if (LooksNegative(argv[i])) {
            standIns.push_back(std::string("\x1f") + argv[i]);
            words.push_back(standIns.back().data());
            masked.insert(words.back());
        } else {
            words.push_back(argv[i]);
        }
    }
    words.push_back(nullptr);
    auto unmask = [&](const char* psz) { return std::string(masked.count(psz) ? psz + 1 : psz); };

    opterr = 0;
    optind = 0;
    const int nWords = static_cast<int>(words.size()) - 1;
    int nIndex = -1;
    int ch;
    while ((ch = getopt_long(nWords, words.data(), ":h", longOptions.data(), &nIndex)) != -1) {
        const std::string strWord = unmask(words[static_cast<size_t>(optind - 1)]);
        if (ch == 'h') {
            PrintHelp(c);
            return -1;
        }
        if (ch == ':')
            return UsageError(c.pszName, Format(kToolNeedsValue, c.pszName, strWord.c_str()));
        if (ch == '?')
            return UsageError(c.pszName, Format(kToolUnknownOption, c.pszName,
                                                optopt ? std::string{'-', char(optopt)}.c_str()
                                                       : strWord.c_str()));
        args.option[longOptions[static_cast<size_t>(nIndex)].name] =
            optarg ? unmask(optarg) : std::string();
        nIndex = -1;
    }
    for (int i = optind; i < nWords; ++i)
        args.positional.push_back(unmask(words[static_cast<size_t>(i)]));
    if (args.positional.size() < c.positional.size()
        && c.positional[args.positional.size()][0] != '[')
        return UsageError(c.pszName,
                          Format(kToolMissingArg, c.pszName, c.positional[args.positional.size()]));
    if (args.positional.size() > c.positional.size())
        return UsageError(c.pszName, Format(kToolExtraArg, c.pszName,
                                            args.positional[c.positional.size()].c_str()));
    for (const ToolOption& o : c.options) {
        if (o.bRequired && !args.Has(o.pszName))
            return UsageError(c.pszName, Format(kToolMissingArg, c.pszName,
                                                (std::string("--") + o.pszName).c_str()));
    }
    return 0;
}
} // namespace

int Fail(const std::string& strText, int nStatus)
{
    std::fprintf(stderr, "qorin-edit: %s\n", TerminalLine(strText).c_str());
    return nStatus;
}

int UsageError(const char* pszCommand, const std::string& strText)
{
    Fail(strText);
    if (const ToolCommand* pCommand = FindCommand(pszCommand))
        std::fprintf(stderr, "%s\n", UsageLine(*pCommand).c_str());
    return 2;
}

namespace {
// For benchmarks that set an edit beside its alternatives: QORIN_BENCH_SIDE=tail always moves
// the tail, =collapse gives the padding's blocks back by collapse instead of punching them.
void TakeBenchSide()
{
    const char* pszSide = std::getenv("QORIN_BENCH_SIDE");
    if (!pszSide)
        return;
    CKelvoraDoc::s_editOptions.bForceTail = std::strcmp(pszSide, "tail") == 0;
    CKelvoraDoc::s_editOptions.bCollapse = std::strcmp(pszSide, "collapse") == 0;
}
} // namespace

namespace {
// What reaches stdout counts as much as what the command did: a text that could not be written
// there (a full disk, a closed pipe) makes a command that had succeeded fail.
int Finish(int nStatus)
{
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return nStatus;
    const int err = errno != 0 ? errno : EIO;
    Fail(Format(kToolCannotWrite, kStandardOutput, ErrorText(err).c_str()));
    return nStatus == 0 ? 1 : nStatus;
}

// "-" stands for stdin as info's FILE and for stdout as copy-to's NEWFILE (and render's --out);
// anywhere else it would silently make or look for a file of that name.
bool DashAllowed(const ToolCommand& c, size_t nIndex)
{
    return (std::strcmp(c.pszName, "info") == 0 && nIndex == 0)
           || (std::strcmp(c.pszName, "copy-to") == 0 && nIndex == 3);
}

int Run(int argc, char** argv)
{
    if (argc < 2) {
        PrintUsage(stderr);
        return 2;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        PrintUsage(stdout);
        return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("qorin-edit %s\n", QORIN_VERSION);
        return 0;
    }
    const ToolCommand* pCommand = FindCommand(argv[1]);
    if (!pCommand) {
        Fail(Format(kToolUnknownCommand, argv[1]));
        PrintUsage(stderr);
        return 2;
    }
    ToolArgs args;
    if (int nStatus = ParseCommandLine(*pCommand, argc - 2, argv + 2, args); nStatus != 0)
        return nStatus < 0 ? 0 : nStatus;
    for (size_t i = 0; i < args.positional.size(); ++i) {
        if (args.positional[i] == "-" && !DashAllowed(*pCommand, i))
            return UsageError(pCommand->pszName,
                              Format(kToolNoDash, pCommand->pszName, pCommand->positional[i]));
    }
    // Lines about the command's file name it; every file it names is quoted in them.
    for (size_t i = 0; i < args.positional.size(); ++i) {
        const std::string strRole = pCommand->positional[i];
        if (strRole.find("FILE") == std::string::npos)
            continue;
        const std::string& strName = args.positional[i] == "-"
                                         ? std::string(i == 0 ? kStandardInput : kStandardOutput)
                                         : args.positional[i];
        if (i == 0)
            SetCommandFile(strName);
        else
            MentionFile(strName);
    }
    TakeBenchSide();
    try {
        return pCommand->pfnRun(args);
    } catch (const CFileException& e) {
        return Fail(e.Describe());
    } catch (const std::bad_alloc&) {
        return FailOnFile(kToolOutOfMemory);
    } catch (const std::exception& e) {
        return FailOnFile(e.what());
    }
}
} // namespace

int main(int argc, char** argv)
{
    Application::Get().SetMessageBoxes(&TheToolBoxes());
    return Finish(Run(argc, argv));
}
