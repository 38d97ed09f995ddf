// SPDX-License-Identifier: MIT
// Reads a .alg log line by line as it streams: "HH:MM:SS.mmm,b,b,b..." with CR LF or LF endings.
#pragma once

#include "frame_format.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

// A log line holds one reply; kurto reads at most 241 bytes in a sample.
constexpr int kLogBytesMax = 256;

// A line's room: a log line's bytes, or a row of several messages gathered into one
// (combine.h), which the verbs read as a line.
constexpr int kLineBytesRoom = 1024;

struct LogLine {
    long lineNumber = 0; // 1-based
    int msOfDay = 0;     // 0 .. 86,399,999
    std::array<std::uint8_t, kLineBytesRoom> bytes{};
    int count = 0;
};

enum class LogRead {
    Reply,      // `line` holds a reply
    Blank,      // an empty line, or one of spaces and tabs only: no fault, `line.lineNumber` where
    Unreadable, // not a log line; `why` says what is wrong, `line.lineNumber` where
    End,        // no more complete lines
};

// Reads the next line from `file` into `line`. Holds no more than one block of the file in memory.
// A UTF-8 byte-order mark before the first line (an editor's, or a spreadsheet's) is skipped.
// A last line without its line end is read once the file has ended when it is whole (a log line
// whose frame has every byte its length byte announces: the writer ended after it) and is a cut
// line, Unreadable, otherwise; with `follow` it is kept and End returned instead, so a follower
// reads it again once it is whole (and clears the file's end-of-file mark to read what was
// appended).
struct LogReader {
    std::FILE* file = nullptr;
    long lineNumber = 0;
    std::string pending;       // read from the file and not yet taken: whole lines, a partial one
    std::size_t pendingAt = 0; // where the next line begins in `pending`
    bool skippingLongLine = false; // inside a line too long to be a log line, until its end
    // The first bytes of the last Unreadable line, to tell what kind of file it came from.
    std::string unreadText;
};

// The whole frame's length in bytes by its length byte (bytes[1]), or -1 when there is none (fewer
// than two bytes, or a length byte below LENGTH_BASE).
int announcedLength(const std::uint8_t* bytes, int count);

// A log line's text is at most the time stamp and 256 bytes of "255,"; longer is no log line.
constexpr std::size_t kLogLineTextMax = 13 + 4 * kLogBytesMax;

LogRead readLogLine(LogReader& reader, LogLine& line, std::string& why, bool follow = false);

// The stamp "HH:MM:SS.mmm" a log line begins with, as kurto's .alg and aldlwb's .wbl write it.
constexpr std::size_t kStampSize = 12;

// Reads the stamp at the start of `text` as milliseconds of the day; false with `why` set when
// there is none or it is no time of day.
bool parseTimeStamp(const char* text, std::size_t size, int& msOfDay, std::string& why);

// Whether a line's text begins as a log line does, with a time stamp ("12:30:05.250"): a line
// that does not is no damaged log line but a line of some other file.
bool beginsWithTimeStamp(const char* text, std::size_t size);

// What a file whose lines are no log lines looks like, by the texts of some of them
// (LogReader::unreadText): "binary" (bytes no text has), "CSV" (a comma or a tab in every line)
// or "text".
const char* lookalikeOfLines(const std::string* texts, std::size_t count);

// Parses one line's text (without its line end). Returns false with `why` set when it is not a
// log line.
bool parseLogLine(const char* text, std::size_t size, LogLine& line, std::string& why);
