// SPDX-License-Identifier: MIT
// The engine control unit at id F4: which requests it answers and with what.
#pragma once

#include "faults.h"
#include "frame.h"

#include <cstddef>
#include <vector>

struct EcuConfig {
    std::size_t replyBytes = 67;
    const std::vector<Frame>* frames = nullptr; // replayed instead of built when not empty
    double silenceS = 5;
    FaultSchedule faults;
};

struct EcuState {
    EcuConfig config;
    unsigned long answered = 0; // requests it meant to answer, dropped ones included
    unsigned mode1Replies = 0;
    std::size_t nextFrame = 0;
    double silentUntilS = -1;
};

// Answers a well-formed request (checksum already verified) seen `nowS` seconds after the start.
// Mode 1 gets a data frame, modes 8, 9 and 0 their own request back; mode 8 silences the chatter
// for config.silenceS, mode 9 ends that. Returns false when there is nothing to send: another id,
// another mode, or a dropped answer.
bool ecuAnswer(EcuState& ecu, const Frame& request, double nowS, WireReply& out);

// Whether mode 8 keeps the chatter off at `nowS`.
bool ecuSilenced(const EcuState& ecu, double nowS);
