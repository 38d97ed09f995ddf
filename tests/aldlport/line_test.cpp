// SPDX-License-Identifier: MIT
// aldlport test as built, over pseudo-terminals: against aldlsim (an interface that echoes at
// the line rate, in bursts, at another rate, or not at all) and against a far end whose own
// UART runs at 8192 and garbles what a tool at another rate sends.
#include "../support/run_program.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing::HasSubstr;

std::size_t linesWith(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size())
        ++count;
    return count;
}
using testing::Not;

TEST(AldlportTest, VerdictsAgainstTheSimulatorAndAGarblingFarEnd) {
    const struct {
        const char* what;
        const char* far; // ALDLSIM_EXE or GARBLING_END_EXE
        std::vector<std::string> farArgs;
        std::vector<std::string> testArgs;
        int status;
        std::vector<const char*> said;
    } cases[] = {
        {"an interface that echoes at 8192",
         ALDLSIM_EXE,
         {},
         {},
         0,
         {"Echo:       24 of 24 bytes back, every one intact\n", "Arrival:    byte by byte",
          "Rate:       the echo came at about 8", "Result:     the cable will work for kurto\n"}},
        {"an FTDI adapter's 16 ms latency timer",
         ALDLSIM_EXE,
         {"--burst-ms", "16"},
         {},
         0,
         {"every one intact", "Arrival:    in ", "bursts about ",
          "Rate:       not timed: the bursts hide the pace\n", "the cable will work"}},
        {"an interface without echo",
         ALDLSIM_EXE,
         {"--no-echo"},
         {},
         1,
         {"Echo:       none within 600 ms\n", "will not work for kurto: nothing came back"}},
        {"an adapter that makes 9600 where 8192 was asked",
         ALDLSIM_EXE,
         {"--baud", "9600"},
         {},
         1,
         {"every one intact", "the echo came at about 9", "the adapter does not make the rate"}},
        {"a far end at 8192, the tool at 8192",
         GARBLING_END_EXE,
         {},
         {},
         0,
         {"every one intact", "the cable will work"}},
        {"a far end at 8192, the tool at 9600",
         GARBLING_END_EXE,
         {},
         {"-c", "baud=9600"},
         1,
         {"changed (the first is byte", "bytes came back changed: the rate does not hold"}},
        {"a far end at 8192, the tool at 7200",
         GARBLING_END_EXE,
         {},
         {"-c", "7200,n,8,1"},
         1,
         {"bytes came back changed"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.farArgs;
        args.insert(args.end(), {"--", ALDLPORT_EXE, "test", "{}"});
        args.insert(args.end(), c.testArgs.begin(), c.testArgs.end());
        const ProgramRun run = runProgram(c.far, args);
        EXPECT_EQ(run.exitCode, c.status) << c.what << "\n" << run.out << run.err;
        for (const char* text : c.said)
            EXPECT_THAT(run.out, HasSubstr(text)) << c.what << "\n" << run.out;
        // The timer seen from outside is the spacing of the bursts, give or take a loaded
        // machine's delays (the simulator's own timer is late there too).
        if (c.farArgs.size() == 2 && c.farArgs[0] == "--burst-ms") {
            EXPECT_THAT(run.out, testing::ContainsRegex("a latency timer of about (1[2-9]|20) ms"))
                << run.out;
        }
        // No control unit answers the pattern: nothing comes but the echo.
        EXPECT_THAT(run.out, Not(HasSubstr("Besides:"))) << c.what;
    }
}

// A module that talks on its own (a body computer, every 100 ms): the test names its id and the
// silence request that keeps it quiet in kurto, whichever id it has.
TEST(AldlportTest, AModuleThatTalksIsNamedWithItsSilenceRequest) {
    for (const char* id : {"f1", "bd"}) {
        const ProgramRun run = runProgram(ALDLSIM_EXE, {"--chatter-ms", "100", "--chatter-id", id,
                                                        "--", ALDLPORT_EXE, "test", "{}"});
        EXPECT_THAT(run.out, HasSubstr(std::string("Talking:    module ") + id +
                                       " sent frames of its own; kurto keeps it quiet with -s \"" +
                                       id + " 56 08\"\n"))
            << run.out;
        EXPECT_EQ(linesWith(run.out, "Talking:"), 1u) << run.out;
    }
}

TEST(AldlportTest, APortThatDoesNotOpenAndAWrongCommandLine) {
    ProgramRun run = runProgram(ALDLPORT_EXE, {"test", "/dev/aldlport-no-such-port"});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_THAT(run.out, HasSubstr("Error 20003: Can't create connection to com port."));
    EXPECT_THAT(run.out, HasSubstr("Result:     the port could not be opened or set up\n"));
    for (const std::vector<std::string>& wrong : {std::vector<std::string>{"test"},
                                                  {"test", "/dev/null", "-c"},
                                                  {"test", "a", "b"},
                                                  {"test", "/dev/null", "-x"},
                                                  {"frobnicate"}}) {
        run = runProgram(ALDLPORT_EXE, wrong);
        EXPECT_EQ(run.exitCode, 2) << wrong.back();
        EXPECT_THAT(run.err, HasSubstr("aldlport")) << wrong.back();
    }
    run = runProgram(ALDLPORT_EXE, {"test", "--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_THAT(run.out, HasSubstr("a mode 1 request to id aa"));
}

} // namespace
