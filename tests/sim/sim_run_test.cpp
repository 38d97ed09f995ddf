// SPDX-License-Identifier: MIT
// The simulator as a process: "--" command runs, time limit, signals, options.
#include "../support/sim_harness.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

TEST(SimCommand, RunsTheCommandWithThePathAndPassesItsStatus) {
    // The command sees a character device at {} and its output stays clean of the path line.
    Finished run = runSim({"--", "sh", "-c", "test -c \"$1\" && echo ok:$1 && exit 7", "sh", "{}"});
    EXPECT_EQ(run.status, 7);
    EXPECT_EQ(run.out.rfind("ok:/dev/", 0), 0u) << run.out;
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << run.out;
}

TEST(SimCommand, CommandTalksToTheSimulator) {
    // A mode 1 request through the shell: the echo and the 64-byte reply come back.
    Finished run =
        runSim({"--", "sh", "-c",
                "stty raw -echo < \"$1\" && exec 3<>\"$1\" && printf '\\364\\126\\001\\265' >&3 "
                "&& sleep 1 && dd bs=1 count=68 <&3 2>/dev/null | od -An -v -tx1 | "
                "tr -s ' \\n' ' '",
                "sh", "{}"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind(" f4 56 01 b5 f4 92 01", 0), 0u) << run.out;
}

// --engine-at starts the engine model further into its drive: cold at 0, warm with code 44 set
// at 415 (the lean bank's code holds from 410 to 430).
TEST(SimCommand, EngineAtStartsTheModelIntoItsDrive) {
    struct Case {
        const char* at;
        unsigned coolantByte; // byte 23: 0.75 degC a count from -40
        bool code44;          // byte 4, bit 7
    };
    for (const Case& c : {Case{"0", 0x50, false}, Case{"415", 0xa7, true}}) {
        Finished run = runSim(
            {"--engine-at", c.at, "--", "sh", "-c",
             "stty raw -echo < \"$1\" && exec 3<>\"$1\" && printf '\\364\\126\\001\\265' >&3 "
             "&& sleep 1 && dd bs=1 count=68 <&3 2>/dev/null | od -An -v -tx1",
             "sh", "{}"});
        ASSERT_EQ(run.status, 0) << run.err;
        std::istringstream words(run.out);
        std::vector<unsigned> bytes;
        for (std::string word; words >> word;)
            bytes.push_back(static_cast<unsigned>(std::stoul(word, nullptr, 16)));
        ASSERT_EQ(bytes.size(), 68u) << run.out;
        // After the four echoed bytes, the reply: id, length, mode, then data byte 1.
        EXPECT_EQ(bytes[4 + 2 + 23], c.coolantByte) << c.at << ": " << run.out;
        EXPECT_EQ((bytes[4 + 2 + 4] & 0x80) != 0, c.code44) << c.at << ": " << run.out;
    }
}

TEST(SimCommand, DeathBySignalGives128PlusSignal) {
    Finished run = runSim({"--", "sh", "-c", "kill -9 $$"});
    EXPECT_EQ(run.status, 128 + SIGKILL);
}

TEST(SimCommand, StopSignalIsPassedToTheCommand) {
    // The command says when it is ready (in place of the path line) and answers SIGTERM with 9.
    SimProcess sim = startSim(
        {"--", "sh", "-c", "trap 'exit 9' TERM; echo ready; while :; do sleep 0.05; done"});
    ASSERT_EQ(sim.path, "ready");
    EXPECT_EQ(stopSim(sim, SIGTERM), 9);
}

TEST(SimCommand, TheCommandHoldsNoTranscriptOpen) {
    const std::string transcript = tempPath("inherited.txt");
    Finished run = runSim({"--transcript", transcript, "--", "sh", "-c", "ls -l /proc/$$/fd/"});
    unlink(transcript.c_str());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("/dev/null"), std::string::npos) << run.out; // the listing is there
    EXPECT_EQ(run.out.find(transcript), std::string::npos) << run.out;
}

TEST(SimCommand, MissingCommandGives127) {
    Finished run = runSim({"--", "/nonexistent/tool", "{}"});
    EXPECT_EQ(run.status, 127);
    EXPECT_NE(run.err.find("/nonexistent/tool"), std::string::npos) << run.err;
}

