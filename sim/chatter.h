// SPDX-License-Identifier: MIT
// Traffic of other modules on a bus that is never idle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The n-th chatter frame, cycling through a poll of the unit, two frames to the instrument
// panel and a three-byte heartbeat, as seen on real cars.
std::span<const std::uint8_t> chatterFrame(std::size_t n);
