// SPDX-License-Identifier: MIT
#include "frame_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// Long enough for a full frame with generous separators; longer lines are refused.
constexpr std::size_t kLineMax = kFrameMax * 4 + 2;

} // namespace

int loadFrameFile(const char* path, std::vector<Frame>& out, char* error, std::size_t errorSize) {
    out.clear();
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) {
        std::snprintf(error, errorSize, "cannot open frames file '%s': %s", path,
                      std::strerror(errno));
        return -1;
    }
    char line[kLineMax];
    int lineNumber = 0;
    int result = 0;
    while (std::fgets(line, sizeof line, file) != nullptr) {
        ++lineNumber;
        std::string_view text(line);
        if (!text.ends_with('\n') && !std::feof(file)) {
            std::snprintf(error, errorSize, "%s:%d: line too long", path, lineNumber);
            result = -1;
            break;
        }
        std::size_t first = text.find_first_not_of(" \t\r\n");
        if (first == std::string_view::npos || text[first] == '#') continue;
        Frame frame;
        if (parseHexLine(text, frame) < 0) {
            std::snprintf(error, errorSize, "%s:%d: not a frame of hex bytes", path, lineNumber);
            result = -1;
            break;
        }
        out.push_back(frame);
    }
    std::fclose(file);
    if (result == 0 && out.empty()) {
        std::snprintf(error, errorSize, "frames file '%s' holds no frames", path);
        result = -1;
    }
    return result;
}
