// SPDX-License-Identifier: MIT
// The log's clock: time-of-day stamps without a date, over midnight and appended runs.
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
};

void expectTicks(const std::vector<Tick>& ticks) {
    LogClock clock;
    for (const Tick& tick : ticks) {
        ClockStep step = ClockStep::Forward;
        EXPECT_EQ(elapsedMs(clock, tick.msOfDay, step), tick.elapsed) << tick.msOfDay;
        EXPECT_EQ(step, tick.step) << tick.msOfDay;
    }
}

TEST(LogClock, CountsFromTheFirstLine) {
    expectTicks({{10 * kHour, 0, ClockStep::Forward},
                 {10 * kHour + 250, 250, ClockStep::Forward},
                 {10 * kHour + 250, 250, ClockStep::Forward},
                 {11 * kHour, kHour, ClockStep::Forward}});
}

TEST(LogClock, MidnightStartsANewDay) {
    expectTicks({{24 * kHour - 500, 0, ClockStep::Forward},
                 {24 * kHour - 1, 499, ClockStep::Forward},
                 {200, 700, ClockStep::NewDay},
                 {kHour, kHour + 500, ClockStep::Forward}});
}

TEST(LogClock, AnAppendedRunCountsOnFromTheEarlierTime) {
    // A run from 14:00 appended to one that ended 14:30; then one from the next morning.
    expectTicks(
        {{14 * kHour, 0, ClockStep::Forward},
         {14 * kHour + 1800000, 1800000, ClockStep::Forward},
         {14 * kHour + 600000, 1800000, ClockStep::AppendedRun},
         {14 * kHour + 601000, 1801000, ClockStep::Forward},
         // 12 hours back exactly is still a run appended, more is a new day
         {2 * kHour + 601000, 1801000, ClockStep::AppendedRun},
         {14 * kHour + 602000, 1801000 + 12 * kHour + 1000, ClockStep::Forward},
         {1 * kHour, 1801000 + 12 * kHour + 1000 + 11 * kHour - 602000, ClockStep::NewDay}});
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
