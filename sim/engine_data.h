// SPDX-License-Identifier: MIT
// The data stream of the simulated engine control unit.
#pragma once

#include "frame.h"

#include <cstddef>

// Frame offsets of the values that move (all inside the 63 data bytes of the usual reply).
constexpr std::size_t kCounterAt = 3; // counts mode 1 replies, wrapping at 256
constexpr std::size_t kCoolantAt = 4; // coolant temperature, degrees C + 40
constexpr std::size_t kRpmAt = 5;     // engine speed in rpm, two bytes, high byte first

// Builds a mode 1 reply of `totalBytes` (4 to 173): F4, length byte, 01, data, checksum. The data
// starts from a published 1994 light-truck reply; on top of it the engine idles and revs now and
// then while the coolant warms, `seconds` after the simulator started. Values whose offset lies
// beyond a short frame are left out.
void buildMode1Frame(Frame& out, std::size_t totalBytes, double seconds, unsigned replyCount);

// The published reply itself, 67 bytes.
const Frame& publishedMode1Frame();