TEST(SimRun, SecondsEndTheRun) {
    Finished run = runSim({"--seconds", "0.3"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("/dev/", 0), 0u) << run.out;
}

TEST(SimRun, SecondsStopALongCommand) {
    Finished run = runSim({"--seconds", "0.3", "--", "sleep", "30"});
    EXPECT_EQ(run.status, 128 + SIGTERM);
}

TEST(SimRun, StopSignalEndsCleanlyWithTheTranscriptWritten) {
    std::string transcript = tempPath("stop.txt");
    SimProcess sim = startSim({"--transcript", transcript});
    ASSERT_FALSE(sim.path.empty());
    int fd = openLine(sim.path);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(writeHex(fd, "f4 56 01 b5"));
    ASSERT_EQ(readLine(fd, 200).bytes.size(), 68u);
    close(fd);
    EXPECT_EQ(stopSim(sim, SIGINT), 0);
    std::string text = readFile(transcript);
    unlink(transcript.c_str());
    EXPECT_NE(text.find(" rx f4 56 01 b5\n"), std::string::npos) << text;
    std::size_t txLines = 0;
    for (std::size_t at = text.find(" tx "); at != std::string::npos;
         at = text.find(" tx ", at + 1))
        ++txLines;
    EXPECT_EQ(txLines, 68u) << text;
}

// Started with standard output closed, the simulator must not take a file or its line for it:
// the path it prints would go into the transcript, or onto the line to the tool.
TEST(SimRun, AClosedStandardOutputIsNoFileOfItsOwn) {
    const std::string transcript = tempPath("closed.txt");
    const ProgramRun run =
        runProgram("/bin/sh", {"-c", "exec \"$0\" --transcript \"$1\" --seconds 0.3 >&-",
                               ALDLSIM_EXE, transcript});
    EXPECT_EQ(run.exitCode, 0);
    const std::string text = readFile(transcript);
    unlink(transcript.c_str());
    EXPECT_EQ(text.find("/dev/"), std::string::npos) << text;
}

struct BadCommandLine {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* message;
};

class SimOptions : public ::testing::TestWithParam<BadCommandLine> {};

TEST_P(SimOptions, RefusedWithAReason) {
    Finished run = runSim(GetParam().args);
    EXPECT_EQ(run.status, GetParam().status);
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Sim, SimOptions,
    ::testing::Values(
        BadCommandLine{"UnknownOption", {"--bogus"}, 2, "unknown option '--bogus'"},
        BadCommandLine{"MissingValue", {"--baud"}, 2, "'--baud' needs a value"},
        BadCommandLine{"NotANumber", {"--baud", "fast"}, 2, "bad value 'fast' for '--baud'"},
        BadCommandLine{"ReplyBytesTooMany", {"--reply-bytes=300"}, 2, "bad value '300'"},
        BadCommandLine{"EveryZero", {"--drop-every", "0"}, 2, "bad value '0'"},
        BadCommandLine{"FlagWithValue", {"--no-echo=1"}, 2, "takes no value"},
        BadCommandLine{
            "UnpacedWithBursts", {"--unpaced", "--burst-ms", "16"}, 2, "exclude each other"},
        BadCommandLine{"DashDashAlone", {"--"}, 2, "needs a command"},
        BadCommandLine{"EngineAtNegative", {"--engine-at", "-5"}, 2, "bad value '-5'"},
        BadCommandLine{
            "PublishedWithFrames", {"--published", "--frames", "x.hex"}, 2, "exclude each other"},
        BadCommandLine{"GapChosenWithoutLength", {"--gap-at", "3"}, 2, "need '--gap-ms'"},
        BadCommandLine{"ChatterIdNotAByte",
                       {"--chatter-ms", "50", "--chatter-id", "f1f"},
                       2,
                       "expected a byte in hex"},
        BadCommandLine{
            "BodyComputerWithoutChatter", {"--ignore-silence", "2"}, 2, "need '--chatter-ms'"},
        BadCommandLine{"StrayArgument", {"kurto", "{}"}, 2, "unexpected argument 'kurto'"},
        BadCommandLine{"UnknownWideband",
                       {"--wideband", "lc1"},
                       2,
                       "unknown wideband protocol 'lc1' (innovate, aem, plx or techedge)"},
        BadCommandLine{"WidebandFaultWithoutWideband",
                       {"--wb-pull-at", "3"},
                       2,
                       "the '--wb-...' options need '--wideband'"},
        BadCommandLine{"MissingFramesFile",
                       {"--frames", "/nonexistent/frames.hex"},
                       1,
                       "/nonexistent/frames.hex"},
        BadCommandLine{"DefinitionWithPublished",
                       {"--definition", "a274", "--published"},
                       2,
                       "exclude each other"},
        BadCommandLine{"UnknownDefinition", {"--definition", "z999"}, 1, "--definition z999: "},
        BadCommandLine{"TwoDefinitionsOfOneRequest",
                       {"--definition", "a274", "--definition", "a274-lt1-f-car.toml"},
                       1,
                       "answers the same request as"}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(SimRun, HelpShowsUsageAndTranscriptFormat) {
    Finished run = runSim({"-h"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("Usage: aldlsim", 0), 0u);
    EXPECT_NE(run.out.find("<usec> <rx|tx> <hex bytes>"), std::string::npos);
}

// The project's programs with long options agree on how they end after their help and version:
// status 0, the text on standard output and nothing on standard error, so `tool --version` in
// a script's check passes. (kurto keeps its own 255, from the program it replaces.)
TEST(SimRun, HelpAndVersionEndWithZeroInEveryTool) {
    const struct {
        const char* program;
        const char* name;
    } tools[] = {{ALDLSIM_EXE, "aldlsim"}, {ALDLVIEW_EXE, "aldlview"}, {ALDLPORT_EXE, "aldlport"}};
    for (const auto& tool : tools) {
        for (const char* option : {"--help", "--version"}) {
            SCOPED_TRACE(std::string(tool.name) + " " + option);
            const ProgramRun run = runProgram(tool.program, {option});
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_EQ(run.err, "");
            if (option == std::string("--version"))
                EXPECT_EQ(run.out.rfind(std::string(tool.name) + " 1.", 0), 0u) << run.out;
            else
                EXPECT_GT(run.out.size(), 200u) << run.out;
        }
    }
}

TEST(SimRun, BadFramesFileNamesTheLine) {
    std::string frames = tempPath("bad.hex");
    {
        FILE* f = std::fopen(frames.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("# recorded\nf4 56 01 b5\nf4 5x\n", f);
        std::fclose(f);
    }
    Finished run = runSim({"--frames", frames});
    unlink(frames.c_str());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(":3:"), std::string::npos) << run.err;
}

} // namespace
