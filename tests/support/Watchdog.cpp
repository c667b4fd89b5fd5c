// SPDX-License-Identifier: MIT
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {
// Written before the alarm is set, read only by the handler.
char g_szLine[512];
size_t g_nLine = 0;

void OnAlarm(int)
{
    ssize_t nDone = write(STDERR_FILENO, g_szLine, g_nLine);
    (void)nDone;
    _exit(1);
}

class Bound : public testing::EmptyTestEventListener
{
public:
    explicit Bound(unsigned nSeconds) : m_nSeconds(nSeconds) {}
    void OnTestStart(const testing::TestInfo& info) override
    {
        std::snprintf(g_szLine, sizeof g_szLine,
                      "FAIL: %s.%s did not end within %u s: it waits on something that does "
                      "not answer\n",
                      info.test_suite_name(), info.name(), m_nSeconds);
        g_nLine = std::strlen(g_szLine);
        alarm(m_nSeconds);
    }
    void OnTestEnd(const testing::TestInfo&) override { alarm(0); }

private:
    unsigned m_nSeconds;
};
} // namespace

namespace testing_support {
bool BoundEachTest(unsigned nSeconds)
{
    static const bool bInstalled = [nSeconds] {
        struct sigaction sa = {};
        sa.sa_handler = OnAlarm;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGALRM, &sa, nullptr);
        testing::UnitTest::GetInstance()->listeners().Append(new Bound(nSeconds));
        return true;
    }();
    return bInstalled;
}
} // namespace testing_support
