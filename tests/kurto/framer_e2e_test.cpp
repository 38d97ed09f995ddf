// SPDX-License-Identifier: MIT
// The framer's hard cases end to end: the built kurto run by aldlsim with the fault switches
// that play each of them, its log judged by the simulator's transcript (transcript_judge.h).
// The framer's table test has every case as bytes; these show the sampling loop gets them
// right on a line, in both read modes where the mode matters.
#include "../support/row_name.h"
#include "../support/temp_folder.h"
#include "transcript_judge.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Patient read timeouts, so that a loaded machine cannot split a reply.
const char* const PATIENT = "100,10,2000";
// Timeouts that give up on an echo 150 ms late (60 ms and 10 a byte), patient within a reply.
const char* const ECHO_GIVES_UP = "40,10,60";

struct E2eRow {
    const char* name;
    std::vector<std::string> sim;
    std::vector<std::string> kurto; // after -p <device>
    bool chatterInside = false;
    int lines = -1;                // the log lines expected, -1: not counted
    bool someCut = false;          // at least one line is a head marked cut
    const char* counted = nullptr; // a reply, in decimal, and how many lines hold it at least
    int countedLines = 0;
};

class FramerOnTheLine : public testing::TestWithParam<E2eRow> {};

void PrintTo(const E2eRow& row, std::ostream* out) {
    *out << row.name;
}

