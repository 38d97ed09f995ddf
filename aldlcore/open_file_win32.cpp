// SPDX-License-Identifier: MIT
#include "open_file.h"

#include <string>

std::FILE* openFile(const char* path, const char* mode) {
    // "N": the C library's own flag for a handle that child processes do not inherit.
    return std::fopen(path, (std::string(mode) + "N").c_str());
}
