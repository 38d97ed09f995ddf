// SPDX-License-Identifier: MIT
// The end-to-end scenarios both builds must pass alike, one row each. A scenario that can only
// happen on Linux (a POSIX signal other than Ctrl+C, /dev/full, a FIFO as the log, the tty's
// exclusive hold) stays in e2e_test.cpp.
#include "scenario.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace scenario {

using Clock = std::chrono::steady_clock;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;

const std::string FIXTURE_HEX =
    "f4,95,01,1f,c7,00,00,96,00,00,00,00,00,96,04,14,00,40,73,1a,fc,63,02,00,00,02,81,d6,00,fc,"
    "20,00,02,00,54,00,00,00,00,00,00,00,00,4c,00,00,00,00,00,00,00,80,ff,00,01,00,12,7e,00,1a,"
    "f4,00,00,00,00,00,e9";

// The reply's first byte may come 2.8 s after the request and the frame may stall 100 ms on a
// loaded machine; runs keep the defaults only where they are the subject.
const char* const PATIENT = "100,10,2000";

std::string infoLines(const std::string& request, int samples, int waitMs,
                      const std::string& timeouts, const std::string& log) {
    return "Info: <port>: baud=8192 parity=N data=8 stop=1\nInfo: Request: " + request +
           "\nInfo: Timeout: " + timeouts + " ms\nInfo: Wait: " + std::to_string(waitMs) +
           " ms\nInfo: Samples: " + std::to_string(samples) + "\nInfo: Use -h to show options.\n" +
           (log.empty() ? "" : "Info: Log: " + log + "\n") + "\n";
}

