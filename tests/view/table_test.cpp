// SPDX-License-Identifier: MIT
// aldlview table as a tuner uses it: conditions, settling, each statistic, the grid's bounds,
// cells by number and the fuel correction, on hand-made logs whose cells the tests work out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/run_program.h"
#include "../support/temp_folder.h"

#include <fstream>
#include <string>
#include <vector>

namespace {

using testing::HasSubstr;
using testing::StartsWith;

// Replies of 13 bytes: F4, the length byte, mode 1, data bytes 1 to 9, the checksum.
constexpr const char* kDefinition = R"(name = "tuning stream"
id = 0xF4
mode = 1
length = 13

[[value]]
name = "RPM"
byte = 1
scale = 25.0
decimals = 0

[[value]]
name = "MAP"
byte = 2
units = "kPa"
decimals = 0

[[value]]
name = "Coolant"
byte = 3
add = -40.0
units = "°C"
decimals = 0

[[value]]
name = "BLM left"
byte = 4
decimals = 0

[[value]]
name = "INT left"
byte = 5
decimals = 0

[[value]]
name = "Knock counts"
byte = 6
decimals = 0

[[value]]
name = "BLM cell"
byte = 7
decimals = 0

[[value]]
name = "TPS"
byte = 8
scale = 0.1
decimals = 1

[[flag]]
name = "Closed loop"
byte = 9
bit = 0

[[flag]]
name = "Power enrichment"
byte = 9
bit = 1
)";

struct Reply {
    long ms; // past 10:00:00
    int rpm, map, coolant, blm, integrator, knock, cell, tps, flags;
};

std::string logOf(const std::vector<Reply>& replies) {
    std::string log;
    for (const Reply& r : replies) {
        const long at = 10L * 3600 * 1000 + r.ms;
        char stamp[48];
        std::snprintf(stamp, sizeof stamp, "%02ld:%02ld:%02ld.%03ld", at / 3600000, at / 60000 % 60,
                      at / 1000 % 60, at % 1000);
        const int bytes[12] = {0xF4,  0x5F,         0x01,    r.rpm / 25, r.map, r.coolant + 40,
                               r.blm, r.integrator, r.knock, r.cell,     r.tps, r.flags};
        int sum = 0;
        log += stamp;
        for (const int b : bytes) {
            sum += b;
            log += ',' + std::to_string(b);
        }
        log += ',' + std::to_string((256 - sum % 256) % 256) + "\r\n";
    }
    return log;
}

class Table : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path.empty());
        write("stream.toml", kDefinition);
    }
    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir.path + "/" + name, std::ios::binary) << text;
    }
    std::string in(const std::string& name) const { return dir.path + "/" + name; }
    ProgramRun table(const std::string& log, std::vector<std::string> options,
                     const std::string& def = "stream.toml") {
        std::vector<std::string> args{"table", in(def), in(log)};
        args.insert(args.end(), options.begin(), options.end());
        return runProgram(ALDLVIEW_EXE, args);
    }
    TempFolder dir{"aldlview_table"};
};

// Six replies that each condition below sorts differently.
const std::vector<Reply> kMixed = {
    // ms   rpm   map cool blm int knock cell tps flags
    {0, 800, 30, 20, 128, 128, 0, 1, 0, 0x00},      // cold, open loop, closed throttle
    {100, 800, 30, 85, 130, 128, 0, 1, 3, 0x01},    // warm, closed loop, TPS 0.3
    {200, 1600, 60, 90, 132, 128, 0, 2, 4, 0x01},   // warm, closed loop, TPS 0.4
    {300, 2400, 95, 95, 134, 128, 0, 3, 200, 0x03}, // power enrichment
    {400, 0, 30, 80, 136, 128, 0, 1, 0, 0x01},      // engine stopped, coolant exactly 80
    {500, 1600, 60, 81, 138, 128, 0, 2, 10, 0x00},  // open loop again
};

