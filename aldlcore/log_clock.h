// SPDX-License-Identifier: MIT
// Seconds since a log's first line, from time-of-day stamps that carry no date, and the runs a
// log holds: kurto appends each run to the log it names, so one file may hold several drives.
//
// A run goes on while each line follows the one before by at most kRunGapMs, midnight included
// (23:59:59.900 then 00:00:00.050 is 0.15 s later). A line that comes later than that, or whose
// time goes back, begins another run. Time never goes back: a later run's time counts on from
// the earlier run's last line, after a gap by the gap (the time did pass), after a step back at
// once (the clock cannot say how long lay between).
#pragma once

// Longer than any pause inside one run (kurto's default wait is 200 ms, a slow unit's reply a
// few seconds late at most).
inline constexpr long kRunGapMs = 10000;

enum class ClockStep {
    Forward,     // the usual case
    NewDay,      // midnight passed, within the run
    AppendedRun, // another run begins: the time went back, or on by more than kRunGapMs
};

struct LogClock {
    bool started = false;
    long firstMs = 0;      // the first line's time of day
    long lastMs = 0;       // the last line's time of day
    long long dayBase = 0; // milliseconds added for days passed
    long long lastElapsed = 0;
    int run = 0;    // the last line's run, from 1
    long gapMs = 0; // how far the clock stepped to begin that run (negative: back)
};

// Milliseconds since the first line for a line stamped `msOfDay`; `step` says how the stamp
// relates to the one before, `clock.run` which run the line is in.
long long elapsedMs(LogClock& clock, long msOfDay, ClockStep& step);

// Writes `ms` as seconds with millisecond precision ("12.345", "-0.250"); returns its length.
int formatSeconds(long long ms, char* out, int size);

// Writes a time of day as the log stamps it ("HH:MM:SS.mmm"); returns its length, 12, or 0 with
// "" written for a time outside the day or an `out` of fewer than 13 bytes.
int formatTimeOfDay(long msOfDay, char* out, int size);
