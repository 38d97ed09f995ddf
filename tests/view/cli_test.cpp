// SPDX-License-Identifier: MIT
// The built aldlview as a user runs it: what each verb writes, what it says on standard error,
// and its exit status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/output_lines.h"
#include "../support/run_program.h"
#include "../support/temp_folder.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

// Replies of 8 bytes: F4, the length byte, mode 1, data bytes 1 to 4, the checksum.
constexpr const char* kDefinition = R"(name = "test stream"
request = "f4 57 01 00"
id = 0xF4
mode = 1
length = 8

[[value]]
name = "Speed, road"
byte = 1
scale = 0.5
units = "km/h"
decimals = 1

[[value]]
name = "RPM"
byte = 2
bits = 16
units = "rpm"
decimals = 0

[[flag]]
name = "Closed loop"
byte = 4
bit = 7

[[code]]
number = 13
text = "Oxygen sensor circuit open"
byte = 4
bit = 0

[[code]]
number = 14
text = "Coolant sensor high"
byte = 4
bit = 1
)";

// A log line of one reply with these data bytes, its checksum right unless `badSum`.
std::string reply(const std::string& stamp, std::vector<int> data, bool badSum = false) {
    // The length byte announces the data given: four bytes make the test stream's 8.
    std::vector<int> frame{0xF4, static_cast<int>(0x55 + data.size() + 1), 1};
    frame.insert(frame.end(), data.begin(), data.end());
    int sum = 0;
    for (const int b : frame)
        sum += b;
    frame.push_back((256 - sum % 256 + (badSum ? 1 : 0)) % 256);
    std::string line = stamp;
    // Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict, a false positive) about
    // "," + a temporary string.
    for (const int b : frame) {
        line += ',';
        line += std::to_string(b);
    }
    line += "\r\n";
    return line;
}

class Aldlview : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path.empty());
        write("stream.toml", kDefinition);
    }

    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir.path + "/" + name, std::ios::binary) << text;
    }
    std::string in(const std::string& name) const { return dir.path + "/" + name; }

    ProgramRun run(std::vector<std::string> args) { return runProgram(ALDLVIEW_EXE, args); }

    TempFolder dir{"aldlview_cli"};
};

TEST_F(Aldlview, CsvHasNamesUnitsAndARowPerReply) {
    write("drive.alg", reply("10:00:00.000", {100, 0x02, 0xEE, 0x80}) +
                           reply("10:00:00.250", {101, 0x03, 0x20, 0x03}, true) +
                           reply("10:00:01.500", {0, 0xFF, 0xFF, 0x01}));
    const ProgramRun csv = run({"csv", in("stream.toml"), in("drive.alg")});
    EXPECT_EQ(csv.exitCode, 0);
    EXPECT_EQ(csv.err, "");
    EXPECT_EQ(csv.out, "Time,Clock,Run,\"Speed, road\",RPM,Closed loop,Codes,Checksum\r\n"
                       "s,,,km/h,rpm,,,\r\n"
                       "0.000,10:00:00.000,1,50.0,750,1,,ok\r\n"
                       "0.250,10:00:00.250,1,50.5,800,0,13 14,bad\r\n"
                       "1.500,10:00:01.500,1,0.0,65535,0,13,ok\r\n");

    const ProgramRun msl = run({"csv", in("stream.toml"), in("drive.alg"), "--format", "msl"});
    EXPECT_EQ(msl.exitCode, 0);
    // Time stays first, where log viewers look for the time axis.
    EXPECT_EQ(msl.out, "Time\tClock\tRun\tSpeed, road\tRPM\tClosed loop\tCodes\tChecksum\n"
                       "s\t\t\tkm/h\trpm\t\t\t\n"
                       "0.000\t10:00:00.000\t1\t50.0\t750\t1\t\tok\n"
                       "0.250\t10:00:00.250\t1\t50.5\t800\t0\t13 14\tbad\n"
                       "1.500\t10:00:01.500\t1\t0.0\t65535\t0\t13\tok\n");

    // Without the clock, and only the replies that meet every condition.
    const ProgramRun some = run({"csv", in("stream.toml"), in("drive.alg"), "--no-clock", "--where",
                                 "!Closed loop", "--where", "RPM<1000"});
    EXPECT_EQ(some.exitCode, 0) << some.err;
    EXPECT_EQ(some.out, "Time,Run,\"Speed, road\",RPM,Closed loop,Codes,Checksum\r\n"
                        "s,,km/h,rpm,,,\r\n"
                        "0.250,1,50.5,800,0,13 14,bad\r\n");
    // None meets them: a header and no row is no answer, and the condition that left nothing is
    // named.
    const ProgramRun none = run({"csv", in("stream.toml"), in("drive.alg"), "--no-clock", "--where",
                                 "Closed loop", "--where", "RPM>800"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.err, "aldlview: " + in("drive.alg") +
                            ": no reply met every --where (of 3 replies): \"Closed loop\" met 1, "
                            "\"RPM > 800\" met 1\n");
    const ProgramRun badWhere =
        run({"csv", in("stream.toml"), in("drive.alg"), "--where", "RPM<<1"});
    EXPECT_EQ(badWhere.exitCode, 2);
    EXPECT_THAT(badWhere.err, StartsWith("aldlview csv: --where 'RPM<<1': a number is wanted"));

    const ProgramRun toFile =
        run({"csv", "-o", in("drive.csv"), in("stream.toml"), in("drive.alg")});
    EXPECT_EQ(toFile.exitCode, 0);
    EXPECT_EQ(toFile.out, "");
    EXPECT_EQ(readFile(in("drive.csv")), csv.out);

    // --bom: the UTF-8 byte-order mark Excel wants before the same text, in either format.
    for (const char* format : {"csv", "msl"}) {
        const ProgramRun plain =
            run({"csv", in("stream.toml"), in("drive.alg"), "--format", format});
        const ProgramRun marked =
            run({"csv", in("stream.toml"), in("drive.alg"), "--format", format, "--bom"});
        EXPECT_EQ(marked.exitCode, 0) << format;
        EXPECT_EQ(marked.out, "\xEF\xBB\xBF" + plain.out) << format;
    }

    // "-" is standard input, for a log that comes down a pipe.
    const ProgramRun piped =
        runProgram("/bin/sh", {"-c", std::string(ALDLVIEW_EXE) + " csv \"$0\" - < \"$1\"",
                               in("stream.toml"), in("drive.alg")});
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(piped.out, csv.out);
}

TEST_F(Aldlview, OtherRepliesAreCountedAndBadLinesNamed) {
    write("mixed.alg", reply("10:00:00.000", {1, 0, 1, 0}) +
                           "10:00:00.100,244,86,8,66\r\n" +         // mode 8: another reply
                           "10:00:00.200,244,90,1,1,0\r\n" +        // ours, cut after 5 of 8 bytes
                           "Reply 3: f4,59,01\r\n" +                // no log line
                           reply("10:00:00.400", {2, 0, 2, 0}) +    // still read
                           "\r\n" +                                 // blank: skipped, no fault
                           "10:00:00.450,244,149,1,0,0,0,0,0\r\n" + // 67 bytes by its length byte
                           "10:00:00.500,244,90,1,300,0,0,0,0\r\n" +
                           reply("10:00:00.600", {3, 0, 3, 0}) +
                           "10:00:00.700,244,90"); // cut short by a crash
    const ProgramRun csv = run({"csv", in("stream.toml"), in("mixed.alg")});
    EXPECT_EQ(csv.exitCode, 1);
    const std::vector<std::string> rows = linesOf(csv.out, "\r\n");
    EXPECT_THAT(
        rows, ElementsAre(StartsWith("Time,"), StartsWith("s,"), "0.000,10:00:00.000,1,0.5,1,0,,ok",
                          "0.400,10:00:00.400,1,1.0,2,0,,ok", "0.600,10:00:00.600,1,1.5,3,0,,ok"));
    const std::string log = "aldlview: " + in("mixed.alg");
    EXPECT_THAT(linesOf(csv.err),
                ElementsAre(log + ":3: a reply cut short: 5 of its 8 bytes",
                            log + ":4: not a log line: no time stamp (HH:MM:SS.mmm) at its start",
                            log + ":8: not a log line: byte 4 ('300') is not a number 0 to 255",
                            log + ":10: not a log line: cut short: the file ends inside the line",
                            log + ": 3 lines skipped: not log lines",
                            log + ": 1 blank line skipped", log + ": 1 reply cut short, left out",
                            log +
                                ": 1 line of other messages left out: id 0xF4 mode 1, 67 bytes "
                                "long by its length byte; " +
                                in("stream.toml") + " reads those of 8 (aldlview identify " +
                                in("mixed.alg") +
                                " names their definitions; DEF,OTHER,... reads several messages, "
                                "a row a cycle)",
                            log + ": 1 line left out: not replies of " + in("stream.toml") +
                                " (id 0xF4, mode 1, 8 bytes)"));
}

// A file given as the log that is none (the CSV made of it, a README, a program) is said to be
// none in one line, not a complaint a line; a log whose first lines are damaged is still read.
TEST_F(Aldlview, AFileThatIsNoLogIsSaidOnce) {
    std::string csvText = "Time,Clock,Speed,RPM\r\ns,,km/h,rpm\r\n";
    for (int i = 0; i < 900; ++i)
        csvText += std::to_string(i) + ".000,10:00:00.000,0.5,1\r\n";
    write("drive.csv", csvText);
    std::string readme = "# kurto\n\nA console tool.\n";
    for (int i = 0; i < 20; ++i)
        readme += "Line " + std::to_string(i) + " of prose.\n";
    // Its example log line comes too late: the lines before it have said what the file is.
    write("README.md", readme + reply("10:00:00.000", {1, 0, 1, 0}));
    write("program", std::string("\x7f"
                                 "ELF\x02\x01\x01\0\0\0\n\x03\0>\0\n",
                                 16) +
                         std::string(4000, '\0') + "\n\x01\x02\n");
    write("short.txt", "two lines\nof text\n");
    struct Case {
        const char* file;
        const char* looks;
    };
    for (const Case& c : {Case{"drive.csv", "CSV"}, Case{"README.md", "text"},
                          Case{"program", "binary"}, Case{"short.txt", "text"}}) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"csv", in("stream.toml"), in(c.file)},
              std::vector<std::string>{"show", in("stream.toml"), in(c.file)},
              std::vector<std::string>{"identify", in(c.file)},
              std::vector<std::string>{"table", in("stream.toml"), in(c.file), "--rows",
                                       "RPM:0:10:1", "--cols", "RPM:0:10:1", "--value", "RPM"}}) {
            const ProgramRun r = run(args);
            EXPECT_EQ(r.exitCode, 1) << c.file << " " << args[0];
            EXPECT_EQ(r.err, "aldlview: " + in(c.file) + " is not a .alg log (it looks like " +
                                 c.looks + ")\n")
                << args[0];
        }
    }
    // Standard input is named as such.
    const ProgramRun piped =
        runProgram("/bin/sh", {"-c", std::string(ALDLVIEW_EXE) + " csv \"$0\" - < \"$1\"",
                               in("stream.toml"), in("drive.csv")});
    EXPECT_EQ(piped.err, "aldlview: standard input is not a .alg log (it looks like CSV)\n");

    // Time-stamped lines are a log's, damaged: each is said, and the replies after them read.
    std::string damaged;
    for (int i = 0; i < 6; ++i)
        damaged += "10:00:00.00" + std::to_string(i) + ",244,90,1,300\r\n";
    write("damaged.alg", "a note\r\n" + damaged + reply("10:00:01.000", {2, 0, 2, 0}));
    const ProgramRun r = run({"csv", in("stream.toml"), in("damaged.alg"), "--no-clock"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.out, HasSubstr("\r\n0.000,1,1.0,2,0,,ok\r\n"));
    const std::vector<std::string> said = linesOf(r.err);
    ASSERT_EQ(said.size(), 8u) << r.err;
    EXPECT_EQ(said[0], "aldlview: " + in("damaged.alg") +
                           ":1: not a log line: no time stamp (HH:MM:SS.mmm) at its start");
    EXPECT_EQ(said[6], "aldlview: " + in("damaged.alg") +
                           ":7: not a log line: byte 4 ('300') is not a number 0 to 255");
    EXPECT_EQ(said[7], "aldlview: " + in("damaged.alg") + ": 7 lines skipped: not log lines");
}

