// SPDX-License-Identifier: MIT
#include "app/CommandRouter.h"

#include "platform/Application.h"
#include "platform/CFileException.h"
#include "res/Strings.h"

#include <new>

bool CommandRouter::UpdateCmdUI(CCmdUI& cmdUI) const
{
    for (CommandTarget* pTarget : m_chain()) {
        if (!pTarget)
            continue;
        try {
            if (pTarget->OnCmdMsg(cmdUI.m_nID, &cmdUI))
                return true;
        } catch (const CFileException&) {
            // A rule that cannot read what it needs (the paste rule's clipboard file) offers
            // nothing; a box here would come back at every refresh.
            cmdUI.Enable(false);
            return true;
        } catch (const std::bad_alloc&) {
            cmdUI.Enable(false);
            return true;
        }
    }
    cmdUI.Enable(false);
    return false;
}

bool CommandRouter::IsEnabled(unsigned nID) const
{
    CCmdUI cmdUI(nID);
    UpdateCmdUI(cmdUI);
    return cmdUI.m_bEnabled;
}

bool CommandRouter::Execute(unsigned nID)
{
    for (CommandTarget* pTarget : m_chain()) {
        if (!pTarget)
            continue;
        CCmdUI cmdUI(nID);
        bool bHeld;
        try {
            bHeld = pTarget->OnCmdMsg(nID, &cmdUI);
        } catch (const CFileException&) {
            return false;
        } catch (const std::bad_alloc&) {
            return false;
        }
        if (!bHeld)
            continue;
        if (!cmdUI.m_bEnabled)
            return false;
        try {
            pTarget->OnCmdMsg(nID, nullptr);
        } catch (const CFileException& e) {
            Application::Get().MessageBox(e.Describe(), {}, MB::OK | MB::ICONEXCLAMATION);
        } catch (const std::bad_alloc&) {
            // A buffer an edit could not have ends it where it is, as a file error does; nothing
            // may leave a slot of the event loop.
            Application::Get().MessageBox(Strings::kOutOfMemory, {}, MB::OK | MB::ICONEXCLAMATION);
        }
        return true;
    }
    return false;
}