namespace {

// Every reply shown is in the log, in order.
void expectEveryShownReplyLogged(const Outcome& run) {
    const auto replies = linesStarting(run.out, "Reply");
    const auto logged = linesOf(run.log, "\r\n");
    ASSERT_EQ(logged.size(), replies.size()) << run.out;
    for (std::size_t i = 0; i < replies.size(); ++i)
        EXPECT_THAT(logged[i], EndsWith(loggedTail(replies[i].substr(14))));
}

// A frame file for exact mode: a 67-byte reply, a bare header (length byte 0x55), and a length
// byte below 0x55, which would announce 255 more bytes than the 241-byte buffer has room for.
std::string exactModeFrames() {
    std::string overrun = "F4 54";
    for (int i = 0; i < 248; ++i)
        overrun += " 01";
    return "F4 95 01 1F C7 00 00 96 00 00 00 00 00 96 04 14 00 40 73 1A FC 63 02 00 00 02 81 D6 00 "
           "FC 20 00 02 00 54 00 00 00 00 00 00 00 00 4C 00 00 00 00 00 00 00 80 FF 00 01 00 12 7E "
           "00 1A F4 00 00 00 00 00 E9\n"
           "F4 55 B7\n"
           "F4 55 B7\n" // the dropped request's turn
           + overrun + "\n";
}

std::vector<Scenario> table() {
    std::vector<Scenario> rows;

    rows.push_back({"DefaultRunShowsEachRequestEchoAndReply",
                    {},
                    {"-t", PATIENT, "-n", "3", "-w", "50"},
                    [](const Outcome& run) {
                        EXPECT_EQ(run.exitCode, 0);
                        EXPECT_EQ(run.out, infoLines("f4,56,01,b5", 3, 50, PATIENT) +
                                               sample(0, FIXTURE_HEX) + sample(1, FIXTURE_HEX) +
                                               sample(2, FIXTURE_HEX) +
                                               summary(3, 3, false, 0, 0, 0, "the last sample"));
                    }});

    // A port named by its device rather than its number: the path on Linux, \\.\COM5 on Windows.
    Scenario path{
        "PortNamedByItsDevice", {}, {"-t", PATIENT, "-n", "1", "-w", "20"}, [](const Outcome& run) {
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_EQ(run.out, infoLines("f4,56,01,b5", 1, 20, PATIENT) + sample(0, FIXTURE_HEX) +
                                   summary(1, 1, false, 0, 0, 0, "the last sample"));
        }};
    path.windowsPort = "\\\\.\\COM5";
    rows.push_back(path);

    // A bare name: COM5 on Windows (the device's path on Linux, where a bare name is one under
    // /dev and the simulator's is not).
    Scenario bareName{"PortNamedByItsBareName",
                      {},
                      {"-t", PATIENT, "-n", "1", "-w", "20"},
                      [](const Outcome& run) {
                          EXPECT_EQ(run.exitCode, 0);
                          EXPECT_EQ(run.out, infoLines("f4,56,01,b5", 1, 20, PATIENT) +
                                                 sample(0, FIXTURE_HEX) +
                                                 summary(1, 1, false, 0, 0, 0, "the last sample"));
                      }};
    bareName.windowsPort = "COM5";
    rows.push_back(bareName);

    Scenario exact{"ExactModeReadsByTheLengthByte",
                   {"--frames", "frames.hex", "--drop-every", "3"},
                   {"-t", PATIENT, "-x", "-n", "4", "-w", "20"},
                   [](const Outcome& run) {
                       EXPECT_EQ(run.exitCode, 0);
                       const auto replies = linesStarting(run.out, "Reply");
                       ASSERT_EQ(replies.size(), 2u);
                       EXPECT_EQ(replies[0], "Reply      0: " + FIXTURE_HEX);
                       EXPECT_EQ(replies[1], "Reply      1: f4,55,b7");
                       // No answer to the third request: no header, no error, no Reply line.
                       EXPECT_THAT(run.out, HasSubstr("Echo       2: f4,56,01,b5\nHeader not "
                                                      "received. \nRequest    3"));
                       // A length byte below 0x55 begins no frame: what came is stray, read
                       // until the buffer's end (241 bytes), and no reply came.
                       std::string cut = "f4,54";
                       for (int i = 0; i < 239; ++i)
                           cut += ",01";
                       EXPECT_THAT(run.out, HasSubstr("Echo       3: f4,56,01,b5\nStray      3: " +
                                                      cut + "\nHeader not received. \n"));
                   }};
    exact.framesFile = exactModeFrames();
    rows.push_back(exact);

    rows.push_back({"BadChecksumIsShownAndLogged",
                    {"--bad-checksum-every", "2"},
                    {"-t", PATIENT, "-n", "2", "-w", "50", "-f", "run"},
                    [](const Outcome& run) {
                        const auto lines = linesOf(run.out);
                        const auto bad = std::find(lines.begin(), lines.end(), "Bad Checksum");
                        ASSERT_NE(bad, lines.end());
                        ASSERT_NE(bad + 1, lines.end());
                        EXPECT_EQ(bad[1].rfind("Reply      1: f4,95,01", 0), 0u);
                        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Bad Checksum"), 1);
                        expectEveryShownReplyLogged(run);
                    },
                    "run.alg"});

    rows.push_back({"NothingArrivingShowsNoReply",
                    {"--drop-every", "1"},
                    {"-n", "2", "-w", "20", "-f", "quiet"},
                    [](const Outcome& run) {
                        EXPECT_EQ(run.exitCode, 0);
                        EXPECT_EQ(run.out,
                                  infoLines("f4,56,01,b5", 2, 20, "20,10,50", "quiet.alg") +
                                      sample(0, "") + sample(1, "") +
                                      summary(2, 0, true, 0, 2, 0, "the last sample"));
                        EXPECT_TRUE(run.logExists);
                        EXPECT_EQ(run.log, "");
                    },
                    "quiet.alg"});

    rows.push_back({"ZeroSamplesOpensAndClosesButSendsNothing",
                    {},
                    {"-n", "0", "-f", "none.txt"},
                    [](const Outcome& run) {
                        EXPECT_EQ(run.exitCode, 0);
                        EXPECT_EQ(run.out,
                                  infoLines("f4,56,01,b5", 0, 200, "20,10,50", "none.alg") +
                                      summary(0, 0, true, 0, 0, 0, "-n 0 (no samples asked)"));
                        EXPECT_TRUE(run.logExists);
                        EXPECT_EQ(run.log, "");
                        EXPECT_EQ(run.received, "");
                    },
                    "none.alg"});

    rows.push_back({"RefusedRequestSendsNothing", {}, {"-r", "f4 zz 01"}, [](const Outcome& run) {
                        EXPECT_EQ(run.exitCode, 1);
                        EXPECT_EQ(run.out, "Info: <port>: baud=8192 parity=N data=8 stop=1\n"
                                           "Error: request byte \"zz\" has no hexadecimal digit; "
                                           "nothing is sent.\n");
                        EXPECT_EQ(run.received, "");
                    }});

    rows.push_back(
        {"OneCharacterRequestByteIsRefused", {}, {"-r", "f4 56 1"}, [](const Outcome& run) {
             EXPECT_EQ(run.exitCode, 1);
             EXPECT_EQ(run.out, "Info: <port>: baud=8192 parity=N data=8 stop=1\n"
                                "Error: request byte \"1\" is one character: write 01 "
                                "for the byte 1, or 0x31 for the character's code; "
                                "nothing is sent.\n");
             EXPECT_EQ(run.received, "");
         }});

    // The checksum typed too: said once, and sent as written.
    rows.push_back({"LengthByteAtOddsWithTheRequestIsPointedOut",
                    {},
                    {"-t", PATIENT, "-r", "f4 56 01 b5", "-n", "2", "-w", "50"},
                    [](const Outcome& run) {
                        EXPECT_EQ(run.exitCode, 0);
                        const std::string note =
                            "Info: Length byte 56 announces 1 byte after the header, the request "
                            "has 2 with the checksum kurto adds itself; it goes out as written.\n";
                        EXPECT_THAT(run.out,
                                    HasSubstr("Info: Request: f4,56,01,b5,00\n" + note + "Info: "));
                        EXPECT_EQ(run.received, "f4 56 01 b5 00 f4 56 01 b5 00");
                    }});

    // The option scan's refusals come before the port opens: no Info line, nothing on the line.
    const auto refusedByTheScan = [](std::string err) {
        return [err](const Outcome& run) {
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, err);
            EXPECT_EQ(run.received, "");
        };
    };
    rows.push_back({"UnknownOptionIsRefused",
                    {},
                    {"-n", "2", "-v"},
                    refusedByTheScan("Unknown option 'v'\nOption 'v' is unknown; -h shows the "
                                     "options; nothing is sent\n")});
    rows.push_back({"UpperCaseOptionWithAnArgumentIsRefused",
                    {},
                    {"-R", "f4 57 01"},
                    refusedByTheScan("Unknown option 'R'\nOption 'R' is unknown: the option is -r, "
                                     "in lower case; nothing is sent\n")});
    rows.push_back({"TimeoutsWithEmptyFieldsAreRefused",
                    {},
                    {"-t", ",,2000"},
                    refusedByTheScan("Can't read \"\" as t1 of option 't' (one to three whole "
                                     "numbers, as in 20,10,50); nothing is sent\n")});

