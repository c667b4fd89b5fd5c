#include "tools/Commands.h"

int CmdRender(const Args&)
{
    return Fail("not built yet");
}

