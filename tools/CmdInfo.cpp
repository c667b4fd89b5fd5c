#include "tools/Commands.h"

int CmdInfo(const Args&)
{
    return Fail("not built yet");
}

int CmdNew(const Args&)
{
    return Fail("not built yet");
}

