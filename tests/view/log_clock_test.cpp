// SPDX-License-Identifier: MIT
// The log's clock: time-of-day stamps without a date, over midnight, and the runs of a log.
#include "log_clock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr long kHour = 3600000;

struct Tick {
    long msOfDay;
    long long elapsed;
    ClockStep step;
    int run;
};

void expectTicks(const std::vector<Tick>& ticks) {
    LogClock clock;
    for (const Tick& tick : ticks) {
        ClockStep step = ClockStep::Forward;
        EXPECT_EQ(elapsedMs(clock, tick.msOfDay, step), tick.elapsed) << tick.msOfDay;
        EXPECT_EQ(step, tick.step) << tick.msOfDay;
        EXPECT_EQ(clock.run, tick.run) << tick.msOfDay;
    }
}

TEST(LogClock, CountsFromTheFirstLine) {
    expectTicks({{10 * kHour, 0, ClockStep::Forward, 1},
                 {10 * kHour + 250, 250, ClockStep::Forward, 1},
                 {10 * kHour + 250, 250, ClockStep::Forward, 1},
                 // 10 s on is still the run; a pause of more begins another, and Time counts it
                 {10 * kHour + 10250, 10250, ClockStep::Forward, 1},
                 {10 * kHour + 20251, 20251, ClockStep::AppendedRun, 2},
                 {11 * kHour, kHour, ClockStep::AppendedRun, 3}});
}

TEST(LogClock, ADrivePastMidnightGoesOn) {
    expectTicks({{24 * kHour - 500, 0, ClockStep::Forward, 1},
                 {24 * kHour - 100, 400, ClockStep::Forward, 1},
                 // 23:59:59.900 then 00:00:00.050 is 0.15 s later
                 {50, 550, ClockStep::NewDay, 1},
                 {kHour, kHour + 500, ClockStep::AppendedRun, 2},
                 // a pause over midnight longer than a run's is another run, its time counted
                 {24 * kHour - 1000, 24 * kHour - 500, ClockStep::AppendedRun, 3},
                 {30000, 24 * kHour + 30500, ClockStep::AppendedRun, 4},
                 {39000, 24 * kHour + 39500, ClockStep::Forward, 4}});
}

TEST(LogClock, ATimeGoingBackBeginsARunThatCountsOnFromTheEarlierTime) {
    // A run from 14:00 appended to one that ended 14:30; then one from the next morning.
    expectTicks({{14 * kHour, 0, ClockStep::Forward, 1},
                 {14 * kHour + 1000, 1000, ClockStep::Forward, 1},
                 {14 * kHour + 1, 1000, ClockStep::AppendedRun, 2},
                 {14 * kHour + 601, 1600, ClockStep::Forward, 2},
                 // 12 hours back exactly is still a step back, more a pause over midnight
                 {2 * kHour + 601, 1600, ClockStep::AppendedRun, 3},
                 {2 * kHour + 1601, 2600, ClockStep::Forward, 3},
                 {15 * kHour, 2600 + 13 * kHour - 1601, ClockStep::AppendedRun, 4},
                 {1 * kHour, 2600 + 13 * kHour - 1601 + 10 * kHour, ClockStep::AppendedRun, 5}});
}

TEST(LogClock, FormatsSecondsAndTimesOfDay) {
    char text[32];
    formatSeconds(12345, text, sizeof text);
    EXPECT_STREQ(text, "12.345");
    formatSeconds(7, text, sizeof text);
    EXPECT_STREQ(text, "0.007");
    for (const auto& [ms, shown] :
         std::vector<std::pair<long long, const char*>>{{0, "0.000"},
                                                        {1005, "1.005"},
                                                        {9999, "9.999"},
                                                        {10000, "10.000"},
                                                        {100000, "100.000"},
                                                        {-250, "-0.250"},
                                                        {-12345, "-12.345"},
                                                        {123456789012LL, "123456789.012"}}) {
        EXPECT_EQ(formatSeconds(ms, text, sizeof text), static_cast<int>(std::strlen(shown)));
        EXPECT_STREQ(text, shown) << ms;
    }
    EXPECT_EQ(formatSeconds(123456, text, 7), -1); // "123.456" needs 8 bytes
    formatTimeOfDay(23 * kHour + 59 * 60000 + 58 * 1000 + 7, text, sizeof text);
    EXPECT_STREQ(text, "23:59:58.007");
    EXPECT_EQ(formatTimeOfDay(0, text, sizeof text), 12);
    EXPECT_STREQ(text, "00:00:00.000");
    formatTimeOfDay(10 * kHour + 3 * 60000 + 4 * 1000 + 50, text, sizeof text);
    EXPECT_STREQ(text, "10:03:04.050");
    EXPECT_EQ(formatTimeOfDay(24 * kHour, text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(formatTimeOfDay(kHour, text, 12), 0);
}

} // namespace
