// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// printf-style formatting into a std::string (GCC 12 has no <format>).
std::string Format(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
