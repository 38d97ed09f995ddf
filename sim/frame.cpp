// SPDX-License-Identifier: MIT
#include "frame.h"

std::uint8_t frameSum(std::span<const std::uint8_t> bytes) {
    return frameSum(bytes.data(), static_cast<int>(bytes.size()));
}

void setChecksum(Frame& frame) {
    if (frame.size == 0) return;
    frame.bytes[frame.size - 1] =
        frameChecksum(frame.bytes.data(), static_cast<int>(frame.size) - 1);
}

std::size_t frameSizeFor(std::uint8_t lengthByte) {
    const int length = announcedFrameLength(lengthByte);
    return length < 0 ? 0 : static_cast<std::size_t>(length);
}

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isSeparator(char c) {
    return c == ' ' || c == '\t' || c == ',' || c == '\r' || c == '\n';
}

} // namespace

int parseHexLine(std::string_view line, Frame& out) {
    out.size = 0;
    std::size_t i = 0;
    while (i < line.size()) {
        if (isSeparator(line[i])) {
            ++i;
            continue;
        }
        if (i + 1 >= line.size()) return -1;
        int high = hexDigit(line[i]);
        int low = hexDigit(line[i + 1]);
        if (high < 0 || low < 0) return -1;
        if (i + 2 < line.size() && !isSeparator(line[i + 2])) return -1;
        if (out.size == kFrameMax) return -1;
        out.bytes[out.size++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    return static_cast<int>(out.size);
}
