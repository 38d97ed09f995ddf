// SPDX-License-Identifier: MIT
// An ALDL frame, as kurto, the simulator and aldlview all take it: byte 0 the id, byte 1 the
// length byte, byte 2 the mode (on frames that have one), the last byte the checksum. These few
// rules live here once; everything that frames, builds or decodes bytes uses them.
#pragma once

#include <cstdint>

// A frame's header: the id, the length byte and the mode byte.
inline constexpr int HEADER_LENGTH = 3;
// The length byte is LENGTH_BASE plus the count of bytes after the header, checksum included.
inline constexpr int LENGTH_BASE = 0x55;
// The longest frame a length byte can announce: 0xFF counts 170 bytes after the header.
inline constexpr int FRAME_LENGTH_MAX = HEADER_LENGTH + 0xFF - LENGTH_BASE;

// The whole frame's length in bytes that a length byte announces, or -1 below LENGTH_BASE (no
// frame begins there).
constexpr int announcedFrameLength(std::uint8_t lengthByte) {
    return lengthByte < LENGTH_BASE ? -1 : HEADER_LENGTH + lengthByte - LENGTH_BASE;
}

// The 8-bit sum of bytes[0, count): a sound frame, its checksum included, sums to 0.
constexpr std::uint8_t frameSum(const std::uint8_t* bytes, int count) {
    unsigned sum = 0;
    for (int i = 0; i < count; ++i)
        sum += bytes[i];
    return static_cast<std::uint8_t>(sum);
}

// The checksum byte that makes bytes[0, count) followed by it sum to 0.
constexpr std::uint8_t frameChecksum(const std::uint8_t* bytes, int count) {
    return static_cast<std::uint8_t>(0x100 - frameSum(bytes, count));
}
