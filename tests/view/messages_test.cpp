// SPDX-License-Identifier: MIT
// Several messages, one row: kurto asks for three of the simulator's messages in turn, as the
// README recommends for more data, and every verb reads the log by the three definitions at
// once: one row a cycle, each value from its own message at its own moment.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/output_lines.h"
#include "../support/run_program.h"
#include "../support/sim_harness.h"
#include "../support/temp_folder.h"
#include "engine_model.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using testing::HasSubstr;
using testing::Not;
using testing::SizeIs;

constexpr int kCycles = 5;
const std::string kThree = "a274,a274-lt1-f-car-msg2,a274-lt1-f-car-msg1";

class SeveralMessages : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir = new TempFolder("aldlview_messages");
        log = dir->path + "/drive.alg";
        const std::string transcript = dir->path + "/transcript.txt";
        const Finished run = runSim({"--transcript", transcript, "--", KURTO_EXE, "-p", "{}", "-n",
                                     std::to_string(kCycles), "-t", "100,10,2000", "-r",
                                     "f4 57 01 00; f4 57 01 02; f4 57 01 01", "-f", log});
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        seconds = dataSeconds(readFile(transcript));
    }
    static void TearDownTestSuite() { delete dir; }
    static TempFolder* dir;
    static std::string log;
    static std::vector<double> seconds; // each reply's moment, in the cycle's order
};
TempFolder* SeveralMessages::dir = nullptr;
std::string SeveralMessages::log;
std::vector<double> SeveralMessages::seconds;

TEST_F(SeveralMessages, CsvHasARowACycleEachValueFromItsMessage) {
    ASSERT_THAT(seconds, SizeIs(3 * kCycles));
    const ProgramRun csv = runProgram(ALDLVIEW_EXE, {"csv", kThree, log});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    EXPECT_EQ(csv.err, "");
    const std::vector<std::string> rows = linesOf(csv.out, "\r\n");
    ASSERT_THAT(rows, SizeIs(2 + kCycles));
    const std::vector<std::string> names = cellsOf(rows[0]);
    // A name two messages share is the first one's, said once (message 1's coolant is in °F).
    EXPECT_EQ(std::count(names.begin(), names.end(), "Coolant"), 1);
    const auto column = [&](const std::string& name) {
        const auto at = std::find(names.begin(), names.end(), name);
        EXPECT_NE(at, names.end()) << name;
        return static_cast<std::size_t>(at - names.begin());
    };
    const std::vector<std::string> units = cellsOf(rows[1]);
    EXPECT_EQ(units[column("Coolant")], "°C");
    for (int c = 0; c < kCycles; ++c) {
        SCOPED_TRACE("cycle " + std::to_string(c + 1));
        const std::vector<std::string> cells = cellsOf(rows[static_cast<std::size_t>(2 + c)]);
        ASSERT_THAT(cells, SizeIs(names.size()));
        const auto at = [&](int message) {
            return engineStateAt(seconds[static_cast<std::size_t>(3 * c + message)]);
        };
        // Message 0 first, message 2 second, message 1 third in each cycle.
        EXPECT_NEAR(std::atof(cells[column("RPM")].c_str()), at(0).rpm, 25);
        EXPECT_NEAR(std::atof(cells[column("Engine speed (reference period)")].c_str()), at(1).rpm,
                    25);
        EXPECT_NEAR(std::atof(cells[column("Engine speed")].c_str()), at(2).rpm, 25);
        EXPECT_NEAR(std::atof(cells[column("Output speed")].c_str()), at(2).mph * 42, 1);
        EXPECT_EQ(cells[column("Run")], "1");
        EXPECT_EQ(cells.back(), "ok");
        // Time is the cycle's first reply's.
        EXPECT_NEAR(std::atof(cells[0].c_str()),
                    seconds[static_cast<std::size_t>(3 * c)] - seconds[0], 0.1);
    }
}

TEST_F(SeveralMessages, EveryVerbReadsTheRows) {
    const ProgramRun show = runProgram(ALDLVIEW_EXE, {"show", kThree, log, "--sample", "2"});
    ASSERT_EQ(show.exitCode, 0) << show.err;
    EXPECT_THAT(show.out, HasSubstr(": reply 2, line 4, at "));
    EXPECT_THAT(show.out, HasSubstr("A274 mode 1 message 0 (1994-95 F-car LT1, automatic) + A274 "
                                    "mode 1 message 2"));
    EXPECT_THAT(show.out, HasSubstr("\nOutput speed "));
    EXPECT_THAT(show.out, HasSubstr("\nRPM "));

    // A condition on one message's value, a grid of another's, the mean of a third's.
    const ProgramRun table =
        runProgram(ALDLVIEW_EXE, {"table", kThree, log, "--rows", "RPM:0:8000:4000", "--cols",
                                  "Engine speed:0:8000:4000", "--value", "Output speed", "--where",
                                  "Engine speed (reference period)>0"});
    ASSERT_EQ(table.exitCode, 0) << table.err;
    EXPECT_THAT(table.out,
                HasSubstr(std::to_string(kCycles) + " of " + std::to_string(kCycles) + " replies"));

    const ProgramRun where =
        runProgram(ALDLVIEW_EXE, {"csv", kThree, log, "--where", "Engine speed>100000"});
    EXPECT_EQ(where.exitCode, 1);

    if (access("/usr/bin/gnuplot", X_OK) == 0) {
        const std::string picture = dir->path + "/three.png";
        const ProgramRun plot =
            runProgram(ALDLVIEW_EXE, {"plot", kThree, log, "-o", picture, "--values",
                                      "RPM,Engine speed (reference period),Output speed"});
        EXPECT_EQ(plot.exitCode, 0) << plot.err;
    }

    const ProgramRun identify = runProgram(ALDLVIEW_EXE, {"identify", log});
    ASSERT_EQ(identify.exitCode, 0) << identify.err;
    EXPECT_THAT(identify.out, HasSubstr("\nBy message, in the log's order:\n  5 of id 0xF4 mode 1, "
                                        "64 bytes (F4 92 01): "));
    EXPECT_THAT(identify.out,
                HasSubstr("One row a cycle, by A274: aldlview csv "
                          "a274-lt1-f-car.toml,a274-lt1-f-car-msg2.toml,a274-lt1-f-car-msg1.toml " +
                          log + "\n"));
}

// With one definition the others' lines are said once, by count and length.
TEST_F(SeveralMessages, OneDefinitionSaysTheOtherMessagesOnce) {
    const ProgramRun csv = runProgram(ALDLVIEW_EXE, {"csv", "a274", log});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    EXPECT_THAT(linesOf(csv.out, "\r\n"), SizeIs(2 + kCycles));
    const std::vector<std::string> said = linesOf(csv.err);
    ASSERT_THAT(said, SizeIs(1)) << csv.err;
    EXPECT_THAT(said[0], HasSubstr(": 10 lines of other messages left out: id 0xF4 mode 1, 50 and "
                                   "57 bytes long by their length byte; "));
    EXPECT_THAT(said[0], Not(HasSubstr("another stream")));
}

} // namespace
