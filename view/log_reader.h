// SPDX-License-Identifier: MIT
// Reads a .alg log line by line as it streams: "HH:MM:SS.mmm,b,b,b..." with CR LF or LF endings.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

// A log line holds one reply; kurto reads at most 241 bytes in a sample.
constexpr int kLogBytesMax = 256;

struct LogLine {
    long lineNumber = 0; // 1-based
    int msOfDay = 0;     // 0 .. 86,399,999
    std::array<std::uint8_t, kLogBytesMax> bytes{};
    int count = 0;
};

enum class LogRead {
    Reply,      // `line` holds a reply
    Unreadable, // not a log line; `why` says what is wrong, `line.lineNumber` where
    End,        // no more complete lines
};

// Reads the next line from `file` into `line`. Holds no more than one block of the file in memory.
// A last line without its line end is a cut line: Unreadable once the file has ended, unless
// `follow` is true, when it is kept and End returned, so a follower reads it again once it is
// whole (and clears the file's end-of-file mark to read what was appended).
struct LogReader {
    std::FILE* file = nullptr;
    long lineNumber = 0;
    std::string pending;       // read from the file and not yet taken: whole lines, a partial one
    std::size_t pendingAt = 0; // where the next line begins in `pending`
    bool skippingLongLine = false; // inside a line too long to be a log line, until its end
};

// A log line's text is at most the time stamp and 256 bytes of "255,"; longer is no log line.
constexpr std::size_t kLogLineTextMax = 13 + 4 * kLogBytesMax;

LogRead readLogLine(LogReader& reader, LogLine& line, std::string& why, bool follow = false);

// Parses one line's text (without its line end). Returns false with `why` set when it is not a
// log line.
bool parseLogLine(const char* text, std::size_t size, LogLine& line, std::string& why);
