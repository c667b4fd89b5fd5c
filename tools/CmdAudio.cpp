#include "tools/Commands.h"

int CmdPlay(const Args&)
{
    return Fail("not built yet");
}

int CmdRecord(const Args&)
{
    return Fail("not built yet");
}

