// SPDX-License-Identifier: MIT
// snprintf into a fixed field, cut short where it does not fit: paths and names from the
// system have no bound the compiler can see, and a cut name is all a report can do with them.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

#if defined(__GNUC__)
__attribute__((format(printf, 3, 4)))
#endif
inline int
textf(char* out, std::size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(out, size, format, args);
    va_end(args);
    return length;
}
