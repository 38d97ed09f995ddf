// SPDX-License-Identifier: MIT
// Seconds since a log's first line, from time-of-day stamps that carry no date.
#pragma once

enum class ClockStep {
    Forward,     // the usual case
    NewDay,      // the clock went back by more than 12 hours: midnight passed
    AppendedRun, // a smaller step back: another run appended to the log; time keeps counting
};

struct LogClock {
    bool started = false;
    long firstMs = 0;      // the first line's time of day
    long lastMs = 0;       // the last line's time of day
    long long dayBase = 0; // milliseconds added for days passed
    long long lastElapsed = 0;
};

// Milliseconds since the first line for a line stamped `msOfDay`; `step` says how the stamp
// relates to the one before. After an appended run the time keeps counting from the earlier
// time (the new run's lines follow the old ones' last time, never going back).
long long elapsedMs(LogClock& clock, long msOfDay, ClockStep& step);

// Writes `ms` as seconds with millisecond precision ("12.345", "-0.250"); returns its length.
int formatSeconds(long long ms, char* out, int size);

// Writes a time of day as the log stamps it ("HH:MM:SS.mmm"); returns its length, 12, or 0 with
// "" written for a time outside the day or an `out` of fewer than 13 bytes.
int formatTimeOfDay(long msOfDay, char* out, int size);