    // A pseudo-terminal keeps 8 data bits and no parity whatever it is told, and says it took
    // them: the read-back finds it out, and nothing is sent.
    rows.push_back({"SettingsTheDriverDidNotTakeFailTheRun",
                    {},
                    {"-c", "baud=8192 parity=E data=7 stop=1"},
                    [](const Outcome& run) {
                        EXPECT_EQ(run.exitCode, 2);
                        EXPECT_THAT(run.out,
                                    EndsWith("\n\nError 20006: Can't write com port "
                                             "settings.\nWindows error: The driver kept 8 "
                                             "data bits where 7 were asked; kept no parity "
                                             "where even parity was asked.\n"));
                        EXPECT_EQ(run.received, "");
                    }});

    // The system's own words for a failure end the output as any line does, with no blank line.
    rows.push_back({"UnreadableSettingsTextFailsTheRun",
                    {},
                    {"-c", "baud=8192 parity=Q"},
                    [](const Outcome& run) {
                        EXPECT_EQ(run.exitCode, 2);
                        EXPECT_THAT(run.out, EndsWith("\n\nError 20007: Can't build Device Control "
                                                      "Block.\nWindows error: <system text>\n"));
                        EXPECT_EQ(run.received, "");
                    }});

    rows.push_back({"LogNameTooLongForItsFieldIsRefusedNotCut",
                    {},
                    {"-f", std::string(258, 'n')}, // fits the field, but not with ".alg" added
                    [](const Outcome& run) {
                        EXPECT_EQ(run.exitCode, 1);
                        EXPECT_THAT(run.out,
                                    EndsWith("Can't open log file " + std::string(258, 'n') +
                                             ": the name with \".alg\" is longer than "
                                             "260 characters\n"));
                        EXPECT_EQ(run.received, "");
                    }});

