// SPDX-License-Identifier: MIT
// Cuts the tool's byte stream into request frames.
#pragma once

#include "frame.h"

#include <cstddef>
#include <cstdint>
#include <span>

// Bytes collect until they make a frame (id, length byte, then length - 0x55 more bytes). A
// length byte below 0x55, or a complete frame with a bad checksum, drops the first byte and the
// search goes on from the next one, and so does a frame with a byte that collided on the line
// (the unit heard noise there, whatever the checksum says). A silence of `silenceUs` after the last
// byte ends whatever is pending: frames still inside it are found, the rest is thrown away, so a
// lost or stray byte cannot keep the framer waiting for a frame that never completes.
struct RequestFramer {
    std::array<std::uint8_t, kFrameMax> pending{};
    std::array<bool, kFrameMax> collided{};
    std::size_t count = 0;
    std::int64_t lastByteUs = 0;
    std::int64_t silenceUs = 5000;
};

// Adds one byte the tool sent at `nowUs`, `collided` when it met a unit's byte on the line.
// Frames completed are stored in `out`; returns how many (frames beyond out.size() are dropped).
std::size_t framerPush(RequestFramer& framer, std::uint8_t byte, std::int64_t nowUs,
                       std::span<Frame> out, bool collided = false);

// When the silence since the last byte has run out at `nowUs`, settles what is pending as above.
std::size_t framerIdle(RequestFramer& framer, std::int64_t nowUs, std::span<Frame> out);

// When framerIdle next has work, or INT64_MAX.
std::int64_t framerDeadlineUs(const RequestFramer& framer);
