// SPDX-License-Identifier: MIT
// aldlview with a wideband log beside the log, as a user runs it: the merged values in csv, show
// and table, the log found beside by itself, the fuel correction by the measured AFR beside the
// block learn's, and what a missing or wrong wideband log gets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/run_program.h"
#include "../support/temp_folder.h"

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

// Replies of 9 bytes: F4, the length byte, mode 1, RPM, MAP, BLM, desired AFR, flags, the checksum.
constexpr const char* kDefinition = R"(name = "wideband stream"
id = 0xF4
mode = 1
length = 9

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
name = "BLM left"
byte = 3
decimals = 0

[[value]]
name = "Desired AFR"
byte = 4
scale = 0.1
decimals = 1

[[flag]]
name = "Closed loop"
byte = 5
bit = 0
)";

std::string stamp(long msPastTen) {
    const long at = 10L * 3600 * 1000 + msPastTen;
    char text[32];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld.%03ld", at / 3600000, at / 60000 % 60,
                  at / 1000 % 60, at % 1000);
    return text;
}

struct Reply {
    long ms;
    int rpm, map, blm, desired10, flags;
};

std::string logOf(const std::vector<Reply>& replies) {
    std::string log;
    for (const Reply& r : replies) {
        const int bytes[7] = {0xF4, 0x5B, 0x01, r.rpm / 25, r.map, r.blm, r.desired10};
        int sum = 0;
        log += stamp(r.ms);
        for (const int b : bytes) {
            sum += b;
            log += ',' + std::to_string(b);
        }
        sum += r.flags;
        log +=
            ',' + std::to_string(r.flags) + ',' + std::to_string((256 - sum % 256) % 256) + "\r\n";
    }
    return log;
}

// A reading at `ms`: an AFR with its lambda, or a status without a mixture.
std::string reading(long ms, double afr, const char* status = "ok") {
    char line[64];
    if (std::string(status) == "ok")
        std::snprintf(line, sizeof line, "%s,%.3f,%.2f,ok\r\n", stamp(ms).c_str(), afr / 14.7, afr);
    else
        std::snprintf(line, sizeof line, "%s,,,%s\r\n", stamp(ms).c_str(), status);
    return line;
}

class Wideband : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path.empty());
        write("stream.toml", kDefinition);
    }
    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir.path + "/" + name, std::ios::binary) << text;
    }
    std::string in(const std::string& name) const { return dir.path + "/" + name; }
    ProgramRun run(const std::string& verb, const std::string& log,
                   std::vector<std::string> options) {
        std::vector<std::string> args{verb, in("stream.toml"), in(log)};
        args.insert(args.end(), options.begin(), options.end());
        return runProgram(ALDLVIEW_EXE, args);
    }
    TempFolder dir{"aldlview_wideband"};
};

// Four replies 100 ms apart at 2000 rpm, 60 kPa; the sensor 150 ms behind, warming at first.
const std::vector<Reply> kDrive = {
    {0, 2000, 60, 128, 147, 1},
    {100, 2000, 60, 128, 147, 1},
    {200, 2000, 60, 140, 147, 1},
    {300, 2000, 60, 140, 125, 0},
};
const std::string kReadings =
    reading(150, 0, "warming") + reading(250, 15.00) + reading(350, 15.40) + reading(450, 12.75);

