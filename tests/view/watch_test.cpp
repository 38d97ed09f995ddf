// SPDX-License-Identifier: MIT
// The live view without a terminal: what its screen holds for a terminal of a given size (its
// following of the log is log_follow_test.cpp's).
#include "watch.h"

#include "combine.h"

#include "../support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string text(const ScreenLine& line) {
    std::string all;
    for (const ScreenPiece& piece : line)
        all += piece.text;
    return all;
}

std::string screenText(const std::vector<ScreenLine>& screen) {
    std::string all;
    for (const ScreenLine& line : screen)
        all += text(line) + "\n";
    return all;
}

Definition load(const std::string& path) {
    Definition def;
    std::string error;
    EXPECT_TRUE(loadDefinition(path, def, error)) << error;
    return def;
}

// A reply of the test stream (tests/view/data/plot_stream.toml) at `ms` past 10:00.
LogLine reply(long ms, int speed, int temp, int load, int flagByte, bool bad = false) {
    LogLine line;
    line.msOfDay = static_cast<int>(10L * 3600 * 1000 + ms);
    const int bytes[7] = {0xF4, 0x5A, 0x01, speed, temp, load, flagByte};
    int sum = 0;
    for (int i = 0; i < 7; ++i) {
        line.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bytes[i]);
        sum += bytes[i];
    }
    line.bytes[7] = static_cast<std::uint8_t>((256 - sum % 256 + (bad ? 1 : 0)) % 256);
    line.count = 8;
    return line;
}

// Several messages (combine.h): each reply brings its own message's values up to date; the
// others' keep theirs, and their trends take no sample from it.
TEST(WatchModel, SeveralMessagesEachUpToDateAsItsReplyComes) {
    const Definition first = load(PLOT_STREAM);
    Definition second;
    second.path = "second.toml";
    second.name = "second message";
    second.id = 0xF4;
    second.mode = 1;
    second.length = 9;
    ValueDef gear;
    gear.name = "Gear";
    gear.byte = 1;
    gear.decimals = 0;
    second.values.push_back(gear);
    Definition both;
    std::string error;
    ASSERT_TRUE(combineDefinitions({first, second}, both, error)) << error;
    WatchModel model(both);
    model.addLine(reply(0, 20, 100, 50, 0));
    ASSERT_EQ(model.values().size(), 4u);
    EXPECT_EQ(model.values()[0].now, 500);          // Speed
    EXPECT_TRUE(std::isnan(model.values()[3].now)); // Gear: its message not heard yet
    LogLine other;
    other.msOfDay = 10 * 3600 * 1000 + 50;
    const int bytes[9] = {0xF4, 0x5B, 0x01, 3, 0, 0, 0, 0, 0};
    int sum = 0;
    for (int i = 0; i < 8; ++i) {
        other.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bytes[i]);
        sum += bytes[i];
    }
    other.bytes[8] = static_cast<std::uint8_t>((256 - sum % 256) % 256);
    other.count = 9;
    model.addLine(other);
    EXPECT_EQ(model.values()[3].now, 3);
    EXPECT_EQ(model.values()[0].now, 500);
    EXPECT_EQ(model.values()[0].count, 1); // the second message's reply took no Speed sample
    EXPECT_EQ(model.values()[3].count, 1);
    model.addLine(reply(100, 21, 100, 50, 0));
    EXPECT_EQ(model.values()[0].now, 525);
    EXPECT_EQ(model.values()[3].now, 3);
    EXPECT_EQ(model.replies(), 3);
    EXPECT_EQ(model.otherLines(), 0);
}

