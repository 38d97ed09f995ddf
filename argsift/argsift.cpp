// SPDX-License-Identifier: MIT
#include "argsift.h"

#include <climits>
#include <cstdio>
#include <cstring>

char* optarg = nullptr;
int opterr = 1;
int optind = 0;

namespace {

constexpr signed char END_OF_OPTIONS = -1;

// The next option letter of the current argument; null before the first argument is taken up.
char* nextChar = nullptr;

// Where optarg points after a reported missing argument. optarg is a char* (as in <unistd.h>),
// so this is writable storage rather than a string literal.
char emptyText[1] = "";

char* endOf(char* text) {
    return text + std::strlen(text);
}

// Raises optind and returns the argument it now indexes, or null when it is outside the vector.
// optind stops at INT_MAX rather than overflow on a caller that never stops calling, and a
// negative value the caller stored never indexes before the vector.
char* takeUpArgument(int argc, char* const argv[]) {
    if (optind < INT_MAX) ++optind;
    if (optind < 0 || optind >= argc) return nullptr;
    return argv[optind];
}

} // namespace

signed char argsift(const char* optstring, int argc, char* const argv[]) {
    if (nextChar == nullptr || *nextChar == '\0') {
        char* argument = takeUpArgument(argc, argv);
        if (argument == nullptr) return END_OF_OPTIONS;
        // A lone "-" ends the options too, as in POSIX; its end is never read past.
        if (argument[0] != '-' || argument[1] == '\0') {
            nextChar = endOf(argument);
            return END_OF_OPTIONS;
        }
        nextChar = argument + 1;
    }

    const char c = *nextChar;
    // "--", "---x" and the second dash of "-a-b" all end the options, so a dash in optstring is
    // never matched.
    if (c == '-') {
        nextChar = endOf(nextChar);
        return END_OF_OPTIONS;
    }
    ++nextChar;

    const char* listed = std::strchr(optstring, c);
    if (listed == nullptr) {
        if (opterr) std::fprintf(stderr, "Unknown option '%c'\n", static_cast<unsigned char>(c));
        return static_cast<signed char>(c);
    }

    if (listed[1] != ':') {
        optarg = nullptr;
        return static_cast<signed char>(c);
    }

    if (*nextChar != '\0') {
        optarg = nextChar;
        nextChar = endOf(nextChar);
        return static_cast<signed char>(c);
    }

    char* argument = takeUpArgument(argc, argv);
    if (argument != nullptr) {
        optarg = argument;
        nextChar = endOf(argument);
        return static_cast<signed char>(c);
    }

    if (opterr) {
        std::fprintf(stderr, "Argument missing for option '%c'\n", static_cast<unsigned char>(c));
        optarg = emptyText;
    }
    return static_cast<signed char>(c);
}
