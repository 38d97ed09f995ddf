// SPDX-License-Identifier: MIT
#include "open_file.h"

#include <string>

std::FILE* openFile(const char* path, const char* mode) {
    // "e": the descriptor is opened with O_CLOEXEC, so no exec'd child inherits it.
    return std::fopen(path, (std::string(mode) + "e").c_str());
}
