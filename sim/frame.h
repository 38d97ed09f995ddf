// SPDX-License-Identifier: MIT
// The simulator's frames: a fixed area with a size, and the hex text of its frame files.
#pragma once

#include "frame_format.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

constexpr std::size_t kFrameMax = 256;
constexpr std::uint8_t kEcuId = 0xF4;

struct Frame {
    std::array<std::uint8_t, kFrameMax> bytes{};
    std::size_t size = 0;
};

// The 8-bit sum of all bytes; a good frame sums to 0.
std::uint8_t frameSum(std::span<const std::uint8_t> bytes);

// Sets the last byte so that the frame sums to 0.
void setChecksum(Frame& frame);

// Whole frame size announced by a length byte, or 0 when the byte is below 0x55.
std::size_t frameSizeFor(std::uint8_t lengthByte);

// Reads hex byte pairs separated by blanks or commas ("F4 95 01", "f4,95,01"). Returns the byte
// count (0 for a blank line), or -1 on anything else or more than kFrameMax bytes.
int parseHexLine(std::string_view line, Frame& out);
