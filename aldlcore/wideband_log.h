// SPDX-License-Identifier: MIT
// Reads aldlwb's .wbl log as it streams: one line a reading of the wideband oxygen sensor,
// "HH:MM:SS.mmm,lambda,afr,status", CR LF (or LF) ends, stamped by the same clock as kurto's
// .alg. Lambda and AFR are there only when the status is "ok"; every other status (the sensor
// warming, a calibration, an error with the maker's code) carries no mixture. The words are
// aldlwb(1)'s.
#pragma once

#include "log_reader.h"

#include <cstdint>
#include <cstdio>
#include <string>

enum class WbState : std::uint8_t {
    Ok,         // "ok": lambda and AFR hold
    Warming,    // "warming"
    HeaterCal,  // "heater-cal"
    FreeAirCal, // "free-air-cal"
    NeedCal,    // "need-cal"
    O2,         // "o2": oxygen in free air, not a mixture
    Error,      // "error", or "error-N" with the maker's code N
    Unknown,    // "unknown", or a word this reader does not know
};
constexpr int kWbStates = 8;

// The largest maker's error code a status word keeps ("error-255"); a larger one reads "error".
constexpr int kWbErrorCodeMax = 255;

struct WbLine {
    long lineNumber = 0; // 1-based
    int msOfDay = 0;
    WbState state = WbState::Unknown;
    int errorCode = 0; // with Error: the maker's code, 0 when the line names none
    double lambda = 0; // with Ok only
    double afr = 0;    // with Ok only
};

// The status as a number, as the "WB status" value holds it: the state's place in WbState, and
// 100 + N for "error-N".
int wbStatusNumber(const WbLine& line);

// The log's word for a status number ("ok", "error-2"); "" for a number no status has.
std::string wbStatusWord(int number);

// Parses one line's text (without its line end). False with `why` set when it is no reading: no
// stamp, fewer than four fields, or "ok" without a lambda and an AFR that are numbers above 0.
// A status word this reader does not know is a reading all the same, of the Unknown state.
bool parseWbLine(const char* text, std::size_t size, WbLine& out, std::string& why);

// The reading state of one .wbl, as LogReader is of one .alg: a block of the file at a time.
struct WbReader {
    std::FILE* file = nullptr;
    long lineNumber = 0;
    std::string pending;
    std::size_t pendingAt = 0;
    bool skippingLongLine = false;
};

// Reads the next line into `out`: Reply (a reading), Blank, Unreadable (`why` says what is wrong,
// `out.lineNumber` where) or End. A byte-order mark before the first line is skipped. A last line
// without its line end is read when the file has ended and it is a whole reading (its status a
// word this reader knows), and is Unreadable, cut short, otherwise; with `follow` it is kept and
// End returned, to be read again once the writer has ended it.
LogRead readWbLine(WbReader& reader, WbLine& out, std::string& why, bool follow = false);
