// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

// Commands as data. Each class that handles commands has a small table of
// {id, handler, enable rule}; the router offers an id to the targets in order (view, document,
// child frame, main frame, application) and the first table holding it handles it. An id that
// no table holds is disabled.

// The state object an enable rule sets.
class CCmdUI
{
public:
    explicit CCmdUI(unsigned nID) : m_nID(nID) {}
    void Enable(bool bOn = true) { m_bEnabled = bOn; }
    void SetCheck(bool bOn = true) { m_bChecked = bOn; }
    unsigned m_nID;
    bool m_bEnabled = true;
    bool m_bChecked = false;
};

class CommandTarget
{
public:
    virtual ~CommandTarget() = default;
    // With pCmdUI nullptr: run the handler. Otherwise: run the enable rule into *pCmdUI (an entry
    // without a rule leaves it enabled). Returns whether this target's table holds nID.
    virtual bool OnCmdMsg(unsigned nID, CCmdUI* pCmdUI) = 0;
};

template <class T> struct CommandEntry
{
    unsigned nID;
    void (T::*pfnHandler)();
    void (T::*pfnUpdate)(CCmdUI*); // nullptr: always enabled
};

template <class T, size_t N>
bool DispatchCommand(T* pTarget, const CommandEntry<T> (&map)[N], unsigned nID, CCmdUI* pCmdUI)
{
    for (const CommandEntry<T>& e : map) {
        if (e.nID != nID)
            continue;
        if (pCmdUI) {
            pCmdUI->Enable(true);
            if (e.pfnUpdate)
                (pTarget->*e.pfnUpdate)(pCmdUI);
        } else if (e.pfnHandler) {
            (pTarget->*e.pfnHandler)();
        }
        return true;
    }
    return false;
}
