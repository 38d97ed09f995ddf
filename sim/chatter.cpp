// SPDX-License-Identifier: MIT
#include "chatter.h"

#include <array>

namespace {

constexpr std::array<std::uint8_t, 4> kPoll{0xF0, 0x56, 0xF4, 0xC6};
constexpr std::array<std::uint8_t, 6> kPanelShort{0x0A, 0x58, 0x20, 0x03, 0x20, 0x5B};
constexpr std::array<std::uint8_t, 13> kPanelLong{0x05, 0x5F, 0x20, 0x00, 0x00, 0x3C, 0x8C,
                                                  0x00, 0x00, 0x00, 0x80, 0xA0, 0x94};
constexpr std::array<std::uint8_t, 3> kHeartbeat{0x08, 0x55, 0xA3};

constexpr std::array<std::span<const std::uint8_t>, 4> kFrames{kPoll, kPanelShort, kPanelLong,
                                                               kHeartbeat};

} // namespace

std::span<const std::uint8_t> chatterFrame(std::size_t n) {
    return kFrames[n % kFrames.size()];
}
