// SPDX-License-Identifier: MIT
// The one-wire line as a timeline: who has the wire for which byte time.
//
// The tool's bytes pass the line as they come (the interface echoes them as they go out); the
// tool's UART does not look at the line first. The units' frames go at their own pace once
// begun, and a unit begins a frame only on a free line. Every byte holds the line for one byte
// time. A byte of one side that overlaps a byte of the other on the wire is a collision, as on
// the real line where both drive one wire: each side's receiver sees the two bytes mixed (a low
// bit wins, so the value is their AND), and the request it spoilt is not heard. Nor is one sent
// in a pause inside a unit's frame: the unit is sending, not listening. Times are
// microseconds on one monotonic clock; the caller asks for the next due byte and does the
// actual sending.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

struct ToolByte {
    std::int64_t arrivalUs;
    std::uint8_t value;
};

struct UnitByte {
    std::int64_t notBeforeUs; // 0: as soon as the line is free
    std::int64_t pauseUs;     // extra silence after the unit's previous byte
    std::uint8_t value;
    bool startsFrame; // waits for a free line; the bytes after it do not
    bool endsReply;   // last byte of an answer to a request (chatter is no answer)
    bool startsChatter;
};

struct Wire {
    std::int64_t byteUs = 0; // 0: unpaced
    std::array<ToolByte, 4096> tool{};
    std::size_t toolHead = 0;
    std::size_t toolCount = 0;
    std::array<UnitByte, 16384> unit{};
    std::size_t unitHead = 0;
    std::size_t unitCount = 0;
    // Where each side's last byte ended on the line, and what it was, for the overlap.
    std::int64_t lastToolUs = -(INT64_C(1) << 40);
    std::int64_t lastUnitUs = -(INT64_C(1) << 40);
    std::uint8_t lastToolValue = 0;
    std::uint8_t lastUnitValue = 0;
};

struct WireSlot {
    std::int64_t atUs;      // the byte's end on the line, when the receivers have it
    std::int64_t arrivalUs; // for the tool's bytes: when the tool sent it
    std::uint8_t value;     // as the line carried it: mixed with the other side's in a collision
    bool fromTool;
    bool endsReply;
    bool startsChatter;
    bool collided; // met a byte of the other side, or (the tool's) came while a unit was sending
};

std::size_t wireToolRoom(const Wire& wire);
std::size_t wireUnitPending(const Wire& wire);

void wireAddToolByte(Wire& wire, std::uint8_t value, std::int64_t arrivalUs);

// Queues a unit frame to begin no earlier than `notBeforeUs`, with a pause of `pauseUs` before
// byte `pauseAt` (0: none). Returns false, queueing nothing, when it does not fit.
bool wireAddUnitFrame(Wire& wire, std::span<const std::uint8_t> bytes, std::int64_t notBeforeUs,
                      std::size_t pauseAt, std::int64_t pauseUs, bool isReply,
                      bool isChatter = false);

// When the next byte is due, or INT64_MAX with nothing queued.
std::int64_t wireNextUs(const Wire& wire);

// Takes the next byte due at `nowUs`. A byte is timed from the absolute end of its side's
// previous one so the byte times do not drift; only when the caller is late by more than a byte
// time does that side's timeline restart at `nowUs`, rather than rush bytes out closer than the
// line could.
bool wireTake(Wire& wire, std::int64_t nowUs, WireSlot& slot);

// Forgets everything queued (the line went away).
void wireClear(Wire& wire);