// A log of another stream whose id and mode are those of the definition: its replies announce
// their own length, and every one is left out, not decoded into garbage with a bad checksum.
TEST_F(Aldlview, RepliesOfAnotherLengthAreLeftOutAndTheLengthsSaidOnce) {
    // A frame of `length` bytes, its length byte and checksum right.
    auto frameLine = [](const std::string& stamp, int length) {
        std::vector<int> frame{0xF4, 0x55 + length - 3, 1};
        frame.resize(static_cast<std::size_t>(length - 1), 0x20);
        int sum = 0;
        for (const int b : frame)
            sum += b;
        frame.push_back((256 - sum % 256) % 256);
        std::string line = stamp;
        for (const int b : frame) {
            line += ',';
            line += std::to_string(b);
        }
        return line + "\r\n";
    };
    write("other.alg", frameLine("10:00:00.000", 67) + frameLine("10:00:00.100", 67) +
                           frameLine("10:00:00.200", 45) + frameLine("10:00:00.300", 67));
    const std::string log = "aldlview: " + in("other.alg");
    for (const char* verb : {"csv", "show"}) {
        const ProgramRun r = run({verb, in("stream.toml"), in("other.alg")});
        EXPECT_EQ(r.exitCode, 1) << verb;
        EXPECT_THAT(linesOf(r.err),
                    ElementsAre(log +
                                    ": 4 lines of other messages left out: id 0xF4 mode 1, 45 "
                                    "and 67 bytes long by their length byte; " +
                                    in("stream.toml") + " reads those of 8 (aldlview identify " +
                                    in("other.alg") +
                                    " names their definitions; DEF,OTHER,... reads several "
                                    "messages, a row a cycle)",
                                log + ": no reply of \"test stream\" in it; kurto -r \"f4 57 01 "
                                      "00\" asks for them"))
            << verb;
    }
}

// The reader's edges: an editor's byte-order mark, blank lines, and a last line without its line
// end, which is read when its frame is whole.
TEST_F(Aldlview, ByteOrderMarkBlankLinesAndALastLineWithoutItsEnd) {
    std::string whole = reply("10:00:00.200", {3, 0, 3, 0});
    whole.resize(whole.size() - 2);
    write("edges.alg", "\xEF\xBB\xBF" + reply("10:00:00.000", {1, 0, 1, 0}) + "\n  \t\r\n" +
                           reply("10:00:00.100", {2, 0, 2, 0}) + whole);
    const ProgramRun csv = run({"csv", in("stream.toml"), in("edges.alg")});
    EXPECT_EQ(csv.exitCode, 0) << csv.err;
    EXPECT_THAT(linesOf(csv.out, "\r\n"),
                ElementsAre(StartsWith("Time,"), StartsWith("s,"),
                            "0.000,10:00:00.000,1,0.5,1,0,,ok", "0.100,10:00:00.100,1,1.0,2,0,,ok",
                            "0.200,10:00:00.200,1,1.5,3,0,,ok"));
    EXPECT_EQ(csv.err, "aldlview: " + in("edges.alg") + ": 2 blank lines skipped\n");
}