TEST_F(Table, EveryConditionMustHoldAndTheHeaderSaysThem) {
    write("mixed.alg", logOf(kMixed));
    struct Case {
        std::vector<std::string> wheres;
        const char* says; // the header's conditions and count
    };
    for (const Case& c : std::vector<Case>{
             {{}, ": 6 of 6 replies"},
             {{"Closed loop"}, "where Closed loop: 4 of 6 replies"},
             {{"!Closed loop"}, "where !Closed loop: 2 of 6 replies"},
             {{"Closed loop", "!Power enrichment"},
              "where Closed loop, !Power enrichment: 3 of 6 replies"},
             {{"Coolant>80"}, "where Coolant > 80: 4 of 6 replies"},
             {{"Coolant >= 80"}, "where Coolant >= 80: 5 of 6 replies"},
             {{"Coolant<80"}, "where Coolant < 80: 1 of 6 replies"},
             {{"Coolant==80"}, "where Coolant == 80: 1 of 6 replies"},
             {{"RPM!=0"}, "where RPM != 0: 5 of 6 replies"},
             // 3 × 0.1 is 0.30000000000000004: compared as shown, 0.3.
             {{"TPS<=0.3"}, "where TPS <= 0.3: 3 of 6 replies"},
             {{"TPS==0.3"}, "where TPS == 0.3: 1 of 6 replies"},
             {{"\"BLM cell\" == 2", "Coolant>85", "Closed loop"},
              "where BLM cell == 2, Coolant > 85, Closed loop: 1 of 6 replies"},
             {{"BLM cell<=1"}, "where BLM cell <= 1: 3 of 6 replies"},
             {{"Closed loop==0"}, "where Closed loop == 0: 2 of 6 replies"},
         }) {
        std::vector<std::string> options{"--rows",       "RPM:0:3200:800", "--cols",
                                         "MAP:0:100:50", "--value",        "BLM left"};
        for (const std::string& w : c.wheres) {
            options.push_back("--where");
            options.push_back(w);
        }
        const ProgramRun r = table("mixed.alg", options);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_THAT(r.out, StartsWith("Mean of BLM left (sample count) by RPM (rows) and MAP "
                                      "(columns)" +
                                      std::string(c.wheres.empty() ? "" : " ") + c.says + "\n"))
            << c.wheres.size();
    }
}

TEST_F(Table, ABadConditionIsRefusedSayingWhere) {
    write("mixed.alg", logOf(kMixed));
    struct Case {
        const char* where;
        const char* says;
    };
    for (const Case& c : std::vector<Case>{
             {"Coolant>>80", "--where 'Coolant>>80': a number is wanted after '>' at character 9, "
                             "not '>80'"},
             {"Coolant=80", "--where 'Coolant=80': '=' at character 8 is no comparison"},
             {"TPS<", "--where 'TPS<': a number is wanted after '<' at character 5"},
             {"Boost>1", "--where 'Boost>1': no value or flag 'Boost' in "},
             {"Coolant", "--where 'Coolant': 'Coolant' is a value, not a flag"},
             {"!Coolant>3", "--where '!Coolant>3': '!' negates a flag, not a comparison"},
             {"\"Closed loop", "--where '\"Closed loop': the quote at character 1 is never closed"},
             {">3", "--where '>3': a value or flag name is wanted at character 1"},
         }) {
        const ProgramRun r =
            table("mixed.alg", {"--rows", "RPM:0:3200:800", "--cols", "MAP:0:100:50", "--value",
                                "BLM left", "--where", "Closed loop", "--where", c.where});
        EXPECT_EQ(r.exitCode, 2) << c.where;
        EXPECT_EQ(r.out, "");
        EXPECT_THAT(r.err, StartsWith(std::string("aldlview table: ") + c.says)) << c.where;
    }
}

// Two cells of engine speed, 100 ms apart but for one pause of 1.5 s; the knock counter wraps.
const std::vector<Reply> kTwoCells = {
    // ms   rpm   map cool blm int knock cell tps flags
    {0, 500, 40, 90, 120, 128, 10, 1, 0, 1},    {100, 500, 40, 90, 130, 128, 12, 1, 0, 1},
    {200, 500, 40, 90, 140, 128, 12, 1, 0, 1},  {300, 500, 40, 90, 126, 128, 255, 1, 0, 1},
    {400, 1500, 40, 90, 128, 128, 3, 2, 0, 1},  {500, 1500, 40, 90, 132, 128, 3, 2, 0, 1},
    {2000, 1500, 40, 90, 150, 128, 5, 2, 0, 1}, {2100, 1500, 40, 90, 150, 128, 5, 2, 0, 1},
};

