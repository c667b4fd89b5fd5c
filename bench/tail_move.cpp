// SPDX-License-Identifier: MIT
// The baseline of the paste benchmark: moves the bytes [FROM, end of file) of FILE to TO in place,
// in 1 MiB blocks with plain pread/pwrite, back to front when the move goes towards the end.
// usage: tail_move FILE FROM TO [--fdatasync]   (the last: flush the file once at the end)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    bool bSync = argc == 5 && std::strcmp(argv[4], "--fdatasync") == 0;
    if (argc != 4 && !bSync) {
        std::fprintf(stderr, "usage: tail_move FILE FROM TO [--fdatasync]\n");
        return 2;
    }
    int fd = open(argv[1], O_RDWR);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    const off_t nFrom = std::atoll(argv[2]), nTo = std::atoll(argv[3]);
    const off_t nCount = st.st_size - nFrom;
    const off_t kBlock = 1 << 20;
    std::vector<char> buf(kBlock);
    off_t nBlocks = (nCount + kBlock - 1) / kBlock;
    for (off_t i = 0; i < nBlocks; ++i) {
        off_t k = nTo > nFrom ? nBlocks - 1 - i : i;
        off_t n = k == nBlocks - 1 ? nCount - k * kBlock : kBlock;
        if (pread(fd, buf.data(), n, nFrom + k * kBlock) != n
            || pwrite(fd, buf.data(), n, nTo + k * kBlock) != n) {
            std::perror("move");
            return 1;
        }
    }
    if (nTo < nFrom && ftruncate(fd, nTo + nCount) != 0)
        return 1;
    if (bSync && fdatasync(fd) != 0)
        return 1;
    return close(fd) == 0 ? 0 : 1;
}