// One rule for an empty log in every verb that reads one: said on standard error, status 1 (csv
// and table still write their heads, so what reads their output sees no torn file).
TEST_F(Aldlview, AnEmptyLogIsSaidAndEndsWithStatusOne) {
    write("empty.alg", "");
    write("blank.alg", "\r\n\r\n");
    const std::vector<std::vector<std::string>> verbs{
        {"csv"},
        {"show"},
        {"table", "--rows", "RPM:0:10:1", "--cols", "RPM:0:10:1", "--value", "RPM"}};
    for (const char* log : {"empty.alg", "blank.alg"})
        for (const std::vector<std::string>& verb : verbs) {
            std::vector<std::string> args{verb[0], in("stream.toml"), in(log)};
            args.insert(args.end(), verb.begin() + 1, verb.end());
            const ProgramRun r = run(args);
            EXPECT_EQ(r.exitCode, 1) << verb[0] << " " << log;
            EXPECT_THAT(r.err, testing::EndsWith("aldlview: " + in(log) + ": the log is empty\n"))
                << verb[0] << " " << log;
        }
    const ProgramRun piped =
        runProgram("/bin/sh", {"-c", std::string(ALDLVIEW_EXE) + " csv \"$0\" - < /dev/null",
                               in("stream.toml")});
    EXPECT_EQ(piped.exitCode, 1);
    EXPECT_EQ(piped.err, "aldlview: -: the log is empty\n");
    EXPECT_EQ(
        piped.out,
        "Time,Clock,Run,\"Speed, road\",RPM,Closed loop,Codes,Checksum\r\ns,,,km/h,rpm,,,\r\n");
}

TEST_F(Aldlview, TimeRunsOnOverMidnightAndAppendedRuns) {
    write("night.alg", reply("23:59:59.900", {0, 0, 0, 0}) + reply("00:00:00.150", {0, 0, 0, 0}) +
                           reply("00:00:01.000", {0, 0, 0, 0}) +
                           reply("00:00:00.500", {0, 0, 0, 0}) + // a second run, appended
                           reply("00:00:00.750", {0, 0, 0, 0}));
    const ProgramRun csv = run({"csv", in("stream.toml"), in("night.alg")});
    EXPECT_EQ(csv.exitCode, 0);
    std::vector<std::string> times;
    for (const std::string& row : linesOf(csv.out, "\r\n"))
        times.push_back(row.substr(0, row.find(',')));
    EXPECT_THAT(times, ElementsAre("Time", "s", "0.000", "0.250", "1.100", "1.100", "1.350"));
    EXPECT_EQ(csv.err, in("night.alg").insert(0, "aldlview: ") +
                           ":4: run 2 begins: the clock goes back from 00:00:01.000 to "
                           "00:00:00.500; its time counts on from 1.100 s\n");
}