    rows.push_back({"NegativeWaitMeansNoPause",
                    {},
                    {"-t", PATIENT, "-n", "2", "-w", "-1"},
                    [](const Outcome& run) {
                        EXPECT_EQ(run.exitCode, 0);
                        EXPECT_EQ(linesStarting(run.out, "Reply").size(), 2u);
                    }});

    rows.push_back({"NegativeTimeoutsAreRefusedBeforeThePortOpens",
                    {},
                    {"-t", "20,-1,50"},
                    [](const Outcome& run) {
                        EXPECT_EQ(run.exitCode, 1);
                        EXPECT_EQ(run.out, "Info: <port>: baud=8192 parity=N data=8 stop=1\n"
                                           "Info: Request: f4,56,01,b5\n"
                                           "Error: read timeouts 20,-1,50 ms: none may be "
                                           "negative; nothing is sent.\n");
                        EXPECT_EQ(run.received, "");
                    }});

    // With -e on an interface that does echo, the echo comes ahead of each reply: it is shown as
    // stray, the reply behind it is the Reply line, and the interface's echo is named once.
    Scenario echoTaken{"AnEchoTakenForNoneIsPointedOut",
                       {},
                       {"-t", PATIENT, "-e", "-x", "-n", "3", "-w", "50"},
                       [](const Outcome& run) {
                           EXPECT_EQ(run.exitCode, 0);
                           const std::string hint =
                               "Info: The reply begins with the request just sent: unless the unit "
                               "repeats this request, the interface echoes it, so leave out -e.";
                           const auto lines = linesOf(run.out);
                           EXPECT_EQ(std::count(lines.begin(), lines.end(), hint), 1);
                           EXPECT_THAT(run.out, HasSubstr("Stray      0: f4,56,01,b5\n" + hint +
                                                          "\nReply      0: " + FIXTURE_HEX + "\n"));
                       }};
    echoTaken.sameOnBoth = false;
    rows.push_back(echoTaken);

    // The other way round: an interface that does not echo, and no -e. The reply is taken for
    // the echo, and once a run kurto says what to give.
    Scenario echoMissing{"AMissingEchoIsPointedOut",
                         {"--no-echo"},
                         {"-t", PATIENT, "-n", "2", "-w", "50"},
                         [](const Outcome& run) {
                             EXPECT_EQ(run.exitCode, 0);
                             const std::string hint = "Info: The request's echo was not in what "
                                                      "came: if the interface does not echo, "
                                                      "give -e.";
                             const auto lines = linesOf(run.out);
                             EXPECT_EQ(std::count(lines.begin(), lines.end(), hint), 1);
                             EXPECT_THAT(run.out,
                                         HasSubstr("Echo       0: " + FIXTURE_HEX + "\n" + hint));
                             EXPECT_TRUE(linesStarting(run.out, "Reply").empty());
                         }};
    rows.push_back(echoMissing);

