// SPDX-License-Identifier: MIT
// The line test's pattern and its judgement: what came back of it, and when. Pure logic over
// the bytes and their arrival times, so the rules are tested without a port.
#pragma once

#include <cstddef>

// A mode 1 request to id aa, which no control unit has, with 20 bytes after the mode that a
// receiver at another rate misreads: alternating bits (55, aa) and long runs that end in a
// change (0f, 7f, e0), whose last bits a wrong rate samples in the wrong place. A UART more
// than about 6 % off garbles some of them. Its checksum is right, so it is a frame like any.
inline constexpr unsigned char kPattern[] = {0xaa, 0x6a, 0x01, 0x55, 0xaa, 0x0f, 0xf0, 0x33,
                                             0xcc, 0x7f, 0xfe, 0x80, 0x01, 0x66, 0x99, 0xe0,
                                             0x07, 0x5a, 0xa5, 0x3c, 0xc3, 0x18, 0x81, 0x73};
inline constexpr int kPatternLength = sizeof kPattern;

// A timed rate further off than this from the one asked fails the test.
inline constexpr double kTimedRateTolerancePercent = 8;

struct EchoReport {
    int echoStart = -1;        // where the echo begins in what came, -1 when nothing came
    int echoed = 0;            // bytes of the echo that came (up to the pattern's length)
    int changed = 0;           // of those, how many differ from what was sent
    int firstChanged = -1;     // the first that differs
    int extra = 0;             // bytes that came besides the echo
    bool intact = false;       // every byte came back as sent
    double firstByteMs = 0;    // from the start of the write to the echo's first byte
    int bursts = 0;            // groups the echo came in, split by gaps of three byte times
    double largestGapMs = 0;   // the longest wait between two of its bytes
    double burstSpacingMs = 0; // from a burst's first byte to the next one's, on average
    bool allAtOnce = false;    // every byte came in one read: no wire paced it
    bool heldBack = false;     // most bytes came in bunches with gaps between: a latency timer
                               // (one late read on a busy machine is no timer)
    double timedRate = 0;      // the rate the echo's pace shows, 0 when bunches hide it
};

// `got` (`gotCount` bytes, byte i arriving `atMs[i]` after the write began) judged against the
// `sent` bytes at `baud`.
EchoReport checkEcho(const unsigned char* sent, int sentCount, const unsigned char* got,
                     const double* atMs, int gotCount, double baud);

// The rate in `settings` ("baud=8192 ..." or "8192,n,8,1"), or `fallback` when it names none.
double bauds(const char* settings, double fallback);

// The ids of the modules whose whole, sound frames are among `bytes[0, count)` (what came before
// the pattern or besides its echo), each once in the order heard, the pattern's own id left
// out; at most `capacity` of them. Returns how many.
int talkingIds(const unsigned char* bytes, int count, unsigned char* ids, int capacity);