// Runs: one across midnight, one after a pause of more than 10 s, one whose clock went back;
// every verb can take one of them, show names the run and finds a reply by its time.
TEST_F(Aldlview, ALogsRunsOverMidnightAfterAPauseAndBack) {
    const std::vector<int> d{0, 0, 0, 0};
    write("runs.alg", reply("23:59:59.900", d) + reply("00:00:00.050", d) +
                          reply("00:00:00.300", d) + // run 1, over midnight
                          reply("00:00:15.000", d) + reply("00:00:15.250", d) + // 2, a pause
                          reply("00:00:10.000", d) + reply("00:00:10.500", d)); // 3, back
    const ProgramRun csv = run({"csv", in("stream.toml"), in("runs.alg")});
    EXPECT_EQ(csv.exitCode, 0);
    std::vector<std::string> timeAndRun;
    for (const std::string& row : linesOf(csv.out, "\r\n")) {
        const std::vector<std::string> cells = cellsOf(row);
        timeAndRun.push_back(cells[0] + " " + cells[2]);
    }
    EXPECT_THAT(timeAndRun, ElementsAre("Time Run", "s ", "0.000 1", "0.150 1", "0.400 1",
                                        "15.100 2", "15.350 2", "15.350 3", "15.850 3"));
    const std::string log = "aldlview: " + in("runs.alg");
    EXPECT_EQ(csv.err, log +
                           ":4: run 2 begins: no line from 00:00:00.300 to 00:00:15.000 "
                           "(14.700 s)\n" +
                           log +
                           ":6: run 3 begins: the clock goes back from 00:00:15.250 to "
                           "00:00:10.000; its time counts on from 15.350 s\n");

    const ProgramRun second = run({"csv", in("stream.toml"), in("runs.alg"), "--run", "2"});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_THAT(linesOf(second.out, "\r\n"), ElementsAre(StartsWith("Time,"), StartsWith("s,"),
                                                         StartsWith("15.100,00:00:15.000,2,"),
                                                         StartsWith("15.350,00:00:15.250,2,")));

    const ProgramRun last = run({"show", in("stream.toml"), in("runs.alg"), "--run", "3"});
    EXPECT_EQ(last.exitCode, 0);
    EXPECT_THAT(last.out,
                StartsWith(in("runs.alg") + ": reply 2, line 7, run 3 of 3, at 15.850 s"));
    const ProgramRun at = run({"show", in("stream.toml"), in("runs.alg"), "--at", "15.2"});
    EXPECT_EQ(at.exitCode, 0);
    EXPECT_THAT(at.out, StartsWith(in("runs.alg") + ": reply 4, line 4, run 2 of 3, at 15.100 s"));
    const ProgramRun late = run({"show", in("stream.toml"), in("runs.alg"), "--at", "99"});
    EXPECT_THAT(late.out,
                StartsWith(in("runs.alg") + ": reply 7, line 7, run 3 of 3, at 15.850 s"));

    const ProgramRun none = run({"table", in("stream.toml"), in("runs.alg"), "--run", "5", "--rows",
                                 "RPM:0:1000:500", "--cols", "RPM:0:1000:500", "--value", "RPM"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_THAT(none.err, HasSubstr(": no run 5: the log holds 3 runs\n"));
    const ProgramRun bad = run({"csv", in("stream.toml"), in("runs.alg"), "--run", "0"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_THAT(bad.err, HasSubstr("--run is a run's number"));
    const ProgramRun both =
        run({"show", in("stream.toml"), in("runs.alg"), "--at", "1", "--sample", "2"});
    EXPECT_EQ(both.exitCode, 2);
}

// Two messages of one length, told apart by their order in the cycle (kurto -r asks for them in
// turn); a message not heard yet has no values; a message missing from a cycle closes it.
TEST_F(Aldlview, TwoMessagesOfOneLengthGoByTheCyclesOrder) {
    const std::string second = R"(name = "second message"
request = "f4 57 01 02"
id = 0xF4
mode = 1
length = LENGTH

[[value]]
name = "Gear"
byte = 1
decimals = 0

[[value]]
name = "RPM"
byte = 2
bits = 16
units = "rpm"
decimals = 0
)";
    const auto withLength = [&](const char* length) {
        std::string text = second;
        text.replace(text.find("LENGTH"), 6, length);
        return text;
    };
    write("second.toml", withLength("8"));
    // The second message's data bytes: 3, 0, 1, 0.
    write("pair.alg",
          reply("10:00:00.000", {100, 0x03, 0x20, 0}) + reply("10:00:00.100", {3, 0, 1, 0}) +
              reply("10:00:00.200", {101, 0x03, 0x84, 0}) + reply("10:00:00.300", {4, 0, 1, 0}));
    const std::string both = in("stream.toml") + "," + in("second.toml");
    const ProgramRun csv = run({"csv", both, in("pair.alg"), "--no-clock"});
    EXPECT_EQ(csv.exitCode, 0) << csv.err;
    EXPECT_EQ(csv.err, "");
    // RPM is the first message's alone; Gear the second's.
    EXPECT_THAT(linesOf(csv.out, "\r\n"),
                ElementsAre("Time,Run,\"Speed, road\",RPM,Gear,Closed loop,Codes,Checksum",
                            "s,,km/h,rpm,,,,", "0.000,1,50.0,800,3,0,,ok",
                            "0.200,1,50.5,900,4,0,,ok"));

    // Of another length: before it is first heard its values are none; a cycle it misses keeps
    // its latest, and the first message coming again closes the cycle before it.
    write("third.toml", withLength("9"));
    write("late.alg", reply("10:00:00.000", {100, 0x03, 0x20, 0}) +
                          reply("10:00:00.200", {101, 0x03, 0x84, 0}) +
                          reply("10:00:00.300", {3, 0, 1, 0, 0}) +
                          reply("10:00:00.400", {102, 0x03, 0xE8, 0}) +
                          reply("10:00:00.600", {103, 0x04, 0x4C, 0}));
    const ProgramRun late =
        run({"csv", in("stream.toml") + "," + in("third.toml"), in("late.alg"), "--no-clock"});
    EXPECT_EQ(late.exitCode, 0) << late.err;
    EXPECT_THAT(linesOf(late.out, "\r\n"),
                ElementsAre(StartsWith("Time,"), StartsWith("s,"), "0.000,1,50.0,800,,0,,ok",
                            "0.200,1,50.5,900,3,0,,ok", "0.400,1,51.0,1000,3,0,,ok",
                            "0.600,1,51.5,1100,3,0,,ok"));
    const ProgramRun twice =
        run({"csv", in("stream.toml") + "," + in("stream.toml"), in("pair.alg")});
    EXPECT_EQ(twice.exitCode, 1);
    EXPECT_THAT(twice.err, HasSubstr("is named twice"));
}

TEST_F(Aldlview, ShowsOneReply) {
    write("drive.alg", reply("10:00:00.000", {100, 0x02, 0xEE, 0x80}) +
                           reply("10:00:00.250", {101, 0x03, 0x20, 0x03}, true));
    const ProgramRun last = run({"show", in("stream.toml"), in("drive.alg")});
    EXPECT_EQ(last.exitCode, 0);
    EXPECT_EQ(last.out, in("drive.alg") +
                            ": reply 2, line 2, at 0.250 s: test stream, checksum bad\n"
                            "\n"
                            "Name         Value  Units  Raw\n"
                            "Speed, road   50.5  km/h   65\n"
                            "RPM            800  rpm    03 20\n"
                            "Closed loop    off         03 bit 7\n"
                            "\n"
                            "Codes:\n"
                            "  13  Oxygen sensor circuit open\n"
                            "  14  Coolant sensor high\n");
    const ProgramRun first = run({"show", in("stream.toml"), in("drive.alg"), "--sample", "1"});
    EXPECT_EQ(first.exitCode, 0);
    EXPECT_THAT(first.out, HasSubstr("reply 1, line 1, at 0.000 s: test stream, checksum ok"));
    EXPECT_THAT(first.out, HasSubstr("Closed loop     on         80 bit 7\n\nCodes: none\n"));

    const ProgramRun beyond = run({"show", in("stream.toml"), in("drive.alg"), "--sample", "3"});
    EXPECT_EQ(beyond.exitCode, 1);
    EXPECT_EQ(beyond.out, "");
    EXPECT_THAT(beyond.err, HasSubstr(": reply 3 asked for, the log has 2"));

    write("other.alg", "10:00:00.000,244,86,8,66\r\n");
    const ProgramRun none = run({"show", in("stream.toml"), in("other.alg")});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_THAT(
        none.err,
        HasSubstr(": no reply of \"test stream\" in it; kurto -r \"f4 57 01 00\" asks for them"));
}

// A field of bits named by its states, a quotient, a text and a code in two places, as show and
// csv give them.
constexpr const char* kFieldsDefinition = R"(name = "fields"
id = 0xF4
mode = 1
length = 8

[[value]]
name = "Gear"
byte = 1
mask = 0x03
decimals = 0
states = { 0 = "Park", 1 = "Drive, low" }

[[value]]
name = "RPM"
byte = 2
bits = 16
order = "low-first"
divide = 2949120
units = "rpm"
decimals = 0

[[text]]
name = "Id"
byte = 1
length = 2

[[flag]]
name = "A"
byte = 4
bit = 3

[[flag]]
name = "B"
byte = 4
bit = 3

[[code]]
number = 13
text = "now"
byte = 4
bit = 0

[[code]]
number = 13
text = "in history"
byte = 4
bit = 1

[[code]]
number = "P0155"
text = "heater"
byte = 4
bit = 2
)";

TEST_F(Aldlview, StatesQuotientsTextsAndCodesInTwoPlaces) {
    write("fields.toml", kFieldsDefinition);
    // Gear 1 (of 0xFD's low bits), RPM from 0x0C00 low byte first, codes 13 twice and P0155;
    // then gear 2 (no name) and a raw 0 for the quotient.
    write("drive.alg", reply("10:00:00.000", {0xFD, 0x00, 0x0C, 0x0F}) +
                           reply("10:00:00.100", {0x02, 0x00, 0x00, 0x40}));
    const ProgramRun csv = run({"csv", in("fields.toml"), in("drive.alg"), "--no-clock"});
    EXPECT_EQ(csv.exitCode, 0);
    EXPECT_EQ(csv.err, "aldlview: " + in("fields.toml") +
                           ":32:1: warning: flag 'B' is on byte 4 bit 3, as 'A' is\n");
    EXPECT_EQ(csv.out, "Time,Run,Gear,RPM,A,B,Id,Codes,Checksum\r\n"
                       "s,,,rpm,,,,,\r\n"
                       "0.000,1,\"Drive, low\",960,1,1,\\xfd\\x00,13 P0155,ok\r\n"
                       "0.100,1,2,,0,0,\\x02\\x00,,ok\r\n");
    const ProgramRun raw = run({"csv", in("fields.toml"), in("drive.alg"), "--raw", "--no-clock"});
    EXPECT_THAT(raw.out, HasSubstr("\r\n0.000,1,1,960,"));
    // DEL is a control byte as the others are: escaped, never written to the cell as it is.
    write("del.alg", reply("10:00:00.000", {0x7F, 0x1F, 0x00, 0x00}));
    const ProgramRun del = run({"csv", in("fields.toml"), in("del.alg"), "--no-clock"});
    EXPECT_EQ(del.exitCode, 0) << del.err;
    EXPECT_THAT(del.out, HasSubstr("\r\n0.000,1,3,95133,0,0,\\x7f\\x1f,,ok\r\n"));

    const ProgramRun first = run({"show", in("fields.toml"), in("drive.alg"), "--sample", "1"});
    EXPECT_EQ(first.exitCode, 0);
    EXPECT_THAT(first.out, HasSubstr("Gear  Drive, low         fd\n"
                                     "RPM          960  rpm    00 0c\n"));
    EXPECT_THAT(first.out, HasSubstr("Id      \\xfd\\x00         fd 00\n"));
    EXPECT_THAT(first.out, HasSubstr("Codes:\n  13  now\n  13  in history\n  P0155  heater\n"));
    const ProgramRun last = run({"show", in("fields.toml"), in("drive.alg")});
    EXPECT_THAT(last.out,
                HasSubstr("Gear         2         02\nRPM          \u2013  rpm    00 00\n"));
}

TEST_F(Aldlview, UnitsAUserChoosesReachTheCsvAndTheShownValues) {
    write("drive.alg", reply("10:00:00.000", {100, 0x02, 0xEE, 0x80}));
    const ProgramRun us = run({"csv", in("stream.toml"), in("drive.alg"), "--units", "us"});
    EXPECT_EQ(us.exitCode, 0) << us.err;
    // 50 km/h is 31.07 mph; the rpm have no other system.
    EXPECT_THAT(us.out, HasSubstr("\r\ns,,,mph,rpm,,,\r\n0.000,10:00:00.000,1,31.1,750,1,,ok\r\n"));
    const ProgramRun own = run({"csv", in("stream.toml"), in("drive.alg"), "--units=metric"});
    EXPECT_THAT(own.out, HasSubstr("\r\ns,,,km/h,rpm,,,\r\n0.000,10:00:00.000,1,50.0,750,"));
    const ProgramRun show = run({"show", in("stream.toml"), in("drive.alg"), "--units", "us"});
    EXPECT_THAT(show.out, HasSubstr("Speed, road   31.1  mph    64\n"));
    for (const char* verb : {"csv", "show", "table", "plot", "watch"}) {
        const ProgramRun bad = run({verb, in("stream.toml"), in("drive.alg"), "--units", "si"});
        EXPECT_EQ(bad.exitCode, 2) << verb;
        EXPECT_THAT(bad.err, StartsWith(std::string("aldlview ") + verb +
                                        ": --units is metric or us, not 'si'"));
    }
}

TEST_F(Aldlview, TableAveragesAValueOverTwoOthers) {
    // Speed is byte 1 / 2, RPM bytes 2-3; the flag picks the closed-loop replies.
    write("drive.alg", reply("10:00:00.000", {20, 0x03, 0x20, 0x80}) +      // 10 km/h, 800 rpm
                           reply("10:00:00.100", {24, 0x03, 0x84, 0x80}) +  // 12, 900
                           reply("10:00:00.200", {60, 0x07, 0xD0, 0x80}) +  // 30, 2000
                           reply("10:00:00.300", {60, 0x07, 0xD0, 0x00}) +  // open loop
                           reply("10:00:00.400", {250, 0x07, 0xD0, 0x80})); // 125: off the grid
    const std::vector<std::string> grid = {
        "--rows",  "RPM:500:2500:1000", "--cols",  "Speed, road:0:40:20",
        "--value", "Speed, road",       "--where", "Closed loop"};
    std::vector<std::string> args = {"table", in("stream.toml"), in("drive.alg")};
    args.insert(args.end(), grid.begin(), grid.end());
    const ProgramRun text = run(args);
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_EQ(text.out,
              "Mean of Speed, road (sample count) by RPM (rows) and Speed, road (columns) "
              "where Closed loop: 3 of 5 replies\n"
              "\n"
              "RPM\\Speed, road         0        20\n"
              "500              11.0 (2)         -\n"
              "1500                    -  30.0 (1)\n");
    args.push_back("--csv");
    const ProgramRun csv = run(args);
    EXPECT_EQ(csv.exitCode, 0);
    // The means, then below an empty line the counts, for a spreadsheet to show both.
    EXPECT_EQ(csv.out,
              ",0,20\r\n500,11.0,\r\n1500,,30.0\r\n\r\ncount,0,20\r\n500,2,\r\n1500,,1\r\n");

    // A name beyond ASCII keeps the grid's columns lined up as a terminal shows them.
    std::string utf8 = kDefinition;
    utf8.replace(utf8.find("Speed, road"), 11, "Speed \u00b0");
    write("utf8.toml", utf8);
    const ProgramRun degrees =
        run({"table", in("utf8.toml"), in("drive.alg"), "--rows", "RPM:500:2500:1000", "--cols",
             "Speed \u00b0:0:40:20", "--value", "RPM"});
    EXPECT_EQ(degrees.exitCode, 0);
    EXPECT_THAT(degrees.out, testing::EndsWith("RPM\\Speed \u00b0         0        20\n"
                                               "500           850 (2)         -\n"
                                               "1500                -  2000 (2)\n"));
}

// A cell runs from its lower bound up to, not including, the next; the grid ends before TO, so a
// value of exactly TO is in no cell, and one just below it in the last.
TEST_F(Aldlview, AValueOfExactlyTheGridsEndIsNotCounted) {
    write("edge.alg", reply("10:00:00.000", {0, 0, 0, 0}) +      // 0.0 km/h: the first cell
                          reply("10:00:00.100", {79, 0, 0, 0}) + // 39.5: the last
                          reply("10:00:00.200", {80, 0, 0, 0})); // 40.0: TO, outside
    std::vector<std::string> args{
        "table",  in("stream.toml"),     in("edge.alg"), "--rows",     "RPM:0:1000:1000",
        "--cols", "Speed, road:0:40:20", "--value",      "Speed, road"};
    const ProgramRun text = run(args);
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_THAT(text.out, HasSubstr(": 2 of 3 replies\n"));
    args.push_back("--csv");
    const ProgramRun csv = run(args);
    EXPECT_THAT(csv.out, StartsWith(",0,20\r\n0,0.0,39.5\r\n"));
}

TEST_F(Aldlview, ChecksDefinitions) {
    write("bad.toml", std::string(kDefinition) + "\n[[flag]]\nname = \"RPM\"\nbyte = 1\nbit = 0\n");
    const ProgramRun good = run({"check", in("stream.toml")});
    EXPECT_EQ(good.exitCode, 0);
    EXPECT_EQ(good.out, in("stream.toml") + ": ok: \"test stream\", id 0xF4 mode 1, 8 bytes: 2 "
                                            "values, 1 flag, 2 codes\n");
    const ProgramRun both = run({"check", in("bad.toml"), in("stream.toml")});
    EXPECT_EQ(both.exitCode, 1);
    EXPECT_EQ(both.err, "aldlview: " + in("bad.toml") + ":39:8: a second 'RPM'\n");
    EXPECT_THAT(both.out, StartsWith(in("stream.toml") + ": ok"));

    // A file larger than any definition is refused before the parser holds it all in memory.
    write("huge.toml", std::string(kDefinition) + std::string(9 << 20, '#'));
    const ProgramRun huge = run({"check", in("huge.toml")});
    EXPECT_EQ(huge.exitCode, 1);
    EXPECT_EQ(huge.err, "aldlview: " + in("huge.toml") +
                            ": larger than any definition (8 MiB a definition can be at most)\n");

    // The log and the definition the other way round: said so, not as the parser's complaint.
    write("drive.alg", reply("10:00:00.000", {0, 0, 0, 0}));
    const ProgramRun swapped = run({"show", in("drive.alg"), in("stream.toml")});
    EXPECT_EQ(swapped.exitCode, 1);
    EXPECT_EQ(swapped.err, "aldlview: " + in("drive.alg") +
                               " is a log, not a definition: the definition comes first, then "
                               "the log (aldlview VERB DEF LOG)\n");

    // The verbs that read a log refuse a bad definition the same way, before reading the log.
    const ProgramRun csv = run({"csv", in("bad.toml"), in("no.alg")});
    EXPECT_EQ(csv.exitCode, 1);
    EXPECT_EQ(csv.err, both.err);
}

TEST_F(Aldlview, CommandLine) {
    const ProgramRun version = run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, std::string("aldlview ") + PROJECT_VERSION + "\n");

    const ProgramRun help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* verb : {"check", "show", "csv", "table"})
        EXPECT_THAT(help.out, HasSubstr(std::string("  aldlview ") + verb + " ")) << verb;

    const ProgramRun csvHelp = run({"csv", "--help"});
    EXPECT_EQ(csvHelp.exitCode, 0);
    EXPECT_THAT(csvHelp.out,
                StartsWith("usage: aldlview csv DEF LOG.alg [-o FILE] [--format csv|msl]"));

    struct Wrong {
        std::vector<std::string> args;
        const char* says;
    };
    for (const Wrong& wrong : std::vector<Wrong>{
             {{}, "usage: aldlview VERB"},
             {{"plod"}, "aldlview: 'plod' is no verb of aldlview; see aldlview --help"},
             {{"csv", "--frmat", "msl", "a", "b"}, "aldlview csv: unknown option '--frmat'"},
             {{"csv", "a"}, "aldlview csv: give a definition and a log"},
             {{"csv", "a", "b", "--format", "xls"},
              "aldlview csv: --format is csv or msl, not 'xls'"},
             {{"csv", "a", "b", "-o"}, "aldlview csv: '-o' needs a value"},
             {{"show", "a", "b", "--sample", "0"},
              "aldlview show: --sample takes a reply's number"},
             {{"table", "a", "b"}, "aldlview table: --rows, --cols and --value are needed"},
             {{"check"}, "aldlview check: give at least one definition"},
         }) {
        const ProgramRun r = run(wrong.args);
        EXPECT_EQ(r.exitCode, 2) << wrong.says;
        EXPECT_EQ(r.out, "");
        EXPECT_THAT(r.err, StartsWith(wrong.says));
    }

    write("drive.alg", reply("10:00:00.000", {0, 0, 0, 0}));
    struct BadGrid {
        const char* rows;
        const char* says;
    };
    for (const BadGrid& bad : std::vector<BadGrid>{
             {"RPM:0:100", "'RPM:0:100' is not NAME:FROM:TO:STEP"},
             {"RPM:0:x:10", "'RPM:0:x:10': FROM, TO and STEP must be numbers"},
             {"RPM:100:0:10", "'RPM:100:0:10': TO must be above FROM, and STEP above 0"},
             {"RPM:0:100000:1", "'RPM:0:100000:1' makes more than 1000 cells"},
             {"Boost:0:10:1", "no value or flag 'Boost' in "},
         }) {
        const ProgramRun r = run({"table", in("stream.toml"), in("drive.alg"), "--rows", bad.rows,
                                  "--cols", "RPM:0:10:1", "--value", "RPM"});
        EXPECT_EQ(r.exitCode, 2) << bad.rows;
        EXPECT_THAT(r.err, StartsWith(std::string("aldlview table: ") + bad.says));
    }
    const ProgramRun whereValue =
        run({"table", in("stream.toml"), in("drive.alg"), "--rows", "RPM:0:10:1", "--cols",
             "RPM:0:10:1", "--value", "RPM", "--where", "RPM"});
    EXPECT_EQ(whereValue.exitCode, 2);
    EXPECT_THAT(whereValue.err,
                StartsWith("aldlview table: --where 'RPM': 'RPM' is a value, not a flag"));
}

