// SPDX-License-Identifier: MIT
#include "chatter.h"

#include <algorithm>
#include <array>
#include <span>

namespace {

constexpr std::uint8_t kModeNormal = 0x00;
constexpr std::uint8_t kModeSilence = 0x08;
constexpr std::uint8_t kModeResume = 0x09;

// The frames after the id and with the checksum left as 00, to be set for the id. Beyond the
// heartbeat, whose third byte is its checksum, none has a third byte of 00, 08 or 09, so none
// looks like the module's answer to a mode 0, 8 or 9.
constexpr std::array<std::uint8_t, 2> kHeartbeat{0x55, 0x00};
constexpr std::array<std::uint8_t, 3> kPanelPoll{0x56, 0xF0, 0x00};
constexpr std::array<std::uint8_t, 5> kPanelShort{0x58, 0x20, 0x03, 0x20, 0x00};
constexpr std::array<std::uint8_t, 12> kPanelLong{0x5F, 0x20, 0x00, 0x00, 0x3C, 0x8C,
                                                  0x00, 0x00, 0x00, 0x80, 0xA0, 0x00};
constexpr std::array<std::uint8_t, 19> kStatus{0x66, 0x05, 0x41, 0x00, 0x12, 0x80, 0x00,
                                               0x00, 0x5A, 0x03, 0x00, 0x00, 0x20, 0x00,
                                               0x00, 0xC4, 0x00, 0x01, 0x00};

constexpr std::array<std::span<const std::uint8_t>, 5> kFrames{kHeartbeat, kPanelPoll, kPanelShort,
                                                               kPanelLong, kStatus};

} // namespace

BodyHeard bodyHear(BodyModule& body, const Frame& request, double nowS, Frame& answer) {
    if (request.size < 4 || request.bytes[0] != body.id) return BodyHeard::notForIt;
    switch (request.bytes[2]) {
    case kModeSilence:
        if (body.silencesHeard++ < body.ignoreSilences) return BodyHeard::ignored;
        body.silentUntilS = nowS + body.silenceS;
        answer = request;
        return BodyHeard::silenced;
    case kModeResume:
    case kModeNormal:
        body.silentUntilS = -1;
        answer = request;
        return BodyHeard::resumed;
    default:
        return BodyHeard::notForIt;
    }
}

bool bodySilenced(const BodyModule& body, double nowS) {
    return nowS < body.silentUntilS;
}

void bodyNextFrame(BodyModule& body, Frame& out) {
    const std::span<const std::uint8_t> tail = kFrames[body.nextFrame];
    body.nextFrame = (body.nextFrame + 1) % kFrames.size();
    out.bytes[0] = body.id;
    std::copy(tail.begin(), tail.end(), out.bytes.begin() + 1);
    out.size = tail.size() + 1;
    setChecksum(out);
}
