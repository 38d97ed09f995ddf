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
        return 0;
    }
    long delta = msOfDay - clock.lastMs;
    if (delta < -kHalfDayMs) {
        step = ClockStep::NewDay;
        clock.dayBase += kDayMs;
        delta += kDayMs;
    } else if (delta < 0) {
        // The new run's first line follows the old run's last; its own steps count from there.
        step = ClockStep::AppendedRun;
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
    return std::snprintf(out, static_cast<std::size_t>(size), "%02ld:%02ld:%02ld.%03ld",
                         msOfDay / 3600000, msOfDay / 60000 % 60, msOfDay / 1000 % 60,
                         msOfDay % 1000);
}