TEST_F(Aldlview, FilesThatCannotBeReadOrWritten) {
    const ProgramRun noLog = run({"csv", in("stream.toml"), in("none.alg")});
    EXPECT_EQ(noLog.exitCode, 1);
    EXPECT_EQ(noLog.err,
              "aldlview: " + in("none.alg") + ": cannot open: No such file or directory\n");
    const ProgramRun folder = run({"csv", in("stream.toml"), dir.path});
    EXPECT_EQ(folder.exitCode, 1);
    EXPECT_EQ(folder.err, "aldlview: " + dir.path + ": cannot open: Is a directory\n");
    EXPECT_EQ(folder.out, "");
    // watch waits for a log kurto has yet to write, but not for one that can never come: a
    // finished log to replay that is not there, or a log in a folder that is not there. Said
    // before the screen opens, with the status of any log that cannot be read.
    struct Never {
        std::string log;
        std::vector<std::string> options;
        std::string err;
    };
    for (const Never& never : std::vector<Never>{
             {in("none.alg"),
              {"--replay"},
              in("none.alg") + ": cannot open: No such file or directory"},
             {in("no/folder/x.alg"),
              {},
              in("no/folder/x.alg") + ": cannot open: no folder " + in("no/folder") +
                  ", where kurto would write it"},
         }) {
        std::vector<std::string> args{"watch", in("stream.toml"), never.log};
        args.insert(args.end(), never.options.begin(), never.options.end());
        const ProgramRun r = run(args);
        EXPECT_EQ(r.exitCode, 1) << never.log;
        EXPECT_EQ(r.err, "aldlview: " + never.err + "\n");
    }

    write("drive.alg", reply("10:00:00.000", {0, 0, 0, 0}));
    // -o naming the log or the definition, by another path to the same file, would empty it.
    for (const std::string& input : {in("drive.alg"), in("stream.toml")}) {
        const std::string before = readFile(input);
        const std::string alias = dir.path + "/./" + input.substr(dir.path.size() + 1);
        const ProgramRun over = run({"csv", in("stream.toml"), in("drive.alg"), "-o", alias});
        EXPECT_EQ(over.exitCode, 2);
        EXPECT_THAT(over.err, StartsWith("aldlview csv: -o " + alias + " is " + input +
                                         ", which this reads: it would be overwritten\n"));
        EXPECT_EQ(readFile(input), before);
    }
    // The log on standard input is the file -o names; standard output the log read; or the log
    // comes down a pipe, which hides its file, and -o names one that holds a log.
    struct Shell {
        const char* command;
        const char* says;
    };
    for (const Shell& shell : std::vector<Shell>{
             {"\"$0\" csv \"$1\" - -o \"$2\" < \"$2\"",
              "aldlview csv: -o DIR/drive.alg is standard input, which this reads"},
             {"\"$0\" csv \"$1\" \"$2\" >> \"$2\"",
              "aldlview csv: standard output is DIR/drive.alg, which this reads"},
             {"cat \"$2\" | \"$0\" csv \"$1\" - -o \"$2\"",
              "aldlview csv: -o DIR/drive.alg holds a log: it would be overwritten"},
         }) {
        const std::string before = readFile(in("drive.alg"));
        const ProgramRun r = runProgram(
            "/bin/sh", {"-c", shell.command, ALDLVIEW_EXE, in("stream.toml"), in("drive.alg")});
        std::string says = shell.says;
        says.replace(says.find("DIR"), 3, dir.path);
        EXPECT_EQ(r.exitCode, 2) << shell.command;
        EXPECT_THAT(r.err, StartsWith(says)) << shell.command;
        EXPECT_EQ(readFile(in("drive.alg")), before) << shell.command;
    }
    // A log on standard input and -o a file of its own: written.
    const ProgramRun fromStdin =
        runProgram("/bin/sh", {"-c", "\"$0\" csv \"$1\" - -o \"$2\" < \"$3\"", ALDLVIEW_EXE,
                               in("stream.toml"), in("out.csv"), in("drive.alg")});
    EXPECT_EQ(fromStdin.exitCode, 0) << fromStdin.err;
    EXPECT_THAT(readFile(in("out.csv")), StartsWith("Time,"));

    const ProgramRun full = run({"csv", in("stream.toml"), in("drive.alg"), "-o", "/dev/full"});
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_EQ(full.err, "aldlview: /dev/full: cannot write: No space left on device\n");

    // A file it made and could not finish (files limited to 4 KiB, as a full disk limits them)
    // is removed; one that was there is left.
    std::string longLog;
    for (int i = 0; i < 400; ++i)
        longLog += reply("10:00:00.000", {i % 256, 0, 1, 0});
    write("long.alg", longLog);
    const std::string limited = "trap '' XFSZ; ulimit -f 8 && exec \"$0\" csv \"$@\"";
    const ProgramRun cut = runProgram("/bin/sh", {"-c", limited, ALDLVIEW_EXE, in("stream.toml"),
                                                  in("long.alg"), "-o", in("cut.csv")});
    EXPECT_EQ(cut.exitCode, 1);
    EXPECT_EQ(cut.err, "aldlview: " + in("cut.csv") +
                           ": cannot write: File too large; the unfinished file is removed\n");
    EXPECT_FALSE(std::filesystem::exists(in("cut.csv")));
    write("mine.csv", "mine\n");
    const ProgramRun over = runProgram("/bin/sh", {"-c", limited, ALDLVIEW_EXE, in("stream.toml"),
                                                   in("long.alg"), "-o", in("mine.csv")});
    EXPECT_EQ(over.exitCode, 1);
    EXPECT_EQ(over.err, "aldlview: " + in("mine.csv") + ": cannot write: File too large\n");
    EXPECT_TRUE(std::filesystem::exists(in("mine.csv")));
}