TEST_F(Table, EachStatisticOfACell) {
    write("cells.alg", logOf(kTwoCells));
    struct Case {
        std::vector<std::string> options;
        const char* csv; // rows 0 and 1000 of the stat's grid, then the count grid
    };
    for (const Case& c : std::vector<Case>{
             {{"--value", "BLM left"}, "0,129\r\n1000,140\r\n\r\ncount,0\r\n0,4\r\n1000,4\r\n"},
             {{"--value", "BLM left", "--stat", "median"},
              "0,128\r\n1000,141\r\n\r\ncount,0\r\n0,4\r\n1000,4\r\n"},
             {{"--value", "BLM left", "--stat", "min"},
              "0,120\r\n1000,128\r\n\r\ncount,0\r\n0,4\r\n1000,4\r\n"},
             {{"--value", "BLM left", "--stat", "max"},
              "0,140\r\n1000,150\r\n\r\ncount,0\r\n0,4\r\n1000,4\r\n"},
             {{"--value", "BLM left", "--stat", "count"}, "0,4\r\n1000,4\r\n"},
             // Each reply's time to the next; the 1.5 s pause is no time in the cell.
             {{"--value", "BLM left", "--stat", "time"},
              "0,0.4\r\n1000,0.2\r\n\r\ncount,0\r\n0,4\r\n1000,4\r\n"},
             // 10, 12, 12, 255: 245 new; 255 wraps to 3 (4 new), then 5: 6.
             {{"--value", "Knock counts", "--stat", "delta"},
              "0,245\r\n1000,6\r\n\r\ncount,0\r\n0,4\r\n1000,4\r\n"},
             // Settled 0.25 s: only the last reply of the first cell, the two after the pause.
             {{"--value", "BLM left", "--settle", "0.25"},
              "0,126\r\n1000,150\r\n\r\ncount,0\r\n0,1\r\n1000,2\r\n"},
             {{"--value", "BLM left", "--settle", "0.25", "--min", "2"},
              "0,\r\n1000,150\r\n\r\ncount,0\r\n0,1\r\n1000,2\r\n"},
             {{"--value", "BLM left", "--counts"}, "0,4\r\n1000,4\r\n"},
             // A flag's mean is the share of replies it was set in.
             {{"--value", "Closed loop"},
              "0,1.00\r\n1000,1.00\r\n\r\ncount,0\r\n0,4\r\n1000,4\r\n"},
         }) {
        std::vector<std::string> options{"--rows", "RPM:0:2000:1000", "--cols", "MAP:0:100:100",
                                         "--csv"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        const ProgramRun r = table("cells.alg", options);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, std::string(",0\r\n") + c.csv) << c.options[1] << " " << c.options.size();
    }

    const ProgramRun text = table("cells.alg", {"--rows", "RPM:0:2000:1000", "--cols",
                                                "MAP:0:100:100", "--value", "BLM left", "--settle",
                                                "0.25", "--min", "2", "--where", "Closed loop"});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_EQ(text.out, "Mean of BLM left (sample count) by RPM (rows) and MAP (columns) where "
                        "Closed loop; settled 0.25 s in the cell; cells of fewer than 2 left "
                        "empty: 3 of 8 replies\n"
                        "\n"
                        "RPM\\MAP        0\n"
                        "0          - (1)\n"
                        "1000     150 (2)\n");
}

// The knock byte read two more ways: as a quotient (a period's speed, no value at a raw 0) and
// as a counter of its low four bits.
constexpr const char* kKnockWays = R"(
[[value]]
name = "Speed"
byte = 6
divide = 6000
decimals = 0

[[value]]
name = "Knocks low"
byte = 6
mask = 0x0F
decimals = 0
)";

TEST_F(Table, AQuotientOfARawZeroIsNoValueAndMeetsNoCondition) {
    write("knock.toml", std::string(kDefinition) + kKnockWays);
    // Knock bytes 0, 60, 0, 120: Speed none, 100, none, 50.
    write("speed.alg", logOf({{0, 500, 40, 90, 120, 128, 0, 1, 0, 1},
                              {100, 500, 40, 90, 130, 128, 60, 1, 0, 1},
                              {200, 500, 40, 90, 140, 128, 0, 1, 0, 1},
                              {300, 500, 40, 90, 150, 128, 120, 1, 0, 1}}));
    const std::vector<std::string> grid{"--rows",  "RPM:0:2000:1000", "--cols", "MAP:0:100:100",
                                        "--value", "BLM left",        "--csv",  "--counts"};
    struct Case {
        const char* where;
        const char* cells; // row 0's count
    };
    for (const Case& c : std::vector<Case>{
             {"Speed != 0", "0,2\r\n"},
             {"Speed == 0", ""},
             {"Speed < 75", "0,1\r\n"},
             {"Speed >= 0", "0,2\r\n"},
         }) {
        std::vector<std::string> options = grid;
        options.insert(options.end(), {"--where", c.where});
        const ProgramRun r = table("speed.alg", options, "knock.toml");
        if (*c.cells == '\0') {
            // Nothing met it: said as such, not an empty grid.
            EXPECT_EQ(r.exitCode, 1) << c.where;
            EXPECT_THAT(r.err, HasSubstr("no reply met --where \"Speed == 0\"")) << c.where;
            continue;
        }
        EXPECT_EQ(r.exitCode, 0) << c.where << ": " << r.err;
        EXPECT_EQ(r.out, std::string(",0\r\n") + c.cells + "1000,\r\n") << c.where;
    }
}

