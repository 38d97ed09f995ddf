// SPDX-License-Identifier: MIT
#include "engine_data.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace {

constexpr std::array<std::uint8_t, 67> kPublished{
    0xF4, 0x95, 0x01, 0x1F, 0xC7, 0x00, 0x00, 0x96, 0x00, 0x00, 0x00, 0x00, 0x00, 0x96,
    0x04, 0x14, 0x00, 0x40, 0x73, 0x1A, 0xFC, 0x63, 0x02, 0x00, 0x00, 0x02, 0x81, 0xD6,
    0x00, 0xFC, 0x20, 0x00, 0x02, 0x00, 0x54, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x4C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xFF, 0x00, 0x01, 0x00,
    0x12, 0x7E, 0x00, 0x1A, 0xF4, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE9};

constexpr std::size_t kDataBytes = kPublished.size() - 4;

// Idle near 750 rpm with a slow wander; every 15 s a blip of the throttle to about 2500.
unsigned engineRpm(double seconds) {
    double idle = 750 + 40 * std::sin(seconds * 2 * std::numbers::pi / 3);
    double phase = std::fmod(seconds, 15.0);
    double blip = phase < 3 ? 1750 * std::sin(phase * std::numbers::pi / 3) : 0;
    return static_cast<unsigned>(idle + blip);
}

// From 20 C towards a thermostat-held 90 C.
unsigned coolantCelsius(double seconds) {
    return static_cast<unsigned>(90 - 70 * std::exp(-seconds / 120));
}

} // namespace

const Frame& publishedMode1Frame() {
    static const Frame frame = [] {
        Frame f;
        std::copy(kPublished.begin(), kPublished.end(), f.bytes.begin());
        f.size = kPublished.size();
        return f;
    }();
    return frame;
}

void buildMode1Frame(Frame& out, std::size_t totalBytes, double seconds, unsigned replyCount) {
    totalBytes = std::clamp<std::size_t>(totalBytes, 4, 3 + (0xFF - kLengthBase));
    out.size = totalBytes;
    out.bytes[0] = kEcuId;
    out.bytes[1] = static_cast<std::uint8_t>(kLengthBase + totalBytes - 3);
    out.bytes[2] = 0x01;
    for (std::size_t i = 3; i + 1 < totalBytes; ++i)
        out.bytes[i] = kPublished[3 + (i - 3) % kDataBytes];
    std::size_t dataEnd = totalBytes - 1;
    if (kCounterAt < dataEnd) out.bytes[kCounterAt] = static_cast<std::uint8_t>(replyCount);
    if (kCoolantAt < dataEnd)
        out.bytes[kCoolantAt] = static_cast<std::uint8_t>(coolantCelsius(seconds) + 40);
    if (kRpmAt + 1 < dataEnd) {
        unsigned rpm = engineRpm(seconds);
        out.bytes[kRpmAt] = static_cast<std::uint8_t>(rpm >> 8);
        out.bytes[kRpmAt + 1] = static_cast<std::uint8_t>(rpm);
    }
    setChecksum(out);
}
