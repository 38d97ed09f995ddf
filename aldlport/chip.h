// SPDX-License-Identifier: MIT
// Which chip a USB serial port is, and what it makes of 8192 baud, from the chip makers' own
// rules for their baud rate divisors. Pure logic: no files, no ports.
#pragma once

#include "port_info.h"

enum class RateVerdict {
    Near,    // the chip makes a rate close to the one asked (within `errorPercent`)
    Cannot,  // a fixed table of rates: the driver quietly sets another one (`rate`)
    Number,  // the rate goes to the device as a number; its firmware makes it
    Unknown, // nothing known of this chip's divisor
    NoRate   // no line behind it (a pseudo-terminal): any rate is taken, none is made
};

struct ChipJudgement {
    char chip[96] = ""; // "FTDI FT232R", "Silicon Labs CP2102", ...
    RateVerdict verdict = RateVerdict::Unknown;
    double rate = 0;         // the rate it makes of the one asked (Near, Cannot)
    double errorPercent = 0; // (rate - asked) / asked, in %
    bool ftdi = false;       // it has a latency timer
    char note[256] = "";     // how sure the verdict is, what it depends on
    char warning[256] = "";  // a known bad part, said plainly
};

ChipJudgement judgeChip(const PortInfo& port, double baud);

// The divisor rules, exposed for the tests: the rate each family makes of `baud`.
double ftdiRate(double baud, bool highSpeedChip, bool amChip);
double cp2102TableRate(double baud);
double cp210xDividedRate(double baud);
double pl2303DividedRate(double baud);
double ch341Rate(double baud);
double uart16550Rate(double baud, long clock);

// What an FTDI latency timer of `ms` costs kurto, as one sentence (no newline).
void latencyCost(int ms, char* text, int size);