    // The adapter goes after two replies: the third request is written, its echo read finds the
    // line gone and says so, and the next send ends the samples with the status of a lost link.
    Scenario unplugged{"UnpluggedAdapterEndsTheRunAsALostLink",
                       {"--hangup-after", "2"},
                       {"-t", PATIENT, "-n", "10", "-w", "50", "-f", "unplug"},
                       [](const Outcome& run) {
                           EXPECT_EQ(run.exitCode, 3);
                           const auto replies = linesStarting(run.out, "Reply");
                           ASSERT_GE(replies.size(), 3u);
                           EXPECT_EQ(replies[0], "Reply      0: " + FIXTURE_HEX);
                           EXPECT_EQ(replies[1], "Reply      1: " + FIXTURE_HEX);
                           EXPECT_THAT(run.out, HasSubstr("Echo       2: Can't read from COM "
                                                          "port.\nWindows error: "));
                           EXPECT_THAT(run.out,
                                       HasSubstr("Reply      2: Can't read from COM port."));
                           const auto requests = linesStarting(run.out, "Request");
                           ASSERT_FALSE(requests.empty());
                           EXPECT_THAT(requests.back(), HasSubstr("Can't write to COM port."));
                           EXPECT_EQ(linesOf(run.log, "\r\n").size(), 2u);
                       },
                       "unplug.alg"};
    rows.push_back(unplugged);

    Scenario ctrlC{"CtrlCKeepsEveryShownReply",
                   {},
                   {"-t", PATIENT, "-n", "100000", "-w", "20", "-f", "stop"},
                   [](const Outcome& run) {
                       EXPECT_TRUE(run.interrupted) << run.exitCode;
                       EXPECT_GE(linesStarting(run.out, "Reply").size(), 3u);
                       expectEveryShownReplyLogged(run);
                   },
                   "stop.alg"};
    ctrlC.during = [](Steering& steer, const std::string& out) {
        if (linesStarting(out, "Reply").size() < 3) return false;
        steer.interrupt();
        return true;
    };
    ctrlC.sameOnBoth = false;
    rows.push_back(ctrlC);

    Scenario pause{"CtrlCCutsALongPauseShort",
                   {},
                   {"-t", PATIENT, "-n", "5", "-w", "600000", "-f", "paused"},
                   [](const Outcome& run) {
                       EXPECT_TRUE(run.interrupted) << run.exitCode;
                       // Right after the echo the reply is not in yet: what came of it, if
                       // anything, is no reply.
                       EXPECT_THAT(run.out, HasSubstr("\nEcho       0: f4,56,01,b5\n"));
                       EXPECT_THAT(linesStarting(run.out, "Reply"), testing::IsEmpty());
                       EXPECT_THAT(linesOf(run.out).back(), EndsWith("; ended by Ctrl+C."));
                       EXPECT_TRUE(run.logExists);
                       EXPECT_EQ(run.log, "");
                   },
                   "paused.alg"};
    pause.during = [](Steering& steer, const std::string& out) {
        if (linesStarting(out, "Echo").empty()) return false;
        steer.interrupt();
        return true;
    };
    rows.push_back(pause);

    // A stop a second into the pause, long after the whole reply came: the reply is shown and
    // logged as any other, and only then does the run end.
    Scenario pauseAfterReply{
        "CtrlCInThePauseKeepsTheReplyThatCame",
        {},
        {"-t", PATIENT, "-n", "5", "-w", "600000", "-f", "paused"},
        [](const Outcome& run) {
            EXPECT_TRUE(run.interrupted) << run.exitCode;
            EXPECT_THAT(run.out,
                        EndsWith(sample(0, FIXTURE_HEX) + summary(1, 1, true, 0, 0, 0, "Ctrl+C")));
            EXPECT_EQ(linesOf(run.log, "\r\n").size(), 1u);
            expectEveryShownReplyLogged(run);
        },
        "paused.alg"};
    // Copied per run, so each run's clock starts at its own echo.
    pauseAfterReply.during = [echoedAt = Clock::time_point{}](Steering& steer,
                                                              const std::string& out) mutable {
        if (linesStarting(out, "Echo").empty()) return false;
        if (echoedAt == Clock::time_point{}) echoedAt = Clock::now();
        if (Clock::now() - echoedAt < std::chrono::seconds(1)) return false;
        steer.interrupt();
        return true;
    };
    rows.push_back(pauseAfterReply);