TEST(WatchScreen, ShowsEachValueWithUnitsRangeAndTrendAndTheFlagsAndCodes) {
    const Definition def = load(PLOT_STREAM);
    WatchModel model(def);
    // Ten a second for two seconds; the speed climbs, every fifth reply has a bad checksum, code
    // 13 and closed loop come on at the end.
    for (int i = 0; i < 20; ++i)
        model.addLine(reply(i * 100L, 20 + i, 100, 50, i == 19 ? 0x81 : 0x00, i % 5 == 0));
    WatchStatus status{"drive.alg", "following", true, {}, "q quits"};
    const std::string screen = screenText(watchScreen(model, status, 80, 24));

    EXPECT_NE(screen.find("drive.alg: following"), std::string::npos) << screen;
    EXPECT_NE(screen.find("20 replies  10.0 samples/s  bad checksums 20.0 % (4)"),
              std::string::npos)
        << screen;
    // Speed now 39*25, lowest 20*25, highest 39*25, and a trend rising to the full block.
    EXPECT_NE(screen.find("Speed       975 rpm         500       975  ▁"), std::string::npos)
        << screen;
    EXPECT_NE(screen.find("▇██\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Temp         60 °C           60        60  ▄▄▄"), std::string::npos)
        << screen;
    EXPECT_NE(screen.find("Flags on:  Closed loop"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Codes:     13 Oxygen sensor circuit open"), std::string::npos) << screen;

    // A terminal without UTF-8 gets ASCII only: the trend in ASCII, the degree sign spelled,
    // the columns where they were.
    status.unicode = false;
    const std::string ascii = screenText(watchScreen(model, status, 80, 24));
    EXPECT_NE(ascii.find("._"), std::string::npos) << ascii;
    EXPECT_NE(ascii.find("Temp         60 degC         60        60  ~~~"), std::string::npos)
        << ascii;
    for (const char c : ascii)
        ASSERT_LT(static_cast<unsigned char>(c), 0x80) << ascii;
}

TEST(WatchScreen, AsciiTextSpellsWhatUnitsHold) {
    for (const auto& [utf8, ascii] :
         std::vector<std::pair<std::string, std::string>>{{"\u00b0C", "degC"},
                                                          {"\u00b5s", "us"},
                                                          {"m\u00b3/h", "m3/h"},
                                                          {"\u2013", "-"},
                                                          {"caf\u00e9 \U0001F600", "caf? ?"},
                                                          {"RPM", "RPM"}})
        EXPECT_EQ(asciiText(utf8), ascii) << utf8;
}

// The status line at any width: its fields whole, the last that do not fit left out.
TEST(WatchScreen, StatusLineDropsWholeFieldsFromTheRight) {
    const Definition def = load(PLOT_STREAM);
    WatchModel model(def);
    for (int i = 0; i < 20; ++i)
        model.addLine(reply(i * 100L, 20, 100, 50, 0, i % 5 == 0));
    LogLine other = reply(2000, 20, 100, 50, 0);
    other.bytes[2] = 8; // another mode
    model.addLine(other);
    const std::vector<std::string> fields{"20 replies", "10.0 samples/s",
                                          "bad checksums 20.0 % (4)", "last 10:00:01.900",
                                          "other lines 1"};
    for (int width = 10; width <= 100; ++width) {
        const std::vector<ScreenLine> screen = watchScreen(
            model, WatchStatus{"drive.alg", "following", true, {}, "q quits"}, width, 24);
        const std::string line = text(screen[2]);
        std::string expected;
        for (const std::string& field : fields) {
            const std::string longer = expected.empty() ? field : expected + "  " + field;
            if (static_cast<int>(longer.size()) > width) break;
            expected = longer;
        }
        EXPECT_EQ(line, expected) << width;
    }
}

// The title bar at any width: the stream's message number stays, the keys are whole or gone
// (never "q q"), and what goes first is the name's description, then the program's name, then
// the keys on the left.
TEST(WatchScreen, TheTitleKeepsTheMessageAndWholeKeys) {
    const Definition def = load(SIM_DEFINITION);
    WatchModel model(def);
    const std::string head = "A274 mode 1 message 0";
    for (const std::string& keys : {std::string("q quits"), std::string("m marks  q quits"),
                                    std::string("space pauses  arrows step  m marks  q quits")}) {
        for (int width = 10; width <= 140; ++width) {
            const std::string title = text(watchScreen(
                model, WatchStatus{"d.alg", "following", true, {}, keys}, width, 24)[0]);
            EXPECT_LE(displayWidth(title), width) << width;
            if (width >= static_cast<int>(head.size())) {
                EXPECT_NE(title.find(head), std::string::npos) << width << ": " << title;
            }
            const bool quits =
                title.size() >= 7 && title.compare(title.size() - 7, 7, "q quits") == 0;
            EXPECT_EQ(quits, width >= static_cast<int>(head.size()) + 8) << width << ": " << title;
            // The keys shown are the last of them, whole: "m marks  q quits", never "rks  q quits".
            if (quits) {
                bool whole = false;
                for (std::size_t from = 0; from != std::string::npos;
                     from = keys.find("  ", from) == std::string::npos
                                ? std::string::npos
                                : keys.find("  ", from) + 2) {
                    const std::string tail = " " + keys.substr(from);
                    whole = whole ||
                            (title.size() >= tail.size() &&
                             title.compare(title.size() - tail.size(), tail.size(), tail) == 0);
                }
                EXPECT_TRUE(whole) << width << ": " << title;
            }
        }
        const std::string at80 =
            text(watchScreen(model, WatchStatus{"d.alg", "following", true, {}, keys}, 80, 24)[0]);
        EXPECT_NE(at80.find(head + " (1994-95"), std::string::npos) << at80;
        EXPECT_EQ(at80.compare(at80.size() - keys.size(), keys.size(), keys), 0) << at80;
    }
}

struct Size {
    int width, height;
};

class WatchScreenSize : public ::testing::TestWithParam<Size> {};

TEST(WatchScreen, NamesStatesShowsNoValueAndEachPlaceOfACode) {
    Definition def;
    std::string error;
    ASSERT_TRUE(parseDefinition("name = \"t\"\nid = 0xF4\nmode = 1\nlength = 8\n"
                                "[[value]]\nname = \"Gear\"\nbyte = 1\ndecimals = 0\n"
                                "states = { 1 = \"Drive\" }\n"
                                "[[value]]\nname = \"Speed\"\nbyte = 2\ndivide = 1000\n"
                                "decimals = 0\n"
                                "[[text]]\nname = \"Id\"\nbyte = 3\nlength = 2\n"
                                "[[code]]\nnumber = 13\ntext = \"now\"\nbyte = 4\nbit = 0\n"
                                "[[code]]\nnumber = 13\ntext = \"before\"\nbyte = 4\nbit = 1\n",
                                "t.toml", def, error))
        << error;
    WatchModel model(def);
    model.addLine(reply(0, 1, 0, 0, 0x03)); // Speed's raw 0: no value yet
    const std::string empty =
        screenText(watchScreen(model, {"d.alg", "following", true, {}, "q quits"}, 80, 24));
    EXPECT_NE(empty.find("Gear      Drive"), std::string::npos) << empty;
    // Shown by its states' names, it has no numeric lowest and highest.
    EXPECT_NE(empty.find("Gear      Drive" + std::string(28, ' ') + "\u2584\n"), std::string::npos)
        << empty;
    EXPECT_NE(empty.find("Speed         \u2013               -         -"), std::string::npos)
        << empty;
    EXPECT_NE(empty.find("Codes:     13 now  13 before"), std::string::npos) << empty;
    EXPECT_NE(empty.find("Texts:     Id \\x00\\x03"), std::string::npos) << empty;
    model.addLine(reply(100, 2, 10, 0, 0));
    model.addLine(reply(200, 2, 0, 0, 0));
    const std::string later =
        screenText(watchScreen(model, {"d.alg", "following", true, {}, "q quits"}, 80, 24));
    // The quotient's gaps leave the range as the values made it, and a blank in the trend.
    EXPECT_NE(later.find("Gear          2" + std::string(28, ' ')), std::string::npos) << later;
    EXPECT_NE(later.find("Speed         \u2013             100       100   \u2584 \n"),
              std::string::npos)
        << later;
}

// The wideband's values beside the definition's, from a .wbl that grows as the view follows: a
// reading not written yet is looked for again at the next reply, and a reset reads it afresh.
TEST(WatchScreen, ShowsTheWidebandsAfrAndStatusAsItsLogGrows) {
    Definition def = load(PLOT_STREAM);
    std::string why;
    ASSERT_TRUE(addWidebandValues(def, why)) << why;
    TempFolder dir("aldlview_watch_wb");
    WidebandSettings settings;
    settings.path = dir.path + "/drive.wbl";
    std::FILE* wbl = std::fopen(settings.path.c_str(), "wb");
    std::fputs("10:00:00.000,,,warming\r\n", wbl);
    std::fflush(wbl);
    WatchModel model(def);
    model.useWideband(settings);
    // The value's line, up to its Now column: "AFR               \u2013".
    const auto now = [&](const std::string& name) {
        const std::string all =
            screenText(watchScreen(model, {"d.alg", "following", true, {}, "q quits"}, 80, 40));
        const std::size_t at = all.find("\n" + name + " ");
        if (at == std::string::npos) return all;
        std::string line = all.substr(at + 1, all.find('\n', at + 1) - at - 1);
        line = line.substr(name.size());
        line = line.substr(line.find_first_not_of(' '));
        return line.substr(0, line.find(' '));
    };
    model.addLine(reply(0, 20, 100, 50, 0));
    EXPECT_EQ(now("WB status"), "warming");
    EXPECT_EQ(now("AFR"), "\u2013");
    std::fputs("10:00:00.100,1.010,14.85,ok\r\n", wbl);
    std::fflush(wbl);
    model.addLine(reply(100, 20, 100, 50, 0));
    EXPECT_EQ(now("AFR"), "14.85");
    EXPECT_EQ(now("Lambda"), "1.010");
    EXPECT_EQ(now("WB status"), "ok");
    std::fclose(wbl);
    model.reset();
    model.addLine(reply(0, 20, 100, 50, 0));
    EXPECT_EQ(now("WB status"), "warming");
}

// The simulator's stream has more values than 24 lines hold: those left out are counted, and
// nothing runs past the terminal's edge.
TEST_P(WatchScreenSize, FitsAndSaysHowManyValuesAreLeftOut) {
    const Definition def = load(SIM_DEFINITION);
    WatchModel model(def);
    const auto [width, height] = GetParam();
    const std::vector<ScreenLine> screen = watchScreen(
        model, WatchStatus{"drive.alg", "following", true, {}, "q quits"}, width, height);
    EXPECT_LE(static_cast<int>(screen.size()), height);
    // The values' rows run from the heading to the first line that is no value's.
    int valueRows = 0;
    bool inTable = false;
    std::string leftOut;
    for (const ScreenLine& line : screen) {
        const std::string shown = text(line);
        EXPECT_LE(displayWidth(shown), width) << shown;
        if (shown.find("values not shown") != std::string::npos) leftOut = shown;
        if (shown.rfind("Flags", 0) == 0 || !leftOut.empty()) inTable = false;
        if (inTable) ++valueRows;
        if (shown.rfind("Value ", 0) == 0) inTable = true;
    }
    const int total = static_cast<int>(def.values.size());
    if (valueRows < total) {
        // As much of it as the width holds.
        const std::string says = std::to_string(total - valueRows) + " of " +
                                 std::to_string(total) +
                                 " values not shown: the terminal is too small";
        EXPECT_EQ(leftOut, says.substr(0, static_cast<std::size_t>(width)));
    } else {
        EXPECT_EQ(leftOut, "");
    }
    EXPECT_GE(valueRows, std::min(total, height - 12));
}

INSTANTIATE_TEST_SUITE_P(Terminals, WatchScreenSize,
                         ::testing::Values(Size{40, 12}, Size{80, 24}, Size{100, 40},
                                           Size{132, 60}),
                         [](const auto& row) {
                             return std::to_string(row.param.width) + "x" +
                                    std::to_string(row.param.height);
                         });

} // namespace
