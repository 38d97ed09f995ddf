// SPDX-License-Identifier: MIT
// The built aldlview as a user runs it: what each verb writes, what it says on standard error,
// and its exit status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/output_lines.h"
#include "../support/run_program.h"
#include "../support/temp_folder.h"

#include <fstream>
#include <string>
#include <vector>

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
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
    std::vector<int> frame{0xF4, 0x5A, 1};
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
    EXPECT_EQ(csv.out, "Time,\"Speed, road\",RPM,Closed loop,Codes,Checksum\r\n"
                       "s,km/h,rpm,,,\r\n"
                       "0.000,50.0,750,1,,ok\r\n"
                       "0.250,50.5,800,0,13 14,bad\r\n"
                       "1.500,0.0,65535,0,13,ok\r\n");

    const ProgramRun msl = run({"csv", in("stream.toml"), in("drive.alg"), "--format", "msl"});
    EXPECT_EQ(msl.exitCode, 0);
    EXPECT_EQ(msl.out, "Time\tSpeed, road\tRPM\tClosed loop\tCodes\tChecksum\n"
                       "s\tkm/h\trpm\t\t\t\n"
                       "0.000\t50.0\t750\t1\t\tok\n"
                       "0.250\t50.5\t800\t0\t13 14\tbad\n"
                       "1.500\t0.0\t65535\t0\t13\tok\n");

    const ProgramRun toFile =
        run({"csv", "-o", in("drive.csv"), in("stream.toml"), in("drive.alg")});
    EXPECT_EQ(toFile.exitCode, 0);
    EXPECT_EQ(toFile.out, "");
    EXPECT_EQ(readFile(in("drive.csv")), csv.out);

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
    EXPECT_THAT(rows, ElementsAre(StartsWith("Time,"), StartsWith("s,"), "0.000,0.5,1,0,,ok",
                                  "0.400,1.0,2,0,,ok", "0.600,1.5,3,0,,ok"));
    const std::string log = "aldlview: " + in("mixed.alg");
    EXPECT_THAT(linesOf(csv.err),
                ElementsAre(log + ":3: a reply cut short: 5 of its 8 bytes",
                            log + ":4: not a log line: no time stamp (HH:MM:SS.mmm) at its start",
                            log + ":8: not a log line: byte 4 ('300') is not a number 0 to 255",
                            log + ":10: not a log line: cut short: the file ends inside the line",
                            log + ": 3 lines skipped: not log lines",
                            log + ": 1 blank line skipped", log + ": 1 reply cut short, left out",
                            log +
                                ": 1 line left out: replies of id 0xF4 mode 1 that are 67 "
                                "bytes long by its length byte, not 8 as in " +
                                in("stream.toml") + ": the log may be of another stream",
                            log + ": 1 line left out: not replies of " + in("stream.toml") +
                                " (id 0xF4, mode 1, 8 bytes)"));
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
                                    ": 4 lines left out: replies of id 0xF4 mode 1 that are 45 "
                                    "and 67 bytes long by their length byte, not 8 as in " +
                                    in("stream.toml") + ": the log may be of another stream",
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
                ElementsAre(StartsWith("Time,"), StartsWith("s,"), "0.000,0.5,1,0,,ok",
                            "0.100,1.0,2,0,,ok", "0.200,1.5,3,0,,ok"));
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
    EXPECT_EQ(piped.out,
              "Time,\"Speed, road\",RPM,Closed loop,Codes,Checksum\r\ns,km/h,rpm,,,\r\n");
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
                           ":4: the clock goes back from 00:00:01.000 to 00:00:00.500: another "
                           "run appended to the log; its time counts on from 1.100 s\n");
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
              "where Closed loop is 1: 3 of 5 replies\n"
              "\n"
              "RPM\\Speed, road         0        20\n"
              "500              11.0 (2)         -\n"
              "1500                    -  30.0 (1)\n");
    args.push_back("--csv");
    const ProgramRun csv = run(args);
    EXPECT_EQ(csv.exitCode, 0);
    EXPECT_EQ(csv.out, ",0,20\r\n500,11.0,\r\n1500,,30.0\r\n");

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
    EXPECT_THAT(whereValue.err, StartsWith("aldlview table: no flag 'RPM' in "));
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
