// SPDX-License-Identifier: MIT
// Command line of the ALDL simulator.
#pragma once

#include <cstddef>
#include <vector>

struct SimOptions {
    long baud = 8192;
    long burstMs = 0; // 0: bytes go out one by one at the line rate
    bool unpaced = false;
    bool echo = true;
    long turnaroundMs = 1;
    double engineAtS = 0; // where the engine model's drive starts
    const char* framesFile = nullptr;
    long replyBytes = 0; // 0: the stream's own 64
    bool published = false;
    std::vector<const char*> definitions; // --definition, each in turn
    long chatterMs = 0;                   // 0: a quiet bus
    long chatterId = -1;                  // -1: not given, the body computer's usual F1
    double silenceS = 5;
    long ignoreSilence = 0;
    long badChecksumEvery = 0;
    long truncateEvery = 0;
    long dropEvery = 0;
    long garbageEvery = 0;
    long tailEvery = 0;
    long chatterInsideEvery = 0;
    long gapMs = 0;
    long gapEvery = 0; // with gapAt 0 too: every reply has the gap
    long gapAt = 0;
    bool badLength = false;
    long hangupAfter = 0;
    long lateEchoEvery = 0; // every Nth request's echo comes late, with 00 00 behind it
    const char* transcript = nullptr;
    const char* wideband = nullptr; // a protocol name: a wideband controller on a second line
    double wbErrorAtS = -1;         // < 0: no sensor error
    long wbGarbleEvery = 0;
    double wbPullAtS = 0;     // 0: the cable stays in
    double wbWarmS = 12;      // the sensor's warm-up after the start
    double seconds = 0;       // 0: until stopped
    char** command = nullptr; // after "--", null-terminated like argv
    int commandCount = 0;
    bool help = false;
    bool version = false;
};

// Fills `out` from argv. Returns 0, or -1 with a one-line reason in `error`.
int parseOptions(int argc, char** argv, SimOptions& out, char* error, std::size_t errorSize);

// The usage page printed by -h.
const char* usageText();