TEST_F(Aldlview, DraftsADefinitionThatChecks) {
    const ProgramRun draft = run({"draft", X901_SHEET, "-o", in("x901.toml")});
    EXPECT_EQ(draft.exitCode, 0) << draft.err;
    EXPECT_EQ(draft.out, "");
    EXPECT_EQ(draft.err, std::string("aldlview: ") + X901_SHEET +
                             ": X901 message 0: 21 words: 16 read as values, 1 as flags, 2 as "
                             "codes, 0 as text, 1 not used, 1 not read (2 lines left as "
                             "comments); 12 values, 2 flags, 4 codes, 0 texts written. The "
                             "sheet's data lists: message 0, 3, 5.\n");
    const ProgramRun check = run({"check", in("x901.toml")});
    EXPECT_EQ(check.exitCode, 0) << check.err;
    EXPECT_THAT(check.out, HasSubstr("\"X901 mode 1 message 0\", id 0xF4 mode 1, 25 bytes"));

    // A second draft over it would undo what was finished by hand: refused, unless --force.
    const std::string drafted = readFile(in("x901.toml"));
    write("x901.toml", drafted + "# finished by hand\n");
    const ProgramRun again = run({"draft", X901_SHEET, "-o", in("x901.toml")});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.err, "aldlview: " + in("x901.toml") +
                             " is there already: a draft does not replace it (--force does); "
                             "nothing written\n");
    EXPECT_EQ(readFile(in("x901.toml")), drafted + "# finished by hand\n");
    const ProgramRun forced = run({"draft", X901_SHEET, "-o", in("x901.toml"), "--force"});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(readFile(in("x901.toml")), drafted);
    EXPECT_EQ(run({"draft", X901_SHEET, "-o", "/dev/null"}).exitCode, 0);

    // Standard output without -o; another message's list by its number.
    const ProgramRun three = run({"draft", X901_SHEET, "--message", "3"});
    EXPECT_EQ(three.exitCode, 0) << three.err;
    EXPECT_THAT(three.out, HasSubstr("name = \"X901 mode 1 message 3\"\n"));
    EXPECT_THAT(three.out, HasSubstr("[[text]]\n"));

    struct Bad {
        std::vector<std::string> args;
        int status;
        std::string err; // what standard error starts with
    };
    write("notes.txt", "no sheet here\n");
    const std::string logText = reply("10:00:00.000", {0, 0, 0, 0});
    write("drive.alg", logText); // a slip of -o onto a log must not lose the drive
    const Bad bad[] = {
        {{"draft"}, 2, "aldlview draft: give one sheet"},
        {{"draft", X901_SHEET, "--message", "9"}, 1, "aldlview: "},
        {{"draft", X901_SHEET, "--message", "zero"},
         2,
         "aldlview draft: --message takes a number 0 to 255, not 'zero'"},
        {{"draft", in("notes.txt")}, 1, "aldlview: "},
        {{"draft", in("none.ds")}, 1, "aldlview: "},
        {{"draft", in("notes.txt"), "-o", in("notes.txt")}, 2, "aldlview draft: -o "},
        {{"draft", X901_SHEET, "-o", in("drive.alg")},
         2,
         "aldlview draft: -o " + in("drive.alg") + " holds a log: it would be overwritten"},
    };
    for (const Bad& b : bad) {
        const ProgramRun r = run(b.args);
        EXPECT_EQ(r.exitCode, b.status) << b.args.back();
        EXPECT_THAT(r.err, StartsWith(b.err)) << b.args.back();
        EXPECT_EQ(r.out, "") << b.args.back();
    }
    EXPECT_THAT(run({"draft", X901_SHEET, "--message", "9"}).err,
                HasSubstr(": no data list of message 9 in the sheet\n"));
    EXPECT_THAT(run({"draft", in("notes.txt")}).err, HasSubstr(": no data list (a line"));
    // A data list of nothing readable: said so, and no draft (it would decode nothing).
    write("empty.ds", "NUMBER OF DATA WORDS - 1\n 1   ODD   A WORD\n     N = SOMETHING ELSE 2\n");
    const ProgramRun empty = run({"draft", in("empty.ds"), "-o", in("empty.toml")});
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_EQ(empty.err, "aldlview: " + in("empty.ds") +
                             ": nothing could be read of empty's data list (2 lines kept); no "
                             "draft written\n");
    EXPECT_FALSE(std::filesystem::exists(in("empty.toml")));
    EXPECT_EQ(readFile(in("notes.txt")), "no sheet here\n");
    EXPECT_EQ(readFile(in("drive.alg")), logText);
    EXPECT_THAT(run({"draft", "--help"}).out, StartsWith("usage: aldlview draft SHEET"));
}

