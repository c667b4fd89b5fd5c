// SPDX-License-Identifier: MIT
// exec_mark PROGRAM [ARGS...]: sets QORIN_BENCH_T0 to the nanoseconds of CLOCK_MONOTONIC and
// executes PROGRAM in its place, so that a preloaded first_write measures from the exec.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: exec_mark PROGRAM [ARGS...]\n");
        return 2;
    }
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const std::string strT0 = std::to_string(ts.tv_sec * 1000000000LL + ts.tv_nsec);
    setenv("QORIN_BENCH_T0", strT0.c_str(), 1);
    execvp(argv[1], argv + 1);
    std::perror(argv[1]);
    return 127;
}
