// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// The progress sink of every long operation. Each call must be visible at once: the edits block
// the user-interface thread from start to end.
class MessageBar
{
public:
    virtual ~MessageBar() = default;
    virtual void SetMessage(const std::string& strText) = 0;
    virtual void SetProgressRange(int nMax) = 0; // range 0 .. nMax
    virtual void SetProgressPos(int nPos) = 0;
};
