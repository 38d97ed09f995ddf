// SPDX-License-Identifier: MIT
// The probes' common output: one line per scanner call, "<result> <optarg> <optind>".
// The result is the letter when printable, otherwise its value as a signed number (-1);
// optarg is "null" or its text in brackets, so an empty argument shows as "[]".
#pragma once

#include <cctype>
#include <cstdio>

inline void reportCall(const char* result, const char* argument, int index) {
    if (argument == nullptr)
        std::printf("%s null %d\n", result, index);
    else
        std::printf("%s [%s] %d\n", result, argument, index);
}

inline void reportResult(int result, const char* argument, int index) {
    char text[8];
    if (result >= 0 && std::isgraph(result))
        std::snprintf(text, sizeof text, "%c", result);
    else
        std::snprintf(text, sizeof text, "%d", result);
    reportCall(text, argument, index);
}