TEST_F(Wideband, CsvPutsItsColumnsAfterTheDefinitionsValuesFoundBesideTheLog) {
    write("drive.alg", logOf(kDrive));
    write("drive.wbl", kReadings);
    const ProgramRun r = run("csv", "drive.alg", {"--wb-lag", "150", "--no-clock"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Time,Run,RPM,MAP,BLM left,Desired AFR,AFR,Lambda,WB status,Closed loop,Codes,"
                     "Checksum\r\n"
                     "s,,,kPa,,,,,,,,\r\n"
                     "0.000,1,2000,60,128,14.7,,,warming,1,,ok\r\n"
                     "0.100,1,2000,60,128,14.7,15.00,1.020,ok,1,,ok\r\n"
                     "0.200,1,2000,60,140,14.7,15.40,1.048,ok,1,,ok\r\n"
                     "0.300,1,2000,60,140,12.5,12.75,0.867,ok,0,,ok\r\n");
    EXPECT_THAT(r.err, HasSubstr("drive.wbl: the wideband log beside " + in("drive.alg") +
                                 ", merged (--no-wideband leaves it out)"));
    EXPECT_THAT(r.err, HasSubstr("drive.wbl: 1 reply met a reading with no mixture (warming "
                                 "1): AFR and Lambda are empty there"));

    // Without the lag each reply meets the reading 50 ms from it, the earlier of two as near:
    // the warming sensor's for the first three ...
    const ProgramRun unlagged = run("csv", "drive.alg", {"--no-clock"});
    EXPECT_THAT(unlagged.out, HasSubstr("0.200,1,2000,60,140,14.7,,,warming,"));
    EXPECT_THAT(unlagged.out, HasSubstr("0.300,1,2000,60,140,12.5,15.00,"));
    // ... and with a window of 20 ms none.
    const ProgramRun narrow = run("csv", "drive.alg", {"--no-clock", "--wb-window", "20"});
    EXPECT_THAT(narrow.out, HasSubstr("0.100,1,2000,60,128,14.7,,,,1,,ok"));
    EXPECT_THAT(narrow.err, HasSubstr("4 of 4 replies had no reading within 20 ms"));

    const ProgramRun without = run("csv", "drive.alg", {"--no-wideband"});
    EXPECT_EQ(without.exitCode, 0) << without.err;
    EXPECT_THAT(without.out, Not(HasSubstr("AFR,Lambda")));
    EXPECT_EQ(without.err, "");
}

TEST_F(Wideband, TheValuesServeWhereShowAndTable) {
    write("drive.alg", logOf(kDrive));
    write("other.wbl", kReadings);
    const std::vector<std::string> merged{"--wideband", in("other.wbl"), "--wb-lag", "150"};
    std::vector<std::string> options = merged;
    options.insert(options.end(), {"--where", "AFR>15", "--where", "WB status==0"});
    const ProgramRun where = run("csv", "drive.alg", options);
    EXPECT_EQ(where.exitCode, 0) << where.err;
    EXPECT_THAT(where.out, HasSubstr(",15.40,1.048,ok,"));
    EXPECT_THAT(where.out, Not(HasSubstr(",15.00,")));
    // Named, the wideband log is not said to be found.
    EXPECT_THAT(where.err, Not(HasSubstr("beside")));

    options = merged;
    options.insert(options.end(), {"--sample", "2"});
    const ProgramRun show = run("show", "drive.alg", options);
    EXPECT_EQ(show.exitCode, 0) << show.err;
    EXPECT_THAT(show.out, HasSubstr("AFR          15.00         " + in("other.wbl") + ":2\n"));
    EXPECT_THAT(show.out, HasSubstr("WB status       ok         " + in("other.wbl") + ":2\n"));

    options = merged;
    options.insert(options.end(), {"--rows", "RPM:0:4000:2000", "--cols", "MAP:0:100:50", "--value",
                                   "AFR", "--stat", "max"});
    const ProgramRun table = run("table", "drive.alg", options);
    EXPECT_EQ(table.exitCode, 0) << table.err;
    EXPECT_THAT(table.out, HasSubstr("Highest of AFR (sample count) by RPM (rows) and MAP "
                                     "(columns): 3 of 4 replies"));
    EXPECT_THAT(table.out, HasSubstr("15.40 (3)"));
}

TEST_F(Wideband, TheCorrectionBringsTheMeasuredAfrToItsTargetBesideTheBlockLearn) {
    write("drive.alg", logOf(kDrive));
    write("drive.wbl", kReadings);
    const std::vector<std::string> grid{"--wb-lag",        "150",    "--rows",
                                        "RPM:0:4000:2000", "--cols", "MAP:0:100:50",
                                        "--correction",    "afr"};
    std::vector<std::string> options = grid;
    options.insert(options.end(), {"--target", "14.7", "--where", "Closed loop"});
    const ProgramRun r = run("table", "drive.alg", options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // 15.00 / 14.7 - 1 = +2.04 %, 15.40 / 14.7 - 1 = +4.76 %: their mean +3.4.
    EXPECT_THAT(r.out, StartsWith("Mean of the fuel correction in % (to bring the measured AFR to "
                                  "14.7) (sample count) by RPM (rows) and MAP (columns) where "
                                  "Closed loop: 2 of 4 replies\n"));
    EXPECT_THAT(r.out, HasSubstr("+3.4 (2)"));
    EXPECT_THAT(r.out, HasSubstr("Replies left out: 1 without the wideband's mixture, 1 by "
                                 "Closed loop (one may fail more than one).\n"));
    // The block learn over the closed-loop replies: 128, 128, 140: (0 + 0 + 9.375) / 3.
    EXPECT_THAT(r.out, HasSubstr("The unit's own view of the same question: Mean of the fuel "
                                 "correction in % (to bring BLM left to 128) in closed loop, the "
                                 "same cells where Closed loop: 3 of 4 replies"));
    EXPECT_THAT(r.out, HasSubstr("+3.1 (3)"));

    // The target a value of the definition: the commanded ratio of each reply.
    options = grid;
    options.insert(options.end(), {"--target", "Desired AFR", "--stat", "min"});
    const ProgramRun commanded = run("table", "drive.alg", options);
    EXPECT_EQ(commanded.exitCode, 0) << commanded.err;
    // 12.75 / 12.5 - 1 = +2.0 %, the least of +2.04, +4.76 and +2.0.
    EXPECT_THAT(commanded.out, HasSubstr("Lowest of the fuel correction in % (to bring the "
                                         "measured AFR to Desired AFR)"));
    EXPECT_THAT(commanded.out, HasSubstr("+2.0 (3)"));

    const ProgramRun csv = run("table", "drive.alg", [&] {
        std::vector<std::string> o = grid;
        o.insert(o.end(), {"--target", "14.7", "--csv"});
        return o;
    }());
    EXPECT_EQ(csv.exitCode, 0) << csv.err;
    EXPECT_THAT(csv.out, HasSubstr("block learn,0,50\r\n"));
    EXPECT_THAT(csv.out, HasSubstr("block learn count,0,50\r\n"));
}

TEST_F(Wideband, ABadWidebandLogOrOptionIsSaid) {
    write("drive.alg", logOf(kDrive));
    struct Case {
        std::vector<std::string> options;
        int exitCode;
        const char* says;
    };
    const Case cases[] = {
        {{"--wideband", in("none.wbl")}, 1, "none.wbl: cannot open: No such file or directory"},
        {{"--wb-lag", "fast"}, 2, "--wb-lag wants milliseconds from -10000 to 10000, not 'fast'"},
        {{"--wb-window", "0"}, 2, "--wb-window wants milliseconds from 1 to 10000, not '0'"},
        {{"--wideband", in("x.wbl"), "--no-wideband"},
         2,
         "--wideband and --no-wideband ask for opposites"},
    };
    for (const Case& c : cases) {
        const ProgramRun r = run("csv", "drive.alg", c.options);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.says;
        EXPECT_THAT(r.err, HasSubstr(c.says));
    }
    const ProgramRun noLog = run("table", "drive.alg",
                                 {"--rows", "RPM:0:4000:2000", "--cols", "MAP:0:100:50",
                                  "--correction", "afr", "--target", "14.7"});
    EXPECT_EQ(noLog.exitCode, 2);
    EXPECT_THAT(noLog.err, HasSubstr("--correction afr wants the wideband's AFR: a wideband log"));
    const ProgramRun noTarget =
        run("table", "drive.alg",
            {"--rows", "RPM:0:4000:2000", "--cols", "MAP:0:100:50", "--correction", "afr"});
    EXPECT_THAT(noTarget.err, HasSubstr("--correction afr wants --target"));

    // A line of the wideband log that is no reading is named, the rest merged, and the status 1.
    write("drive.wbl", reading(100, 14.7) + "10:00:00.200,14.7,ok\r\n" + reading(300, 13.0));
    const ProgramRun bad = run("csv", "drive.alg", {"--no-clock"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_THAT(bad.err, HasSubstr("drive.wbl:2: not a wideband reading: not the four fields of "
                                   "a reading (time, lambda, AFR, status)"));
    EXPECT_THAT(bad.err, HasSubstr("drive.wbl: 1 line skipped: not wideband readings"));
    EXPECT_THAT(bad.out, HasSubstr("0.300,1,2000,60,140,12.5,13.00,"));
}

} // namespace
