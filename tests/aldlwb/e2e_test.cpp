// SPDX-License-Identifier: MIT
// aldlwb against aldlsim's wideband, for each protocol: what the screen shows is what the log
// holds, line for line, and both are what the simulated controller sent (its transcript names
// the value behind each frame); a sensor error, garbled frames, a pulled cable and Ctrl+C.
#include "../support/output_lines.h"
#include "../support/run_program.h"
#include "../support/sim_harness.h"
#include "../support/temp_folder.h"
#include "wb_readings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct WidebandEndToEnd : testing::Test {
    TempFolder dir{"aldlwb_e2e"};
    std::string transcriptPath() const { return dir.path + "/sim.tr"; }
    std::string logBase() const { return dir.path + "/drive"; }

    Finished runLogged(const std::string& protocol, const std::vector<std::string>& simExtra,
                       const std::vector<std::string>& wbExtra) {
        std::vector<std::string> args{ALDLSIM_EXE, "--wideband",   protocol,        "--wb-warm-s",
                                      "0.4",       "--transcript", transcriptPath()};
        args.insert(args.end(), simExtra.begin(), simExtra.end());
        for (const char* arg : {"--", ALDLWB_EXE, "-p", "{wb}", "-t"})
            args.emplace_back(arg);
        args.push_back(protocol);
        args.insert(args.end(), {"-f", logBase()});
        args.insert(args.end(), wbExtra.begin(), wbExtra.end());
        return runSim(std::vector<std::string>(args.begin() + 1, args.end()), 60000);
    }

    // The screen's readings are the log's, one for one.
    std::vector<Logged> expectScreenIsLog(const std::string& out) {
        const std::vector<Logged> readings = loggedReadings(readFile(logBase() + ".wbl"));
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < readings.size(); ++i)
            expected.push_back(screenLine(static_cast<int>(i + 1), readings[i]));
        EXPECT_EQ(linesStarting(out, "Reading "), expected);
        return readings;
    }
};

TEST_F(WidebandEndToEnd, EachProtocolLogsWhatTheControllerSentAndShowsIt) {
    for (const char* protocol : PROTOCOLS) {
        SCOPED_TRACE(protocol);
        std::remove((logBase() + ".wbl").c_str());
        const Finished run = runLogged(protocol, {}, {"-n", "30"});
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_THAT(run.out, testing::HasSubstr("Info: Log: " + logBase() + ".wbl"));
        const std::vector<Logged> readings = expectScreenIsLog(run.out);
        ASSERT_EQ(readings.size(), 30u);
        const std::vector<Sent> frames = sentFrames(readFile(transcriptPath()));
        expectReadingsOfFrames(protocol, readings, frames, true);
        // The warm-up shows where the protocol has a state for it, then mixtures: cold-start
        // enrichment, rich of stoichiometric.
        EXPECT_EQ(readings.back().status, "ok");
        EXPECT_GT(readings.back().afr, 12.5);
        EXPECT_LT(readings.back().afr, 14.2);
        // The lag: what was sent is the exhaust 150 ms before, not now.
        for (const Sent& frame : frames) {
            if (frame.state == "ok") {
                EXPECT_NEAR(frame.sentAfr, frame.trueAfr, 0.1);
            }
        }
    }
}

TEST_F(WidebandEndToEnd, ASensorErrorIsLoggedWithItsCodeWhereTheProtocolHasOne) {
    for (const char* protocol : PROTOCOLS) {
        SCOPED_TRACE(protocol);
        std::remove((logBase() + ".wbl").c_str());
        const Finished run = runLogged(protocol, {"--wb-error-at", "1"}, {"-n", "20"});
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        const std::vector<Logged> readings = expectScreenIsLog(run.out);
        expectReadingsOfFrames(protocol, readings, sentFrames(readFile(transcriptPath())), true);
        const std::string word = std::string(protocol) == "innovate" ? "error-3" : "unknown";
        const bool hasState =
            std::string(protocol) == "innovate" || std::string(protocol) == "techedge";
        const auto errors = std::count_if(readings.begin(), readings.end(),
                                          [&](const Logged& r) { return r.status == word; });
        // AEM's gauge and PLX's module send nothing while in error: no reading at all.
        if (hasState) {
            EXPECT_GT(errors, 5);
        } else {
            EXPECT_EQ(errors, 0);
        }
    }
}

