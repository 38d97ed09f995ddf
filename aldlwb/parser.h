// SPDX-License-Identifier: MIT
// The wideband protocols' parsers behind one call. Each parser is a pure function of the bytes it
// has been given: no port, no clock, no printing. Bytes go in one at a time, in the order they
// came off the line, and a reading comes out at the byte that completes it, so a packet split
// across reads parses exactly as a whole one does. Noise, cut packets and bytes of other devices
// give no reading; the parser finds the next packet by the protocol's own framing.
#pragma once

#include "reading.h"

#include <cstddef>
#include <cstdint>

enum class WbProtocol : std::uint8_t { innovate, aem, plx, techedge };

struct WbProtocolInfo {
    WbProtocol protocol;
    const char* name;     // as -t takes it
    const char* comSpec;  // the controllers' usual line settings
    const char* detectAt; // a second rate --detect tries ("" none)
    int frameMs;          // how often the controllers usually send
    const char* document; // where the framing comes from
};

// The protocols in the order --detect tries them.
inline constexpr int WB_PROTOCOL_COUNT = 4;
const WbProtocolInfo& protocolInfo(WbProtocol protocol);
const WbProtocolInfo& protocolAt(int index);

// The protocol named `name`, or nullptr.
const WbProtocolInfo* findProtocol(const char* name);

// Room for the longest frame any of the parsers holds while it waits for the rest.
inline constexpr std::size_t WB_HELD_MAX = 520;

struct WbParser {
    WbProtocol protocol = WbProtocol::innovate;
    int sensor = 1; // which sensor of a chain, from 1 in the order the protocol lists them
    // What the parser holds between bytes; the meaning is the protocol's.
    std::uint8_t held[WB_HELD_MAX] = {};
    std::size_t heldCount = 0;
    int phase = 0;
    int wordsLeft = 0;
    int channel = 0;
    int mode = 0; // which of a protocol's forms the stream has shown itself to be
    bool found = false;
    WbReading pending;
    long long skipped = 0; // bytes that belonged to no packet, for the screen's note
};

// Starts a parser for `protocol` reporting sensor `sensor` (from 1).
void parserStart(WbParser& parser, WbProtocol protocol, int sensor);

// Takes the next byte. Returns true with `out` filled when this byte completed a reading of the
// chosen sensor.
bool parserPush(WbParser& parser, std::uint8_t byte, WbReading& out);

// The protocols' own parsers, which parserPush dispatches to.
bool innovatePush(WbParser& parser, std::uint8_t byte, WbReading& out);
bool aemPush(WbParser& parser, std::uint8_t byte, WbReading& out);
bool plxPush(WbParser& parser, std::uint8_t byte, WbReading& out);
bool techedgePush(WbParser& parser, std::uint8_t byte, WbReading& out);
