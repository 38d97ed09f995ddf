// SPDX-License-Identifier: MIT
#include "log_clock.h"

#include <cstdio>

namespace {

constexpr long kDayMs = 24L * 60 * 60 * 1000;
constexpr long kHalfDayMs = kDayMs / 2;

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
    // By hand rather than snprintf: the CSV writes one a row.
    char digits[24];
    int count = 0;
    unsigned long long n =
        ms < 0 ? 0ULL - static_cast<unsigned long long>(ms) : static_cast<unsigned long long>(ms);
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0 || count < 4);
    const int length = (ms < 0 ? 1 : 0) + count + 1;
    if (length >= size) return -1;
    char* p = out;
    if (ms < 0) *p++ = '-';
    for (int i = count - 1; i >= 0; --i) {
        *p++ = digits[i];
        if (i == 3) *p++ = '.';
    }
    *p = '\0';
    return length;
}

int formatTimeOfDay(long msOfDay, char* out, int size) {
    // By hand too: the CSV's Clock column writes one a row, and snprintf cost that column more
    // than all the row's values.
    if (msOfDay < 0 || msOfDay >= kDayMs || size < 13) {
        if (size > 0) out[0] = '\0';
        return 0;
    }
    const auto ms = static_cast<unsigned long>(msOfDay);
    const unsigned long parts[4] = {ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000};
    char* p = out;
    for (int i = 0; i < 4; ++i) {
        if (i == 3) *p++ = static_cast<char>('0' + parts[i] / 100);
        *p++ = static_cast<char>('0' + parts[i] / 10 % 10);
        *p++ = static_cast<char>('0' + parts[i] % 10);
        if (i < 3) *p++ = i < 2 ? ':' : '.';
    }
    *p = '\0';
    return 12;
}
