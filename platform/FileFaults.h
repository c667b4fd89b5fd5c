#pragma once

#include <cstdint>
#include <functional>

// A file layer that fails on demand, for tests: when a hook is installed it is asked before every
// transfer, length query, length change and allocation; a non-zero return is raised as that errno.
namespace FileFaults {
enum class Op
{
    Read,
    Write,
    SetLength,
    Allocate,
    Length, // the length query (nPos and nBytes 0)
};
using Hook = std::function<int(Op op, int fd, int64_t nPos, int64_t nBytes)>;

void Install(Hook hook);
void Clear();
int Check(Op op, int fd, int64_t nPos, int64_t nBytes);
} // namespace FileFaults