TEST_F(Table, TheDeltaOfACounterThatResetsWrapsUnderAMaskOrRunsAgain) {
    write("knock.toml", std::string(kDefinition) + kKnockWays);
    struct Case {
        const char* what;
        const char* value;
        std::vector<std::pair<long, int>> knocks; // ms past 10:00 and the knock byte
        const char* delta;
    };
    for (const Case& c : std::vector<Case>{
             // 10 to 12, a fall to 11 is the unit counting afresh (no rise), then 3 more.
             {"a reset", "Knock counts", {{0, 10}, {100, 12}, {200, 11}, {300, 14}}, "5"},
             // The low four bits: 14, 15, then 1 wrapped past 15 (2 new), then 3.
             {"a masked wrap",
              "Knocks low",
              {{0, 0x3E}, {100, 0x3F}, {200, 0x41}, {300, 0x43}},
              "5"},
             // 10 to 250, then a run appended from 09:59 counting afresh from 3: no wrap between
             // the runs.
             {"an appended run",
              "Knock counts",
              {{0, 10}, {100, 250}, {-60000, 3}, {-59900, 5}},
              "242"},
         }) {
        std::vector<Reply> replies;
        for (const auto& [ms, knock] : c.knocks)
            replies.push_back({ms, 500, 40, 90, 128, 128, knock, 1, 0, 1});
        write("knock.alg", logOf(replies));
        const ProgramRun r = table("knock.alg",
                                   {"--rows", "RPM:0:2000:1000", "--cols", "MAP:0:100:100",
                                    "--value", c.value, "--stat", "delta", "--csv"},
                                   "knock.toml");
        EXPECT_EQ(r.exitCode, 0) << c.what << ": " << r.err;
        EXPECT_EQ(r.out, std::string(",0\r\n0,") + c.delta + "\r\n1000,\r\n\r\ncount,0\r\n0,4\r\n" +
                             "1000,\r\n")
            << c.what;
    }
}

