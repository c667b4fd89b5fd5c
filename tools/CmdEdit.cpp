#include "tools/Commands.h"

int CmdDelete(const Args&)
{
    return Fail("not built yet");
}

int CmdCopyTo(const Args&)
{
    return Fail("not built yet");
}

int CmdCopy(const Args&)
{
    return Fail("not built yet");
}

int CmdPaste(const Args&)
{
    return Fail("not built yet");
}

