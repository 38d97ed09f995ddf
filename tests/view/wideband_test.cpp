// SPDX-License-Identifier: MIT
// The wideband's log and its merge with a log's replies: the lines aldlwb writes and those it
// does not, and which reading each reply gets by time (lag, window, midnight, runs, the sensor's
// states without a mixture).
#include "../support/temp_folder.h"
#include "wideband_log.h"
#include "wideband_merge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;

struct GoodLine {
    const char* text;
    int msOfDay;
    WbState state;
    int errorCode;
    double lambda, afr;
    const char* word; // wbStatusWord of its status number
};

class WbLineReads : public testing::TestWithParam<GoodLine> {};

TEST_P(WbLineReads, ItsFields) {
    const GoodLine& c = GetParam();
    WbLine line;
    std::string why;
    const std::string text = c.text;
    ASSERT_TRUE(parseWbLine(text.data(), text.size(), line, why)) << why;
    EXPECT_EQ(line.msOfDay, c.msOfDay);
    EXPECT_EQ(line.state, c.state);
    EXPECT_EQ(line.errorCode, c.errorCode);
    EXPECT_DOUBLE_EQ(line.lambda, c.lambda);
    EXPECT_DOUBLE_EQ(line.afr, c.afr);
    EXPECT_EQ(wbStatusWord(wbStatusNumber(line)), c.word);
}

constexpr int kNoon = 12 * 3600000;

INSTANTIATE_TEST_SUITE_P(
    EveryStatus, WbLineReads,
    testing::Values(
        GoodLine{"12:00:00.000,0.998,14.67,ok", kNoon, WbState::Ok, 0, 0.998, 14.67, "ok"},
        GoodLine{"23:59:59.999,1.5,22,ok", 86399999, WbState::Ok, 0, 1.5, 22, "ok"},
        GoodLine{"12:00:01.234,,,warming", kNoon + 1234, WbState::Warming, 0, 0, 0, "warming"},
        GoodLine{"12:00:00.000,,,heater-cal", kNoon, WbState::HeaterCal, 0, 0, 0, "heater-cal"},
        GoodLine{"12:00:00.000,,,free-air-cal", kNoon, WbState::FreeAirCal, 0, 0, 0,
                 "free-air-cal"},
        GoodLine{"12:00:00.000,,,need-cal", kNoon, WbState::NeedCal, 0, 0, 0, "need-cal"},
        GoodLine{"12:00:00.000,,,o2", kNoon, WbState::O2, 0, 0, 0, "o2"},
        GoodLine{"12:00:00.000,,,error", kNoon, WbState::Error, 0, 0, 0, "error"},
        GoodLine{"12:00:00.000,,,error-2", kNoon, WbState::Error, 2, 0, 0, "error-2"},
        GoodLine{"12:00:00.000,,,error-255", kNoon, WbState::Error, 255, 0, 0, "error-255"},
        // A code beyond what the status keeps is still an error, without its number.
        GoodLine{"12:00:00.000,,,error-999", kNoon, WbState::Error, 0, 0, 0, "error"},
        GoodLine{"12:00:00.000,,,unknown", kNoon, WbState::Unknown, 0, 0, 0, "unknown"},
        // A word of a later aldlwb is no mixture, whatever numbers stand beside it.
        GoodLine{"12:00:00.000,0.9,13.2,boost", kNoon, WbState::Unknown, 0, 0, 0, "unknown"},
        GoodLine{"12:00:00.000,0.9,13.2,warming", kNoon, WbState::Warming, 0, 0, 0, "warming"}));

struct BadLine {
    const char* text;
    const char* why;
};

class WbLineRefused : public testing::TestWithParam<BadLine> {};

TEST_P(WbLineRefused, SaysWhy) {
    WbLine line;
    std::string why;
    const std::string text = GetParam().text;
    EXPECT_FALSE(parseWbLine(text.data(), text.size(), line, why));
    EXPECT_EQ(why, GetParam().why);
}

