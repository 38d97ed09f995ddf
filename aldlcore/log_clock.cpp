// SPDX-License-Identifier: MIT
#include "log_clock.h"

#include <cstdio>

namespace {

constexpr long kDayMs = 24L * 60 * 60 * 1000;
constexpr long kHalfDayMs = kDayMs / 2;

constexpr char kPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233"
                          "34353637383940414243444546474849505152535455565758596061626364656667"
                          "6869707172737475767778798081828384858687888990919293949596979899";

// Two digits of `n` (below 100) at `at`.
void putPair(unsigned n, char* at) {
    at[0] = kPairs[2 * n];
    at[1] = kPairs[2 * n + 1];
}

} // namespace

long long elapsedMs(LogClock& clock, long msOfDay, ClockStep& step) {
    step = ClockStep::Forward;
    if (!clock.started) {
        clock = LogClock{};
        clock.started = true;
        clock.firstMs = msOfDay;
        clock.lastMs = msOfDay;
        clock.run = 1;
        return 0;
    }
    long delta = msOfDay - clock.lastMs;
    const bool wrapped = delta < 0 && delta + kDayMs <= kRunGapMs;
    if (wrapped) {
        step = ClockStep::NewDay;
        clock.dayBase += kDayMs;
        delta += kDayMs;
    } else if (delta > kRunGapMs || delta < -kHalfDayMs) {
        // A pause longer than a run has, over midnight too (a step back of more than half a day
        // is read as a step forward over midnight).
        if (delta < 0) {
            clock.dayBase += kDayMs;
            delta += kDayMs;
        }
        step = ClockStep::AppendedRun;
        ++clock.run;
        clock.gapMs = delta;
    } else if (delta < 0) {
        // The new run's first line follows the old run's last; its own steps count from there.
        step = ClockStep::AppendedRun;
        ++clock.run;
        clock.gapMs = delta;
        delta = 0;
    }
    clock.lastMs = msOfDay;
    clock.lastElapsed += delta;
    return clock.lastElapsed;
}

int formatSeconds(long long ms, char* out, int size) {
    // By hand rather than snprintf, in place from the right: the CSV writes one a row.
    unsigned long long n =
        ms < 0 ? 0ULL - static_cast<unsigned long long>(ms) : static_cast<unsigned long long>(ms);
    const auto milli = static_cast<unsigned>(n % 1000);
    n /= 1000;
    int digits = 1;
    for (unsigned long long m = n; m >= 10; m /= 10)
        ++digits;
    const int length = (ms < 0 ? 1 : 0) + digits + 4;
    if (length >= size) return -1;
    char* p = out + length;
    *p = '\0';
    p -= 2;
    putPair(milli % 100, p);
    *--p = static_cast<char>('0' + milli / 100);
    *--p = '.';
    do {
        *--p = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    if (ms < 0) *--p = '-';
    return length;
}

int formatTimeOfDay(long msOfDay, char* out, int size) {
    // By hand too, two digits at a time: the CSV's Clock column writes one a row, and snprintf
    // cost that column more than all the row's values.
    if (msOfDay < 0 || msOfDay >= kDayMs || size < 13) {
        if (size > 0) out[0] = '\0';
        return 0;
    }
    const auto ms = static_cast<unsigned long>(msOfDay);
    const auto pair = [](unsigned long n, char* at) { putPair(static_cast<unsigned>(n), at); };
    pair(ms / 3600000, out);
    out[2] = ':';
    pair(ms / 60000 % 60, out + 3);
    out[5] = ':';
    pair(ms / 1000 % 60, out + 6);
    out[8] = '.';
    const unsigned long milli = ms % 1000;
    out[9] = static_cast<char>('0' + milli / 100);
    pair(milli % 100, out + 10);
    out[12] = '\0';
    return 12;
}