TEST_F(Aldlview, AFullStandardOutputFailsEveryVerb) {
    // Enough rows that the CSV fills its block and writes while it reads.
    std::string log;
    for (int i = 0; i < 3000; ++i)
        log += reply("10:00:00.000", {i % 256, 0, 0, 0});
    write("drive.alg", log);
    const std::string def = in("stream.toml");
    const std::string alg = in("drive.alg");
    const std::vector<std::string> commands{
        "check " + def,
        "show " + def + " " + alg,
        "csv " + def + " " + alg,
        "table " + def + " " + alg + " --rows RPM:0:10:1 --cols RPM:0:10:1 --value RPM",
        std::string("draft ") + X901_SHEET,
        "--help",
    };
    for (const std::string& command : commands) {
        const ProgramRun r = runProgram(
            "/bin/sh", {"-c", std::string("exec ") + ALDLVIEW_EXE + " " + command + " >/dev/full"});
        EXPECT_EQ(r.exitCode, 1) << command;
        EXPECT_EQ(r.err, "aldlview: standard output: cannot write: No space left on device\n")
            << command;
    }
}

} // namespace

// Definitions found by name in the folders aldlview knows: ALDLVIEW_DEFINITIONS, the user's own
// under XDG_DATA_HOME, and the shipped ones (from the build tree, the source's definitions/).
class AldlviewFolders : public Aldlview {
  protected:
    void SetUp() override {
        Aldlview::SetUp();
        std::filesystem::create_directories(in("mine"));
        std::filesystem::create_directories(in("data/kurto/definitions"));
        write("mine/x100-test.toml", covered("X100 test stream", "f4 57 01 00", 8,
                                             "years = \"1990-92\"\ncars = \"Camaro, Firebird\"\n"
                                             "ecu = \"1227730\"\n"));
        // Two of one stream name, told apart by their lengths; and one of another request.
        write("mine/x200-short.toml", covered("X200 short", "f4 57 01 00", 8, ""));
        write("mine/x200-long.toml", covered("X200 long", "f4 57 01 00", 9, ""));
        write("mine/x300-other.toml", covered("X300 message 1", "f4 57 01 01", 8, ""));
        // The user's own copy of a shipped file's name comes first.
        write("data/kurto/definitions/a274-lt1-f-car.toml",
              covered("A274 my own", "f4 57 01 00", 8, "years = \"1994\"\n"));
    }

    static std::string covered(const char* name, const char* request, int length,
                               const std::string& covers) {
        return std::string("name = \"") + name + "\"\nrequest = \"" + request +
               "\"\nid = 0xF4\nmode = 1\nlength = " + std::to_string(length) + "\n" +
               (covers.empty() ? "" : "[[covers]]\n" + covers) +
               "[[value]]\nname = \"First\"\nbyte = 1\ndecimals = 0\n";
    }

    ProgramRun runIn(std::vector<std::string> args) {
        args.insert(args.begin(), {"ALDLVIEW_DEFINITIONS=" + in("mine"),
                                   "XDG_DATA_HOME=" + in("data"), ALDLVIEW_EXE});
        return runProgram("/usr/bin/env", args);
    }
};

