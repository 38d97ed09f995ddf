// SPDX-License-Identifier: MIT
// The ".alg" reply log: one line per reply shown, the local time of day to the millisecond and
// the reply bytes in decimal, appended to what earlier runs wrote.
#pragma once

#include <cstddef>
#include <cstdio>
#include <ctime>

// Rewrites `path` in place with the log's name: any extension replaced by ".alg", or ".alg" added
// ("run" and "run.txt" give "run.alg", "logs.d/run" gives "logs.d/run.alg"). `capacity` is the
// size of the area `path` lives in, terminator included. Returns false, leaving `path` as it
// was, when the new name does not fit: a cut name would log somewhere the operator did not ask.
bool logFileName(char* path, std::size_t capacity);

// The same rule with another extension, its dot included: aldlwb's ".wbl" beside the ".alg".
bool logFileNameWith(char* path, std::size_t capacity, const char* extension);

// Whether `path` has a base name of its own, ahead of any extension: "logs/", ".txt" and "c:"
// have none, and their log would be a hidden ".alg" in that folder.
bool logNameHasBase(const char* path);

// Puts the local date and time of `seconds` into `path` in place, after its base name and before
// any extension: "drive" becomes "drive-20260104-093012", "run.txt" "run-20260104-093012.txt",
// for logFileName to finish. False, leaving `path` as it was, when it no longer fits `capacity`
// (terminator included) or the time has no local date.
bool stampLogName(char* path, std::size_t capacity, std::time_t seconds);

// How many lines the file at `path` holds (a last line without its end counted), or -1 when it
// is no regular file that can be read.
long long logLineCount(const char* path);

// Names the log with logFileName and opens it for appending, created when missing, shared for
// reading and writing with other programs. A file whose last line was cut gets its line end
// first, so the new lines start on a line of their own. On failure prints "Can't open log file
// %s: " and the system's reason (or why the name was refused, then `nameRefused` is set) and
// returns nullptr. `path` must outlive the log: the error lines name it.
std::FILE* openLog(char* path, std::size_t capacity, bool& nameRefused);

// The same for a log named with `extension` (see logFileNameWith).
std::FILE* openLogWith(char* path, std::size_t capacity, const char* extension, bool& nameRefused);

// Appends a line of the time of day now, a comma and `fields` (at most 200 characters), handed to
// the operating system before this returns, as logReply does: the line format of every log of
// the family, so that their times compare.
bool logLine(std::FILE* log, const char* fields);

// The same with a given time, as logReplyAt takes it.
bool logLineAt(std::FILE* log, std::time_t seconds, int milliseconds, const char* fields);

// Appends the line for `count` bytes (at least 1) with the time of day now, handed to the
// operating system before this returns: a process killed afterwards loses nothing it logged.
// Returns false after printing an error line when the line did not reach the file (a full disk,
// a vanished device); the log is incomplete from then on.
bool logReply(std::FILE* log, const unsigned char* bytes, int count);

// The same with a given time: `seconds` since the epoch (shown in local time, TZ honoured) and
// the milliseconds past it.
bool logReplyAt(std::FILE* log, std::time_t seconds, int milliseconds, const unsigned char* bytes,
                int count);

// Closes the log. Returns 0, or -1 when any line failed to reach the file (said when it happened,
// or here when the close reports it): an incomplete log must not pass for a complete one.
int closeLog(std::FILE* log);
