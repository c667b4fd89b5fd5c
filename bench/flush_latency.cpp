// SPDX-License-Identifier: MIT
// The unit of a short edit's cost: the time of one fdatasync after a 4 KiB write, in place, on
// the disk of FILE (made when missing). Prints the median of N (default 9) in microseconds.
// usage: flush_latency FILE [N]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {
long long NowUs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000LL + ts.tv_nsec / 1000;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: flush_latency FILE [N]\n");
        return 2;
    }
    const int n = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    int fd = open(argv[1], O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    static char block[4096];
    // The block exists on disk first: the figure is a flush of a write in place, as an edit's.
    if (pwrite(fd, block, sizeof block, 0) != ssize_t(sizeof block) || fdatasync(fd) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<long long> times;
    for (int i = 0; i < n; ++i) {
        block[0] = char(i);
        const long long t0 = NowUs();
        if (pwrite(fd, block, sizeof block, 0) != ssize_t(sizeof block) || fdatasync(fd) != 0) {
            std::perror(argv[1]);
            return 1;
        }
        times.push_back(NowUs() - t0);
    }
    std::sort(times.begin(), times.end());
    std::printf("%lld\n", times[times.size() / 2]);
    close(fd);
    return 0;
}
