// SPDX-License-Identifier: MIT
#include "platform/Application.h"

#include <cstdio>

namespace {
// Lets Bar() return a reference at any time, so callers need no null test.
class NullBar : public MessageBar
{
public:
    void SetMessage(const std::string&) override {}
    void SetProgressRange(int) override {}
    void SetProgressPos(int) override {}
};

class StderrBoxes : public MessageBoxes
{
public:
    int Show(const std::string& strText, const std::string&, unsigned nFlags) override
    {
        // The caption is dropped; the answer is worked out from nFlags alone, without waiting for
        // input.
        std::fprintf(stderr, "%s\n", strText.c_str());
        return MB::DefaultResult(nFlags);
    }
};

NullBar g_nullBar;
StderrBoxes g_stderrBoxes;
} // namespace

Application& Application::Get()
{
    // Built on the first call. The constructor only stores the addresses of the two defaults.
    static Application app;
    return app;
}

Application::Application() : m_pBar(&g_nullBar), m_pBoxes(&g_stderrBoxes) {}

void Application::SetMessageBar(MessageBar* pBar)
{
    m_pBar = pBar ? pBar : &g_nullBar;
}

void Application::SetMessageBoxes(MessageBoxes* pBoxes)
{
    m_pBoxes = pBoxes ? pBoxes : &g_stderrBoxes;
}
