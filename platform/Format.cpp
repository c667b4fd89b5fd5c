// SPDX-License-Identifier: MIT
#include "platform/Format.h"

#include <cstdarg>
#include <cstdio>

std::string Format(const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, pszFormat, copy);
    va_end(copy);
    std::string s;
    if (n > 0) {
        s.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(s.data(), s.size(), pszFormat, args);
        s.resize(static_cast<size_t>(n));
    }
    va_end(args);
    return s;
}
