// SPDX-License-Identifier: MIT
// The data stream of the simulated engine control unit: mode 1 message 0 of GM's stream A274
// (the 1994-95 F-car LT1), as definitions/a274-lt1-f-car.toml reads it.
#pragma once

#include "engine_model.h"
#include "frame.h"

#include <cstddef>

// F4 92 01, 60 data bytes, checksum.
constexpr std::size_t kModelReplyBytes = 64;

// Places the engine's values in a message 0 reply, the sheet's byte N at frame offset N + 2,
// each value rounded to the nearest step of its byte.
void encodeEngineState(const EngineState& engine, Frame& out);

// Builds a mode 1 reply of `totalBytes` (4 to 173): F4, length byte, 01, data, checksum. The data
// is the message 0 reply of the engine `seconds` after the simulator started, cut short or
// padded with zero bytes to the length asked for.
void buildMode1Frame(Frame& out, std::size_t totalBytes, double seconds);

// Mode 1 reply to another message number of the stream (1, 2, 4 and 6), of its sheet length,
// with the engine's values `seconds` after the start where the sheet's bytes hold them (speeds,
// range and gear, temperatures, the loop and TCC flags, code 44; message 4 a made-up VIN) and
// zero bytes elsewhere. Returns false for a message the stream does not have.
bool buildOtherMessage(Frame& out, unsigned message, double seconds);

// A published reply of a 1994 light truck, engine off, 67 bytes: what --published sends.
const Frame& publishedMode1Frame();
