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

// Reads the next line from `file` into `line`. Holds no more than one line in memory. A last line
// without its line end is a cut line: Unreadable when the file has ended (`atEnd` true), and left
// unread otherwise, so a follower can read it again once it is whole (see readLogLine's users).
struct LogReader {
    std::FILE* file = nullptr;
    long lineNumber = 0;
    std::string pending; // a partial last line, kept for a reader that follows a growing file
};

LogRead readLogLine(LogReader& reader, LogLine& line, std::string& why, bool follow = false);

// Parses one line's text (without its line end). Returns false with `why` set when it is not a
// log line.
bool parseLogLine(const char* text, std::size_t size, LogLine& line, std::string& why);