INSTANTIATE_TEST_SUITE_P(
    NoReading, WbLineRefused,
    testing::Values(
        BadLine{"0.998,14.67,ok", "no time stamp (HH:MM:SS.mmm) at its start"},
        BadLine{"25:00:00.000,0.998,14.67,ok", "time stamp 25:00:00.000 is no time of day"},
        BadLine{"12:00:00.000,0.998,14.67",
                "not the four fields of a reading (time, lambda, AFR, status)"},
        BadLine{"12:00:00.000 0.998,14.67,ok",
                "not the four fields of a reading (time, lambda, AFR, status)"},
        BadLine{"12:00:00.000,0.998,14.67,ok,3",
                "more fields than a reading's four (time, lambda, AFR, status)"},
        BadLine{"12:00:00.000,,14.67,ok", "status ok with lambda missing, not a number above 0"},
        BadLine{"12:00:00.000,0.998,,ok", "status ok with AFR missing, not a number above 0"},
        BadLine{"12:00:00.000,0.998,1e1,ok", "status ok with AFR '1e1', not a number above 0"},
        BadLine{"12:00:00.000,-1,14.67,ok", "status ok with lambda '-1', not a number above 0"},
        BadLine{"12:00:00.000,0.000,0.00,ok",
                "status ok with lambda '0.000', not a number above 0"}));

