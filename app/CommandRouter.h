// SPDX-License-Identifier: MIT
#pragma once

#include "platform/CommandTarget.h"

#include <functional>
#include <vector>

// Walks a command through the targets of the moment (active view, its document, the child
// frame, the main frame, the application); the first whose table holds the id handles it, and an
// id nobody holds is disabled. File errors raised by a handler, and a memory shortage
// (std::bad_alloc), end the command here and are shown in a message box: this is the one place
// that catches them.
class CommandRouter
{
public:
    using Chain = std::function<std::vector<CommandTarget*>()>;
    explicit CommandRouter(Chain chain) : m_chain(std::move(chain)) {}

    // Runs the enable rule of the first target holding the id; disables an id nobody holds.
    // Returns whether some target holds it.
    bool UpdateCmdUI(CCmdUI& cmdUI) const;
    bool IsEnabled(unsigned nID) const;

    // Runs the handler when the command is enabled. Returns whether a handler ran.
    bool Execute(unsigned nID);

private:
    Chain m_chain;
};