TEST_F(WidebandEndToEnd, GarbledFramesGiveNoReadingAndTheStreamIsFoundAgain) {
    for (const char* protocol : PROTOCOLS) {
        SCOPED_TRACE(protocol);
        std::remove((logBase() + ".wbl").c_str());
        const Finished run = runLogged(protocol, {"--wb-garble-every", "3"}, {"-n", "15"});
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        const std::vector<Logged> readings = expectScreenIsLog(run.out);
        EXPECT_EQ(readings.size(), 15u);
        expectReadingsOfFrames(protocol, readings, sentFrames(readFile(transcriptPath())), false);
    }
}

// The cable pulled in the middle of a frame: the run ends as a lost link, and every reading
// shown is in the log.
TEST_F(WidebandEndToEnd, APulledCableEndsTheRunWithEveryReadingShownLogged) {
    for (const char* protocol : PROTOCOLS) {
        SCOPED_TRACE(protocol);
        std::remove((logBase() + ".wbl").c_str());
        const Finished run = runLogged(protocol, {"--wb-pull-at", "1.5"}, {});
        EXPECT_EQ(run.status, 3) << run.out << run.err;
        EXPECT_THAT(run.out, testing::HasSubstr("Error 20001: "));
        const std::vector<Logged> readings = expectScreenIsLog(run.out);
        EXPECT_GE(readings.size(), 5u);
        expectReadingsOfFrames(protocol, readings, sentFrames(readFile(transcriptPath())), true);
    }
}