    // Ctrl+C typed on the terminal kurto runs in.
    Scenario typed{"CtrlCOnTheTerminalGivesItBackAsItWas",
                   {},
                   {"-t", PATIENT, "-n", "100000", "-w", "20", "-f", "typed"},
                   [](const Outcome& run) {
                       EXPECT_TRUE(run.interrupted) << run.exitCode;
                       EXPECT_TRUE(run.keyModeRestored);
                       expectEveryShownReplyLogged(run);
                   },
                   "typed.alg",
                   true};
    typed.during = [](Steering& steer, const std::string& out) {
        if (linesStarting(out, "Reply").size() < 2) return false;
        steer.type("\003");
        return true;
    };
    typed.sameOnBoth = false;
    rows.push_back(typed);

    Scenario listen{"ListenModeShowsChatterAndTakesKeysFromTheTerminal",
                    {"--chatter-ms", "100"},
                    {"-l", "-n", "100000", "-w", "50"},
                    [](const Outcome& run) {
                        EXPECT_EQ(run.exitCode, 0);
                        EXPECT_TRUE(run.keyModeRestored);
                        // The cursor key's remaining codes went with it: none left for the shell.
                        EXPECT_FALSE(run.keysLeftOver);
                        EXPECT_FALSE(run.echoed);
                        const auto requests = linesStarting(run.out, "Request");
                        ASSERT_EQ(requests.size(), 1u);
                        EXPECT_THAT(requests[0], EndsWith(": f4,56,01,b5"));
                        // Nothing was sent before R, and the keys never reached the link.
                        const std::size_t firstRequest = run.out.find("\nRequest ");
                        EXPECT_GE(linesStarting(run.out.substr(0, firstRequest), "Reply").size(),
                                  2u);
                        EXPECT_EQ(run.received, "f4 56 01 b5");
                    },
                    nullptr,
                    true};
    listen.during = [step = 0](Steering& steer, const std::string& out) mutable {
        if (step == 0 && linesStarting(out, "Reply").size() >= 2) {
            steer.type("r");
            step = 1;
        } else if (step == 1 && !linesStarting(out, "Echo").empty()) {
            steer.type("\033[A"); // cursor up
            step = 2;
        }
        return step == 2;
    };
    listen.sameOnBoth = false;
    rows.push_back(listen);

    // A bus a body computer keeps busy: quieted before the first sample, sampled, and resumed
    // at the end; nothing but the replies logged.
    Scenario quieted{
        "ChatteringBusIsQuietedSampledAndResumed",
        {"--chatter-ms", "100"},
        {"-t", PATIENT, "-s", "f1 56 08", "-i", "30,300", "-n", "3", "-w", "20", "-f", "bus"},
        [](const Outcome& run) {
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_THAT(run.out, HasSubstr("Info: Request: f4,56,01,b5\n"
                                           "Info: Silence: f1,56,08,b1, quiet 30 ms, "
                                           "check 300 ms, 5 tries, again every 2000 "
                                           "ms\nInfo: Resume: f1,56,09,b0\n"));
            EXPECT_THAT(run.out, HasSubstr("Quiet      0: f1,56,08,b1\n" + sample(0, FIXTURE_HEX) +
                                           sample(1, FIXTURE_HEX) + sample(2, FIXTURE_HEX) +
                                           "Resume     2: f1,56,09,b0\n"));
            expectEveryShownReplyLogged(run);
            EXPECT_EQ(linesOf(run.log, "\r\n").size(), 3u);
            EXPECT_THAT(run.received, EndsWith("f1 56 09 b0"));
        },
        "bus.alg"};
    quieted.sameOnBoth = false; // what the wait for a quiet line took off it depends on timing
    rows.push_back(quieted);

