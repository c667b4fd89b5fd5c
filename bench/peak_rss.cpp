// SPDX-License-Identifier: MIT
// Runs a command and prints its peak resident memory in KiB and the processor time it took (user
// and system, in microseconds) on stderr (from wait4's rusage), so the benchmarks need no
// /usr/bin/time. Exits with the command's status.
// usage: peak_rss COMMAND ARGS...
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: peak_rss COMMAND ARGS...\n");
        return 2;
    }
    pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[1], argv + 1);
        std::perror(argv[1]);
        _exit(127);
    }
    int status = 0;
    struct rusage ru
    {
    };
    if (pid < 0 || wait4(pid, &status, 0, &ru) != pid)
        return 1;
    std::fprintf(stderr, "peak_rss_kib %ld\n", ru.ru_maxrss);
    std::fprintf(stderr, "cpu_us %lld\n",
                 (long long)(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000000
                     + ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