// Ctrl+C while readings come: the run ends by the signal, the log holding every reading shown.
TEST_F(WidebandEndToEnd, CtrlCEndsByTheSignalWithEveryReadingShownLogged) {
    for (const char* protocol : PROTOCOLS) {
        SCOPED_TRACE(protocol);
        std::remove((logBase() + ".wbl").c_str());
        SimProcess sim = startSim({"--wideband", protocol, "--wb-warm-s", "0.4"});
        ASSERT_FALSE(sim.path.empty());
        std::string wbPath;
        for (char c; read(sim.stdoutFd, &c, 1) == 1 && c != '\n';)
            wbPath += c;
        ASSERT_FALSE(wbPath.empty());
        const std::string outPath = dir.path + "/out.txt";
        const pid_t pid = fork();
        if (pid == 0) {
            std::signal(SIGINT, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            if (std::freopen(outPath.c_str(), "w", stdout) == nullptr) _exit(126);
            execl(ALDLWB_EXE, ALDLWB_EXE, "-p", wbPath.c_str(), "-t", protocol, "-f",
                  logBase().c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Readings come every 100 ms or so: a stop lands amid them, at an unknown point.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        kill(pid, SIGINT);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
        stopSim(sim);
        const std::vector<Logged> readings = expectScreenIsLog(readFile(outPath));
        EXPECT_GE(readings.size(), 5u);
    }
}

// Seconds of the day of a log line's time stamp.
double secondsOfDay(const std::string& line) {
    int h = 0, m = 0, sec = 0, ms = 0;
    EXPECT_EQ(std::sscanf(line.c_str(), "%d:%d:%d.%d,", &h, &m, &sec, &ms), 4) << line;
    return h * 3600 + m * 60 + sec + ms / 1000.0;
}

// kurto on the ALDL line and aldlwb on the wideband's, at once, as on a drive: both logs whole,
// side by side in time on the one clock.
TEST_F(WidebandEndToEnd, KurtoAndAldlwbLogAtOnce) {
    const std::string both = std::string(KURTO_EXE) + " -p {} -n 20 -w 50 -t 100,10,2000 -f " +
                             logBase() + " & " + ALDLWB_EXE + " -p {wb} -t innovate -n 30 -f " +
                             logBase() + "; wait";
    const Finished run =
        runSim({"--wideband", "innovate", "--wb-warm-s", "0", "--", "/bin/sh", "-c", both}, 60000);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::vector<std::string> alg = linesOf(readFile(logBase() + ".alg"), "\r\n");
    const std::vector<std::string> wbl = linesOf(readFile(logBase() + ".wbl"), "\r\n");
    ASSERT_EQ(alg.size(), 20u);
    ASSERT_EQ(wbl.size(), 30u);
    for (const std::string& line : wbl)
        EXPECT_THAT(line, testing::MatchesRegex(R"(..:..:..\....,[0-9.]+,[0-9.]+,ok)"));
    // Both began within a second of each other and ran for seconds side by side.
    EXPECT_NEAR(secondsOfDay(alg.front()), secondsOfDay(wbl.front()), 1.0);
    EXPECT_GT(secondsOfDay(alg.back()), secondsOfDay(wbl.front()));
    EXPECT_GT(secondsOfDay(wbl.back()), secondsOfDay(alg.front()));
}

// A command line that cannot be what the operator meant is refused before any port opens, with
// the reason on standard error.
TEST(WidebandCommandLine, RefusedLinesSayWhyAndOpenNothing) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"-p", "1"}, "No protocol: give -t (innovate, aem, plx or techedge), or --detect"},
        {{"-p", "1", "-t", "lc1"},
         "Unknown protocol \"lc1\" for option 't': one of innovate aem "
         "plx techedge; nothing is logged"},
        {{"-t", "aem", "-n", "2x"}, "Option 'n' takes a whole number from 0: \"2x\""},
        {{"-t", "aem", "-s", "0"}, "Option 's' takes a whole number from 1: \"0\""},
        {{"-t", "aem", "-p", "0"}, "Option 'p' takes a whole number from 1: \"0\""},
        {{"-t", "aem", "-f", ""}, "Option 'f' has an empty log name; nothing is logged"},
        {{"-t", "aem", "-p", "/dev/aldlwb-none", "-f", "logs/"},
         "Option 'f' gives the log no name: \"logs/\" has no base name; nothing is logged"},
        {{"-t", "aem", "-p", "/dev/aldlwb-none", "-f", ".wbl"}, "Option 'f' gives the log no name"},
        {{"-t", "aem", "-c", " ", "-p", "1"},
         "Option 'c' has empty line settings; nothing is logged"},
        {{"-t", "aem", "-x"}, "Option 'x' is unknown; -h shows the options; nothing is logged"},
        {{"-t", "aem", "-f"}, "Option 'f' needs an argument; nothing is logged"},
        {{"-t", "aem", "now"}, "Argument 'now' was not read: options come first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ProgramRun run = runProgram(ALDLWB_EXE, c.args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_THAT(run.err, testing::HasSubstr(c.says));
        EXPECT_EQ(run.out, "");
    }
}

// A port that is not there: kurto's error line and its hints, and no log.
TEST(WidebandCommandLine, AMissingPortIsSaidWithTheHints) {
    TempFolder dir{"aldlwb_port"};
    const ProgramRun run =
        runProgram(ALDLWB_EXE, {"-p", "/dev/ttyNOTHERE", "-t", "plx", "-f", dir.path + "/none"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_THAT(run.out, testing::HasSubstr("Error 20003: Can't create connection to com port."));
    EXPECT_THAT(run.out, testing::HasSubstr("Hint: /dev/ttyNOTHERE does not exist."));
    EXPECT_FALSE(std::filesystem::exists(dir.path + "/none.wbl"));
}

} // namespace