std::string writeFile(const std::string& folder, const std::string& name, const std::string& text) {
    const std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

TEST(WbReader, ReadsTheLinesAldlwbWrites) {
    TempFolder dir("aldlview_wbl");
    const std::string path = writeFile(dir.path, "drive.wbl",
                                       "\xEF\xBB\xBF"
                                       "12:00:00.000,0.998,14.67,ok\r\n"
                                       "\r\n"
                                       "12:00:00.080,,,warming\r\n"
                                       "garbage\r\n"
                                       "12:00:00.160,1.020,14.99,ok");
    WbReader reader;
    reader.file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(reader.file, nullptr);
    WbLine line;
    std::string why;
    std::vector<std::string> seen;
    for (LogRead read; (read = readWbLine(reader, line, why)) != LogRead::End;) {
        if (read == LogRead::Reply)
            seen.push_back(std::to_string(line.lineNumber) + " " +
                           wbStatusWord(wbStatusNumber(line)));
        else if (read == LogRead::Blank)
            seen.push_back(std::to_string(line.lineNumber) + " blank");
        else
            seen.push_back(std::to_string(line.lineNumber) + " " + why);
    }
    std::fclose(reader.file);
    EXPECT_THAT(seen, ElementsAre("1 ok", "2 blank", "3 warming",
                                  "4 no time stamp (HH:MM:SS.mmm) at its start", "5 ok"));
}

TEST(WbReader, ALastLineBeingWrittenIsCutOrWaitedFor) {
    TempFolder dir("aldlview_wbl");
    const std::string path =
        writeFile(dir.path, "drive.wbl", "12:00:00.000,0.998,14.67,ok\r\n12:00:00.080,1.0");
    WbLine line;
    std::string why;
    {
        WbReader reader;
        reader.file = std::fopen(path.c_str(), "rb");
        ASSERT_EQ(readWbLine(reader, line, why), LogRead::Reply);
        EXPECT_EQ(readWbLine(reader, line, why), LogRead::Unreadable);
        EXPECT_EQ(why, "cut short: the file ends inside the line");
        std::fclose(reader.file);
    }
    {
        // A last line whose status is whole is the writer's last, ended or not.
        const std::string whole =
            writeFile(dir.path, "whole.wbl", "12:00:00.000,,,warming\r\n12:00:00.080,,,unknown");
        WbReader reader;
        reader.file = std::fopen(whole.c_str(), "rb");
        ASSERT_EQ(readWbLine(reader, line, why), LogRead::Reply);
        EXPECT_EQ(readWbLine(reader, line, why), LogRead::Reply) << why;
        EXPECT_EQ(line.state, WbState::Unknown);
        EXPECT_EQ(readWbLine(reader, line, why), LogRead::End);
        std::fclose(reader.file);
    }
    WbReader reader;
    reader.file = std::fopen(path.c_str(), "rb");
    ASSERT_EQ(readWbLine(reader, line, why, true), LogRead::Reply);
    EXPECT_EQ(readWbLine(reader, line, why, true), LogRead::End);
    std::FILE* writer = std::fopen(path.c_str(), "ab");
    std::fputs("2,14.99,ok\r\n", writer);
    std::fclose(writer);
    ASSERT_EQ(readWbLine(reader, line, why, true), LogRead::Reply);
    EXPECT_EQ(line.lineNumber, 2);
    EXPECT_DOUBLE_EQ(line.afr, 14.99);
    std::fclose(reader.file);
}

int msOf(const std::string& stamp) {
    int ms = 0;
    std::string why;
    EXPECT_TRUE(parseTimeStamp(stamp.data(), stamp.size(), ms, why)) << stamp;
    return ms;
}

// Merges the wideband text with replies stamped `stamps`, as the scan does: each reply's line
// counted by the log clock, then its reading asked for. What each got: its AFR, its status word
// when it has no mixture, or "-" for none within the window.
struct Merged {
    std::vector<std::string> got;
    std::vector<std::string> said;
};

Merged merge(const std::string& wbl, const std::vector<std::string>& stamps, long lagMs = 0,
             long windowMs = kWbWindowDefaultMs) {
    TempFolder dir("aldlview_wbmerge");
    Merged out;
    WidebandSettings settings;
    settings.path = writeFile(dir.path, "drive.wbl", wbl);
    settings.lagMs = lagMs;
    settings.windowMs = windowMs;
    WidebandMerge merged(settings);
    merged.note = [](void* context, const char* line) {
        static_cast<Merged*>(context)->said.emplace_back(line);
    };
    merged.noteContext = &out;
    std::string why;
    EXPECT_TRUE(merged.open(why)) << why;
    LogClock clock;
    for (const std::string& stamp : stamps) {
        ClockStep step = ClockStep::Forward;
        elapsedMs(clock, msOf(stamp), step);
        const WbLine* reading = merged.nearest(clock);
        if (reading == nullptr) {
            out.got.emplace_back("-");
        } else if (reading->state != WbState::Ok) {
            out.got.push_back(wbStatusWord(wbStatusNumber(*reading)));
        } else {
            char afr[16];
            std::snprintf(afr, sizeof afr, "%.2f", reading->afr);
            out.got.emplace_back(afr);
        }
    }
    merged.finish();
    return out;
}

// Readings every 100 ms from `from` (a stamp's seconds after 12:00:00), AFR 14.00, 14.01, ...
std::string readings(int count, int fromMs = 0, int stepMs = 100, const char* hour = "12") {
    std::string text;
    for (int i = 0; i < count; ++i) {
        const int ms = fromMs + i * stepMs;
        char line[64];
        std::snprintf(line, sizeof line, "%s:%02d:%02d.%03d,1.000,%.2f,ok\r\n", hour,
                      ms / 60000 % 60, ms / 1000 % 60, ms % 1000, 14.0 + i / 100.0);
        text += line;
    }
    return text;
}

TEST(WidebandMerge, EachReplyGetsTheNearestReadingWithinTheWindow) {
    const Merged m = merge(readings(5), {"12:00:00.000", "12:00:00.049", "12:00:00.051",
                                         "12:00:00.400", "12:00:00.649", "12:00:00.651"});
    EXPECT_THAT(m.got, ElementsAre("14.00", "14.00", "14.01", "14.04", "14.04", "-"));
    EXPECT_THAT(m.said, ElementsAre(HasSubstr("1 of 6 replies had no reading within 250 ms")));
}

TEST(WidebandMerge, TheWindowAndTheLagMoveWhatMeets) {
    const std::vector<std::string> stamps = {"11:59:59.900", "12:00:00.000", "12:00:00.250",
                                             "12:00:00.500"};
    // A narrow window leaves the replies between the readings without one.
    EXPECT_THAT(merge(readings(3, 0, 250), stamps, 0, 40).got,
                ElementsAre("-", "14.00", "14.01", "14.02"));
    // The sensor 150 ms behind: the reading stamped 12:00:00.250 tells of 12:00:00.100.
    EXPECT_THAT(merge(readings(3, 150, 250), stamps, 150, 40).got,
                ElementsAre("-", "14.00", "14.01", "14.02"));
    // Without the lag taken off, each reply meets the reading before its own moment's.
    EXPECT_THAT(merge(readings(3, 150, 250), stamps, 0, 200).got,
                ElementsAre("-", "14.00", "14.00", "14.01"));
    const Merged lagged = merge(readings(3, 150, 250), stamps, 150, 40);
    EXPECT_THAT(lagged.said,
                ElementsAre(HasSubstr("1 of 4 replies had no reading within 40 ms (the readings "
                                      "moved back by a lag of 150 ms)")));
}

TEST(WidebandMerge, MidnightAsTheLogClockHasIt) {
    const std::string wbl = "23:59:59.800,1.000,14.00,ok\r\n"
                            "23:59:59.900,1.000,14.01,ok\r\n"
                            "00:00:00.000,1.000,14.02,ok\r\n"
                            "00:00:00.100,1.000,14.03,ok\r\n";
    // Both logs over midnight.
    EXPECT_THAT(merge(wbl, {"23:59:59.810", "23:59:59.990", "00:00:00.090"}).got,
                ElementsAre("14.00", "14.02", "14.03"));
    // The log begins after midnight, its wideband before: the readings of the day before are
    // those just gone, not the next day's.
    EXPECT_THAT(merge(wbl, {"00:00:00.000", "00:00:00.100"}).got, ElementsAre("14.02", "14.03"));
    EXPECT_THAT(merge(readings(3, 0, 100, "00"), {"23:59:59.950", "00:00:00.080"}).got,
                ElementsAre("14.00", "14.01"));
}

TEST(WidebandMerge, ASensorWithoutAMixtureLeavesItsStatusAndIsCountedOnce) {
    const std::string wbl = "12:00:00.000,,,warming\r\n"
                            "12:00:00.100,,,warming\r\n"
                            "12:00:00.200,,,heater-cal\r\n"
                            "12:00:00.300,1.000,14.70,ok\r\n"
                            "12:00:00.400,,,error-2\r\n"
                            "12:00:00.500,,,banana\r\n";
    const Merged m = merge(wbl, {"12:00:00.000", "12:00:00.100", "12:00:00.200", "12:00:00.300",
                                 "12:00:00.400", "12:00:00.500"});
    EXPECT_THAT(m.got,
                ElementsAre("warming", "warming", "heater-cal", "14.70", "error-2", "unknown"));
    ASSERT_EQ(m.said.size(), 1u);
    EXPECT_THAT(m.said.at(0),
                HasSubstr("5 replies met a reading with no mixture (warming 2, heater-cal 1, "
                          "unknown 1, error-2 1): AFR and Lambda are empty there"));
}

TEST(WidebandMerge, AppendedRunsArePairedInOrder) {
    // Two runs in each log, the second earlier in the day (yesterday's evening, this morning).
    const std::string wbl = readings(3, 0, 100, "18") + readings(3, 0, 100, "08");
    const Merged m = merge(wbl, {"18:00:00.000", "18:00:00.200", "08:00:00.100", "08:00:00.200"});
    EXPECT_THAT(m.got, ElementsAre("14.00", "14.02", "14.01", "14.02"));
    // A wideband log of one run only: the log's second run meets nothing, and says so.
    const Merged alone = merge(readings(3, 0, 100, "18"), {"18:00:00.000", "08:00:00.000"});
    EXPECT_THAT(alone.got, ElementsAre("14.00", "-"));
    // The clock set back a few seconds is no new run: the merge goes on.
    const std::string stepped = "12:00:10.000,1.000,14.00,ok\r\n"
                                "12:00:07.000,1.000,14.01,ok\r\n"
                                "12:00:07.100,1.000,14.02,ok\r\n";
    EXPECT_THAT(merge(stepped, {"12:00:10.000", "12:00:07.050", "12:00:07.100"}).got,
                ElementsAre("14.00", "14.01", "14.02"));
}

TEST(WidebandMerge, NoMeetingAtAllNamesBothLogsTimes) {
    const Merged m = merge(readings(3, 0, 100, "09"), {"12:00:00.000", "12:00:00.100"});
    EXPECT_THAT(m.got, ElementsAre("-", "-"));
    EXPECT_THAT(m.said, ElementsAre(HasSubstr("2 of 2 replies had no reading within 250 ms"),
                                    HasSubstr("its readings run from 09:00:00.000 to "
                                              "09:00:00.200, the log's replies from "
                                              "12:00:00.000 to 12:00:00.100")));
    EXPECT_THAT(merge("", {"12:00:00.000"}).said,
                ElementsAre(HasSubstr("no wideband reading in it")));
}

TEST(WidebandMerge, HoldsOnlyTheWindowsReadings) {
    // Every reading a millisecond apart for ten minutes: the merge walks it with the replies.
    std::string wbl;
    for (int ms = 0; ms < 600000; ms += 1) {
        char line[64];
        std::snprintf(line, sizeof line, "12:%02d:%02d.%03d,1.000,14.%02d,ok\n", ms / 60000,
                      ms / 1000 % 60, ms % 1000, ms / 1000 % 100);
        wbl += line;
    }
    std::vector<std::string> stamps;
    for (int s = 0; s < 600; s += 60) {
        char stamp[16];
        std::snprintf(stamp, sizeof stamp, "12:%02d:%02d.500", s / 60, s % 60);
        stamps.emplace_back(stamp);
    }
    const Merged m = merge(wbl, stamps);
    std::vector<std::string> want;
    for (int s = 0; s < 600; s += 60) {
        char afr[16];
        std::snprintf(afr, sizeof afr, "14.%02d", s % 100);
        want.emplace_back(afr);
    }
    EXPECT_THAT(m.got, ElementsAreArray(want));
    EXPECT_TRUE(m.said.empty());
}

TEST(WidebandValues, TakeTheirPlaceAfterTheDefinitionsAndRefuseANameTaken) {
    Definition def;
    def.path = "x.toml";
    ValueDef rpm;
    rpm.name = "RPM";
    def.values.push_back(rpm);
    FlagDef closed;
    closed.name = "Closed loop";
    def.flags.push_back(closed);
    std::string why;
    ASSERT_TRUE(addWidebandValues(def, why)) << why;
    EXPECT_EQ(widebandValuesAt(def), 1);
    EXPECT_EQ(columnIndex(def, "WB status"), 3);
    EXPECT_EQ(columnIndex(def, "Closed loop"), 4);
    EXPECT_EQ(*stateName(def.values[3], 102), "error-2");

    Definition own;
    own.path = "own.toml";
    ValueDef afr;
    afr.name = "Lambda";
    own.values.push_back(afr);
    EXPECT_FALSE(addWidebandValues(own, why));
    EXPECT_THAT(why, HasSubstr("own.toml has a value named 'Lambda' of its own"));
    EXPECT_EQ(widebandValuesAt(own), -1);
}

} // namespace
