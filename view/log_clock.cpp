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
    const char* sign = ms < 0 ? "-" : "";
    const long long magnitude = ms < 0 ? -ms : ms;
    return std::snprintf(out, static_cast<std::size_t>(size), "%s%lld.%03lld", sign,
                         magnitude / 1000, magnitude % 1000);
}

int formatTimeOfDay(long msOfDay, char* out, int size) {
    return std::snprintf(out, static_cast<std::size_t>(size), "%02ld:%02ld:%02ld.%03ld",
                         msOfDay / 3600000, msOfDay / 60000 % 60, msOfDay / 1000 % 60,
                         msOfDay % 1000);
}
