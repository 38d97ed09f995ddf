// SPDX-License-Identifier: MIT
// The fault switches: how an answer is spoilt on its way out.
#pragma once

#include "frame.h"

#include <array>
#include <cstddef>
#include <cstdint>

struct FaultSchedule {
    long badChecksumEvery = 0; // 0: never
    long truncateEvery = 0;
    long dropEvery = 0;
    long garbageEvery = 0;
    long tailEvery = 0;
    long chatterInsideEvery = 0;
    std::uint8_t chatterId = 0xF1; // whose frame goes inside a reply
    long gapMs = 0;                // 0: no pause inside replies
    long gapEvery = 0;             // which replies have the pause; both 0: every one
    long gapAt = 0;
    bool badLength = false;
};

// The bytes to send for one answer, with an optional pause before byte `pauseAt`.
struct WireReply {
    std::array<std::uint8_t, kFrameMax + 24> bytes{};
    std::size_t size = 0;
    std::size_t pauseAt = 0; // 0: no pause
    std::int64_t pauseUs = 0;
};

constexpr std::array<std::uint8_t, 2> kStrayBytes{0x00, 0xFF};
constexpr std::uint8_t kBadLengthByte = 0x54;
// The tail of an earlier reply ahead of a reply: two data bytes, then a header of the reply's
// own id and mode (the two zeros) announcing 8 bytes, with a wrong checksum, and two bytes more.
constexpr std::array<std::uint8_t, 12> kTail{0x10, 0x20, 0x00, 0x5A, 0x00, 0x11,
                                             0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
// Where another module's frame goes into a reply, and the frame: a poll of the panel by the
// chatter id (the zeros), with its checksum.
constexpr std::size_t kChatterInsideAt = 20;
constexpr std::array<std::uint8_t, 4> kChatterInside{0x00, 0x56, 0xF0, 0x00};

// Turns the answer to the `answerNumber`-th (from 1) answered request into wire bytes. An
// "every N" fault hits answers N, 2N, ... Returns false when the answer is to be dropped.
bool applyFaults(const FaultSchedule& faults, unsigned long answerNumber, const Frame& answer,
                 WireReply& out);