    Scenario neverQuiet{"BusThatNeverGoesQuietEndsWithItsOwnStatus",
                        {"--chatter-ms", "50", "--ignore-silence", "1000"},
                        {"-s", "f1 56 08", "-i", "30,200", "-k", "2", "-n", "3", "-f", "never"},
                        [](const Outcome& run) {
                            EXPECT_EQ(run.exitCode, 4);
                            // The resume waits for a pause in the chatter; what it hears
                            // meanwhile is shown as stray, and nothing else comes between.
                            const auto lines = linesOf(run.out);
                            const auto error = std::find(
                                lines.begin(), lines.end(),
                                "Error: the bus did not go quiet after 2 silence requests: f1 "
                                "kept talking; nothing is sent to the unit.");
                            ASSERT_NE(error, lines.end()) << run.out;
                            auto after = error + 1;
                            while (after != lines.end() && after->rfind("Stray      0: ", 0) == 0)
                                ++after;
                            ASSERT_NE(after, lines.end()) << run.out;
                            EXPECT_EQ(after->rfind("Resume     0: ", 0), 0u) << run.out;
                            EXPECT_TRUE(run.logExists);
                            EXPECT_EQ(run.log, "");
                            EXPECT_THAT(run.received, Not(HasSubstr("f4")));
                            EXPECT_THAT(run.received, EndsWith("f1 56 09 b0"));
                        },
                        "never.alg"};
    neverQuiet.sameOnBoth = false;
    rows.push_back(neverQuiet);

    // Two requests a sample, in turn; the lines name the request's place, the log holds both.
    rows.push_back(
        {"TwoRequestsASampleInTurn",
         {},
         {"-t", PATIENT, "-r", "f4 56 01; f4 57 01 00", "-n", "2", "-w", "20", "-f", "two"},
         [](const Outcome& run) {
             EXPECT_EQ(run.exitCode, 0);
             std::string expected =
                 infoLines("f4,56,01,b5; f4,57,01,00,b4", 2, 20, PATIENT, "two.alg");
             for (const char* n : {"   0", "   1"}) {
                 const std::string one = std::string(n) + ".1: ";
                 const std::string two = std::string(n) + ".2: ";
                 expected += "Request " + one + "f4,56,01,b5\nEcho    " + one +
                             "f4,56,01,b5\nReply   " + one + FIXTURE_HEX + "\nRequest " + two +
                             "f4,57,01,00,b4\nEcho    " + two + "f4,57,01,00,b4\nReply   " + two +
                             FIXTURE_HEX + "\n";
             }
             // With several requests a sample, those with no reply are counted per request.
             expected += "Summary: 2 samples, 4 replies logged, 0 bad checksums, 0 requests with "
                         "no reply, 0 stray frames; ended by the last sample.\n";
             EXPECT_EQ(run.out, expected);
             EXPECT_EQ(linesOf(run.log, "\r\n").size(), 4u);
             EXPECT_EQ(run.received, "f4 56 01 b5 f4 57 01 00 b4 f4 56 01 b5 f4 57 01 "
                                     "00 b4");
         },
         "two.alg"});

    Scenario resumeAfterCtrlC{"CtrlCOnAQuietedBusStillSendsTheResume",
                              {"--chatter-ms", "100"},
                              {"-t", PATIENT, "-s", "f1 56 08", "-i", "30,300", "-n", "100000",
                               "-w", "20", "-f", "stopped"},
                              [](const Outcome& run) {
                                  EXPECT_TRUE(run.interrupted) << run.exitCode;
                                  EXPECT_EQ(linesStarting(run.out, "Resume").size(), 1u);
                                  EXPECT_THAT(run.received, EndsWith("f1 56 09 b0"));
                                  expectEveryShownReplyLogged(run);
                              },
                              "stopped.alg"};
    resumeAfterCtrlC.during = [](Steering& steer, const std::string& out) {
        if (linesStarting(out, "Reply").size() < 3) return false;
        steer.interrupt();
        return true;
    };
    resumeAfterCtrlC.sameOnBoth = false;
    rows.push_back(resumeAfterCtrlC);

    return rows;
}

} // namespace

const std::vector<Scenario>& scenarios() {
    static const std::vector<Scenario> rows = table();
    return rows;
}

} // namespace scenario