TEST_P(FramerOnTheLine, LogsEveryAnswerAndNothingElse) {
    const E2eRow& row = GetParam();
    TempFolder folder{"kurto_framer_e2e"};
    ASSERT_FALSE(folder.path.empty());
    SweepRun run{row.name, row.sim, row.kurto, row.chatterInside};
    for (std::string& option : run.simOptions)
        if (option == "FRAMES") option = folder.path + "/frames";
    {
        // A reply whose data holds a sound bare header of the unit's, f4 55 b7.
        std::ofstream frames(folder.path + "/frames");
        unsigned sum = 0xf4 + 0x92 + 0x01;
        frames << "f4 92 01";
        for (unsigned i = 0; i < 60; ++i) {
            const unsigned byte = i == 10 ? 0xf4 : i == 11 ? 0x55 : i == 12 ? 0xb7 : i;
            sum += byte;
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02x", byte);
            frames << hex;
        }
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02x", (0x100 - sum % 0x100) % 0x100);
        frames << hex << "\n";
    }
    run.kurtoOptions.insert(run.kurtoOptions.end(), {"-f", "sweep"});
    const int status = runInSim(run, folder.path);
    EXPECT_GE(status, 0) << "ran past its limit";
    Figures figures;
    const std::string log = readFile(folder.path + "/sweep.alg");
    const std::string transcript = readFile(folder.path + "/transcript");
    judge(run, transcript, log, figures);
    const std::string shown = readFile(folder.path + "/out");
    EXPECT_EQ(figures.wrong, 0) << figures.details << shown;
    EXPECT_EQ(figures.missing, 0) << figures.details << shown;
    // Every answer has its line; a request sent over chatter is not heard (the simulator models
    // the one wire), so a few samples may have none.
    EXPECT_EQ(figures.lines, figures.answers) << log << shown;
    EXPECT_GE(figures.answers, row.lines * 3 / 4) << shown;
    if (row.someCut) {
        EXPECT_GT(figures.cut, 0) << log;
    }
    if (row.counted != nullptr) {
        int found = 0;
        for (const std::string& line : linesOf(log, "\r\n"))
            found += !line.empty() && line.substr(line.find(',') + 1) == row.counted;
        EXPECT_GE(found, row.countedLines * 3 / 4) << log << shown;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FramerOnTheLine,
    testing::Values(
        // A reply cut short at half its bytes with chatter queued right behind it: the chatter
        // runs past the reply's announced length, and must not complete it.
        E2eRow{"CutRepliesAmongChatter",
               {"--chatter-ms", "80", "--truncate-every", "4"},
               {"-r", "f4 57 01 00", "-n", "24", "-w", "100"},
               false,
               24,
               true},
        E2eRow{"CutRepliesAmongChatterInBurstsExact",
               {"--chatter-ms", "80", "--truncate-every", "4", "--burst-ms", "16"},
               {"-r", "f4 57 01 00", "-n", "24", "-w", "100", "-x"},
               false,
               24,
               true},
        // Another module's frame inside the reply: the head is cut there, never logged with it.
        E2eRow{"ChatterInsideAReply",
               {"--chatter-ms", "300", "--chatter-inside-every", "2"},
               {"-r", "f4 57 01 00", "-n", "8", "-w", "0", "-t", PATIENT},
               true,
               8,
               true},
        E2eRow{"ChatterInsideAReplyExact",
               {"--chatter-inside-every", "2"},
               {"-r", "f4 57 01 00", "-n", "8", "-w", "0", "-t", PATIENT, "-x"},
               true,
               8,
               true},
        // A tail with a false header of the unit's id and mode ahead of each second reply: every
        // reply is logged whole.
        E2eRow{"TailWithAFalseHeader",
               {"--tail-every", "2"},
               {"-r", "f4 57 01 00", "-n", "8", "-w", "0", "-t", PATIENT},
               false,
               8},
        E2eRow{"TailWithAFalseHeaderExact",
               {"--tail-every", "2"},
               {"-r", "f4 57 01 00", "-n", "8", "-w", "0", "-t", PATIENT, "-x"},
               false,
               8},
        // Every reply's checksum wrong, its data holding a sound bare header: logged whole.
        E2eRow{"WrongChecksumHoldingABareHeader",
               {"--frames", "FRAMES", "--bad-checksum-every", "1"},
               {"-r", "f4 57 01 00", "-n", "4", "-w", "0", "-t", PATIENT},
               false,
               4},
        E2eRow{"WrongChecksumHoldingABareHeaderExact",
               {"--frames", "FRAMES", "--bad-checksum-every", "1"},
               {"-r", "f4 57 01 00", "-n", "4", "-w", "0", "-t", PATIENT, "-x"},
               false,
               4},
        // The echo of each second request 150 ms late, 00 00 behind it, then the reply: the
        // copy of the data request is the echo, the reply is logged.
        E2eRow{"LateEchoThenStrayThenTheReply",
               {"--late-echo-every", "2"},
               {"-r", "f4 57 01 00", "-n", "8", "-t", ECHO_GIVES_UP},
               false,
               8},
        E2eRow{"LateEchoThenStrayThenTheReplyExact",
               {"--late-echo-every", "2"},
               {"-r", "f4 57 01 00", "-n", "8", "-t", ECHO_GIVES_UP, "-x"},
               false,
               8},
        // -e on an interface that echoes, a unit that does not answer every third request: the
        // echo alone is no reply, so those samples log nothing.
        E2eRow{"NoEchoExpectedAndNoAnswer",
               {"--drop-every", "3"},
               {"-e", "-r", "f4 57 01 00", "-n", "9", "-t", PATIENT},
               false,
               6},
        // The unit's repeat of mode 8, a sample's second request, with chatter behind it: the
        // reply.
        E2eRow{"RepeatAmongChatter",
               {"--chatter-ms", "300"},
               {"-r", "f4 57 01 00; f4 56 08", "-n", "20", "-w", "0", "-t", PATIENT},
               false,
               40,
               false,
               "244,86,8,174",
               20},
        E2eRow{"RepeatAmongChatterExact",
               {"--chatter-ms", "300"},
               {"-r", "f4 57 01 00; f4 56 08", "-n", "20", "-w", "0", "-t", PATIENT, "-x"},
               false,
               40,
               false,
               "244,86,8,174",
               20}),
    rowName<E2eRow>);

} // namespace
