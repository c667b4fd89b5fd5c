#include "tools/Commands.h"

#include "platform/CFileException.h"
#include "res/Strings.h"

#include <cstdio>
#include <cstring>
#include <exception>

namespace {
const ToolCommand kCommands[] = {
    {"info", CmdInfo, "info FILE"},
    {"new", CmdNew, "new FILE [--rate 44100|22050|11025] [--mono] [--8bit]"},
    {"delete", CmdDelete, "delete FILE LEFT RIGHT [--messages] [--no-undo]"},
    {"copy-to", CmdCopyTo, "copy-to FILE LEFT RIGHT NEWFILE [--messages]"},
    {"copy", CmdCopy, "copy FILE LEFT RIGHT"},
    {"paste", CmdPaste, "paste FILE LEFT RIGHT [--messages] [--no-undo]"},
    {"undo", CmdUndo, "undo FILE [--messages]"},
    {"redo", CmdRedo, "redo FILE [--messages]"},
    {"render", CmdRender,
     "render FILE --out PICTURE.png [--width W] [--height H] [--zoom Z] [--start FRAME] "
     "[--scale Y] [--left L --right R] [--active 1|2] [--play FRAME]"},
    {"play", CmdPlay, "play FILE [--from FRAME] [--volume PERCENT]"},
    {"record", CmdRecord, "record FILE --from FRAME --seconds S"},
    {"recover", CmdRecover, "recover FILE"},
};

void PrintUsage(FILE* out)
{
    std::fprintf(out, "usage: qorin-edit COMMAND ARGS...\n");
    for (const ToolCommand& c : kCommands)
        std::fprintf(out, "  qorin-edit %s\n", c.pszUsage);
}
} // namespace

int Fail(const std::string& strText, int nStatus)
{
    std::fprintf(stderr, "qorin-edit: %s\n", strText.c_str());
    return nStatus;
}

int UsageError(const char* pszCommand)
{
    for (const ToolCommand& c : kCommands) {
        if (std::strcmp(c.pszName, pszCommand) == 0)
            std::fprintf(stderr, "usage: qorin-edit %s\n", c.pszUsage);
    }
    return 2;
}

int main(int argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        PrintUsage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    for (const ToolCommand& c : kCommands) {
        if (std::strcmp(c.pszName, argv[1]) != 0)
            continue;
        Args args(argv + 2, argv + argc);
        try {
            return c.pfnRun(args);
        } catch (const CFileException& e) {
            return Fail(e.Describe());
        } catch (const std::bad_alloc&) {
            return Fail(Strings::kToolOutOfMemory);
        } catch (const std::exception& e) {
            return Fail(e.what());
        }
    }
    std::fprintf(stderr, "qorin-edit: unknown command '%s'\n", argv[1]);
    PrintUsage(stderr);
    return 2;
}