TEST_F(Table, ACellCoversItsLowerBoundUpToTheNextAndTheLastSaysWhereItEnds) {
    // TPS 0.3 is 3 × 0.1, a rounding below 0.3: it still falls in the cell from 0.3. MAP 104 is
    // in the last, short cell from 100 to 105.
    write("bounds.alg", logOf({{0, 800, 20, 90, 128, 128, 0, 1, 3, 1},
                               {100, 800, 29, 90, 128, 128, 0, 1, 1, 1},
                               {200, 800, 30, 90, 128, 128, 0, 1, 2, 1},
                               {300, 800, 104, 90, 128, 128, 0, 1, 4, 1},
                               {400, 800, 19, 90, 128, 128, 0, 1, 0, 1},
                               {500, 800, 50, 90, 128, 128, 0, 1, 5, 1}}));
    const ProgramRun r = table("bounds.alg", {"--rows", "TPS:0:0.5:0.1", "--cols", "MAP:20:105:10",
                                              "--value", "MAP", "--csv", "--counts"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, ",20,30,40,50,60,70,80,90,100..105\r\n"
                     "0,,,,,,,,,\r\n"
                     "0.1,1,,,,,,,,\r\n"
                     "0.2,,1,,,,,,,\r\n"
                     "0.3,1,,,,,,,,\r\n"
                     "0.4,,,,,,,,,1\r\n");
}

TEST_F(Table, AGridNoReplyFallsInSaysWhereTheRepliesWere) {
    // The bounds are in kPa, the values shown in inHg: nothing is counted, and the user is told
    // where the replies were instead of being left with an empty grid.
    write("units.alg", logOf(kMixed));
    const ProgramRun us =
        table("units.alg", {"--rows", "RPM:0:3000:800", "--cols", "MAP:40:100:20", "--value",
                            "BLM left", "--where", "Closed loop", "--units", "us"});
    EXPECT_EQ(us.exitCode, 0) << us.err;
    EXPECT_THAT(us.out, HasSubstr("0 of 6 replies"));
    EXPECT_THAT(us.err, HasSubstr("no reply fell inside the grid; the 4 off it had RPM from 0 to "
                                  "2400 and MAP from 8.9 to 28.1 inHg"));
    // Replies that no condition lets through are not off the grid: the condition that left
    // nothing is said instead, as an empty log is.
    const ProgramRun none =
        table("units.alg", {"--rows", "RPM:0:3000:800", "--cols", "MAP:20:100:20", "--value",
                            "BLM left", "--where", "RPM>5000"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.err, "aldlview: " + in("units.alg") +
                            ": no reply met --where \"RPM > 5000\" (of 6 replies)\n");
}

TEST_F(Table, CellsByTheUnitsOwnCellNumber) {
    write("cells.alg", logOf(kTwoCells));
    const ProgramRun text = table("cells.alg", {"--cells", "BLM cell", "--value", "BLM left"});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_EQ(text.out, "Mean of BLM left (sample count) by BLM cell: 8 of 8 replies\n"
                        "\n"
                        "BLM cell     mean\n"
                        "1         129 (4)\n"
                        "2         140 (4)\n");
    const ProgramRun csv =
        table("cells.alg", {"--cells", "BLM cell", "--value", "BLM left", "--csv"});
    EXPECT_EQ(csv.out, "BLM cell,mean\r\n1,129\r\n2,140\r\n\r\nBLM cell,count\r\n1,4\r\n2,4\r\n");
    const ProgramRun both =
        table("cells.alg", {"--cells", "BLM cell", "--rows", "RPM:0:10:1", "--value", "RPM"});
    EXPECT_EQ(both.exitCode, 2);
    EXPECT_THAT(both.err, StartsWith("aldlview table: --cells is instead of --rows and --cols"));
}

TEST_F(Table, TheCorrectionIsWhatBringsTheBlockLearnTo128) {
    // BLM 138 and INT 133: (10 + 5) / 128 = 11.7 % more fuel; BLM 118 alone would be -7.8 %.
    std::vector<Reply> replies;
    for (int i = 0; i < 10; ++i) {
        replies.push_back({i * 100L, 1000, 40, 90, 138, 133, 0, 1, 0, 1});
        replies.push_back({i * 100L + 50, 2000, 40, 90, 118, 128, 0, 1, 0, 1});
    }
    write("lean.alg", logOf(replies));
    const std::vector<std::string> grid{"--rows",        "RPM:0:3000:1000", "--cols",
                                        "MAP:0:100:100", "--value",         "BLM left",
                                        "--correction"};
    ProgramRun r = table("lean.alg", grid);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Mean of the fuel correction in % (to bring BLM left to 128, with INT left) "
                     "(sample count) by RPM (rows) and MAP (columns): 20 of 20 replies\n"
                     "\n"
                     "RPM\\MAP           0\n"
                     "0                 -\n"
                     "1000     +11.7 (10)\n"
                     "2000      -7.8 (10)\n"
                     "\n"
                     "A guide, not a calibration: the change of fuel each cell would want for the "
                     "block learn to settle at 128.\n");
    std::vector<std::string> csv = grid;
    csv.push_back("--csv");
    r = table("lean.alg", csv);
    EXPECT_EQ(r.out, ",0\r\n0,\r\n1000,+11.7\r\n2000,-7.8\r\n\r\ncount,0\r\n0,\r\n1000,10\r\n"
                     "2000,10\r\n");

    // Without an integrator of the bank, the block learn alone: 10 / 128.
    std::string noInt = kDefinition;
    noInt.replace(noInt.find("INT left"), 8, "Integrator");
    write("noint.toml", noInt);
    r = table("lean.alg", csv, "noint.toml");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, StartsWith(",0\r\n0,\r\n1000,+7.8\r\n2000,-7.8\r\n"));

    r = table("lean.alg", {"--rows", "RPM:0:3000:1000", "--cols", "MAP:0:100:100", "--value",
                           "Coolant", "--correction"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_THAT(r.err, HasSubstr("--correction wants a block learn value (BLM in its name)"));
}

TEST_F(Table, RefusesOptionsThatMakeNoTable) {
    write("cells.alg", logOf(kTwoCells));
    struct Case {
        std::vector<std::string> options;
        const char* says;
    };
    for (const Case& c : std::vector<Case>{
             {{"--stat", "mode"}, "--stat is mean, median, min, max, count, time or delta"},
             {{"--settle", "-1"}, "--settle wants seconds, 0 or more, not '-1'"},
             {{"--min", "0"}, "--min wants a number of replies, 1 or more, not '0'"},
         }) {
        std::vector<std::string> options{"--rows",        "RPM:0:2000:1000", "--cols",
                                         "MAP:0:100:100", "--value",         "BLM left"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        const ProgramRun r = table("cells.alg", options);
        EXPECT_EQ(r.exitCode, 2) << c.says;
        EXPECT_THAT(r.err, StartsWith(std::string("aldlview table: ") + c.says));
    }
}

} // namespace