TEST_F(AldlviewFolders, ListShowsEachFolderInOrderAndFiltersByWords) {
    const ProgramRun all = runIn({"list"});
    EXPECT_EQ(all.exitCode, 0) << all.err;
    const std::vector<std::string> lines = linesOf(all.out);
    ASSERT_GE(lines.size(), 7u); // four of mine, the user's own, and the shipped (three or more)
    EXPECT_EQ(lines[0], "x100-test.toml\tX100 test stream\t1990-92 Camaro, Firebird, ECU "
                        "1227730\tf4 57 01 00");
    EXPECT_THAT(lines[4], StartsWith("a274-lt1-f-car.toml\tA274 my own\t1994\t"));
    EXPECT_THAT(all.out, HasSubstr("a274-lt1-f-car.toml\tA274 mode 1 message 0"));
    EXPECT_THAT(all.out, HasSubstr("a223-lt1-corvette.toml\tA223 "));

    // Every word, any case; a year within a span of years.
    for (const auto& [words, first] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"CAMARO", "1991"}, "x100-test.toml"},
             {{"1227730"}, "x100-test.toml"},
             // The shipped transmission messages share this request, and several files
             // serve the Corvette: more words pick one.
             {{"f4 57 01 01", "x300"}, "x300-other.toml"},
             {{"corvette", "automatic", "message 0"}, "a223-lt1-corvette.toml"}}) {
        std::vector<std::string> args{"list"};
        args.insert(args.end(), words.begin(), words.end());
        const ProgramRun some = runIn(args);
        EXPECT_EQ(some.exitCode, 0) << words[0];
        const std::vector<std::string> found = linesOf(some.out);
        ASSERT_EQ(found.size(), 1u) << words[0] << ": " << some.out;
        EXPECT_THAT(found[0], StartsWith(first + "\t"));
    }
    const ProgramRun none = runIn({"list", "camaro", "1989"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.out, "");
    // The nearest by the years, the user's own among them, then the way to a definition of one's
    // own.
    EXPECT_EQ(none.err, "aldlview: no definition fits all of \"camaro 1989\"\n"
                        "aldlview: nearest: x100-test.toml (X100 test stream)\n"
                        "aldlview: nearest: a274-lt1-f-car.toml (A274 mode 1 message 0 (1994-95 "
                        "F-car LT1, automatic))\n"
                        "aldlview: for a car none covers, aldlview draft SHEET -o FILE drafts a "
                        "definition from its data stream sheet (aldlview draft --help)\n");
}

TEST_F(AldlviewFolders, EveryVerbFindsADefinitionByFileOrStreamName) {
    write("drive.alg", reply("10:00:00.000", {7, 0, 0, 0}));
    for (const char* name : {"x100", "X100-TEST", "x100-test.toml", "a274"}) {
        const ProgramRun csv = runIn({"csv", name, in("drive.alg")});
        EXPECT_EQ(csv.exitCode, 0) << name << ": " << csv.err;
        EXPECT_THAT(csv.out, HasSubstr(",7,,ok\r\n")) << name;
    }
    // The user's own a274 hides the shipped one; a name with a folder is the file as it stands.
    const ProgramRun shipped =
        runIn({"check", std::string(PROJECT_SOURCE_DIR) + "/definitions/a274-lt1-f-car.toml"});
    EXPECT_THAT(shipped.out, HasSubstr("A274 mode 1 message 0"));

    // Of two of one stream name, the one whose replies the log holds.
    const ProgramRun chosen = runIn({"show", "x200", in("drive.alg")});
    EXPECT_EQ(chosen.exitCode, 0) << chosen.err;
    EXPECT_THAT(chosen.out, HasSubstr(": X200 short, checksum ok"));
    const ProgramRun piped = runIn({"check", "x200"});
    EXPECT_EQ(piped.exitCode, 1);
    EXPECT_EQ(piped.err, "aldlview: x200 is the stream of x200-long.toml, x200-short.toml: name "
                         "one by its file\n");

    // Where the log cannot tell (standard input here), the stream's file that the others' names
    // begin with: its first message.
    write("mine/x400-car.toml", covered("X400 message 0", "f4 57 01 00", 9, ""));
    write("mine/x400-car-msg1.toml", covered("X400 message 1", "f4 57 01 01", 9, ""));
    const ProgramRun family = runIn({"check", "x400"});
    EXPECT_EQ(family.exitCode, 0) << family.err;
    EXPECT_THAT(family.out, HasSubstr("x400-car.toml: ok: \"X400 message 0\""));

    const ProgramRun unknown = runIn({"show", "x999", in("drive.alg")});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_THAT(unknown.err, StartsWith("aldlview: x999: no such file, and no definition of that "
                                        "name in " +
                                        in("mine")));
}

TEST_F(AldlviewFolders, IdentifyListsTheDefinitionsTheRepliesFitMostFirst) {
    // Three replies of 8 bytes, one of 9 (X200 long), one of another id.
    std::string log = reply("10:00:00.000", {1, 0, 0, 0}) + reply("10:00:00.100", {2, 0, 0, 0}) +
                      reply("10:00:00.200", {3, 0, 0, 0});
    log += "10:00:00.300,244,90,1,1,0,0,0,0,170\r\n";
    log += "10:00:00.400,240,85,187\r\n";
    write("drive.alg", log);
    const ProgramRun fit = runIn({"identify", in("drive.alg")});
    EXPECT_EQ(fit.exitCode, 0) << fit.err;
    const std::vector<std::string> lines = linesOf(fit.out);
    ASSERT_GE(lines.size(), 8u) << fit.out;
    EXPECT_EQ(lines[0], in("drive.alg") +
                            ": 5 lines: 3 of id 0xF4 mode 1, 8 bytes (F4 5A 01); 1 of id 0xF4 "
                            "mode 1, 9 bytes (F4 5B 01); 1 of id 0xF0 mode 187, 3 bytes (F0 55 "
                            "BB);");
    EXPECT_EQ(lines[2], "       3  x100-test.toml  X100 test stream: 1990-92 Camaro, Firebird, "
                        "ECU 1227730");
    EXPECT_THAT(fit.out, HasSubstr("       1  x200-long.toml  X200 long\n"));
    EXPECT_THAT(fit.out, HasSubstr("\nx100-test.toml, x200-short.toml, x300-other.toml, "
                                   "a274-lt1-f-car.toml read the same replies (id 0xF4 mode 1, 8 "
                                   "bytes (F4 5A 01)): the request kurto sent tells them apart:\n"
                                   "  x100-test.toml: kurto -r \"f4 57 01 00\"\n"));
    EXPECT_THAT(fit.out, Not(HasSubstr("a223")));

    write("other.alg", "10:00:00.400,240,85,187\r\n");
    const ProgramRun none = runIn({"identify", in("other.alg")});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_THAT(none.out, HasSubstr("no definition aldlview knows reads these replies"));
    EXPECT_EQ(linesOf(none.out)[0],
              in("other.alg") + ": 1 line: 1 of id 0xF0 mode 187, 3 bytes (F0 55 BB);");

    // An empty log, or one of blank lines, is said so on standard error, as every verb says it.
    for (const char* text : {"", "\r\n\r\n"}) {
        write("empty.alg", text);
        const ProgramRun empty = runIn({"identify", in("empty.alg")});
        EXPECT_EQ(empty.exitCode, 1);
        EXPECT_EQ(empty.err, "aldlview: " + in("empty.alg") + ": the log is empty\n");
        EXPECT_EQ(empty.out, "");
    }
}

// An install (share/kurto/definitions from bin/) and the Windows zip's layout (definitions/
// beside the program) are found from where the program is.
TEST_F(Aldlview, FindsTheShippedDefinitionsBesideAnInstalledProgram) {
    namespace fs = std::filesystem;
    for (const std::string layout :
         {"install/bin|install/share/kurto/definitions", "zip|zip/definitions"}) {
        const std::string bin = in(layout.substr(0, layout.find('|')));
        const std::string shipped = in(layout.substr(layout.find('|') + 1));
        fs::create_directories(bin);
        fs::create_directories(shipped);
        fs::copy_file(ALDLVIEW_EXE, bin + "/aldlview");
        fs::copy_file(in("stream.toml"), shipped + "/t1-stream.toml");
        const ProgramRun list =
            runProgram("/usr/bin/env", {"-u", "ALDLVIEW_DEFINITIONS", "XDG_DATA_HOME=" + in("none"),
                                        bin + "/aldlview", "list"});
        EXPECT_EQ(list.exitCode, 0) << layout << ": " << list.err;
        EXPECT_EQ(list.out, "t1-stream.toml\ttest stream\t-\tf4 57 01 00\n") << layout;
    }
}
