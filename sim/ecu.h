// SPDX-License-Identifier: MIT
// The engine control unit at id F4: which requests it answers and with what.
#pragma once

#include "defined_reply.h"
#include "faults.h"
#include "frame.h"

#include <cstddef>
#include <vector>

struct EcuConfig {
    std::size_t replyBytes = 64;                // of message 0, built from the engine model
    const std::vector<Frame>* frames = nullptr; // replayed instead of built when not empty
    bool published = false;                     // the published 1994 truck reply instead
    const DefinedStreams* defined = nullptr;    // --definition: these streams' replies instead
    FaultSchedule faults;
};

struct EcuState {
    EcuConfig config;
    unsigned long answered = 0; // requests it meant to answer, dropped ones included
    unsigned mode1Replies = 0;
    std::size_t nextFrame = 0;
};

// Answers a well-formed request (checksum already verified) seen `nowS` seconds after the start.
// Mode 1 message 0 gets the engine model's data frame at `nowS`, and so does a mode 1 request
// without a message number (F4 56 01, kurto's default); messages 1, 2, 4 and 6 get frames of
// their sheet lengths. With frames to replay or the published reply, every mode 1 request gets
// that instead. Modes 8, 9 and 0 get their own request back (the unit itself sends no chatter
// to silence). With definitions, only their requests are answered, each by its definition's
// reply, and modes 8, 9 and 0 to their ids are repeated back. Returns false when there is nothing
// to send: another id, another mode or message, or a dropped answer.
bool ecuAnswer(EcuState& ecu, const Frame& request, double nowS, WireReply& out);
