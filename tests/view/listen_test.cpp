// SPDX-License-Identifier: MIT
// Listen logs end to end: a listen log of the simulator's chatter and replies (the bytes the
// line carried to the tool, as its transcript has them, cut into reads as a listen window
// takes them) decodes to the engine model's values, and kurto's own -l log of a body
// computer's chatter is identified by the ids heard.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/output_lines.h"
#include "../support/run_program.h"
#include "../support/sim_harness.h"
#include "../support/temp_folder.h"
#include "engine_model.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing::HasSubstr;
using testing::SizeIs;

constexpr int kReplies = 6;
constexpr long long kReadUs = 30000; // a listen window

std::string stamp(long long usSinceStart) {
    const long long ms = (12LL * 3600 * 1000 + usSinceStart / 1000) % (24LL * 3600 * 1000);
    char text[64];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", ms / 3600000, ms / 60000 % 60,
                  ms / 1000 % 60, ms % 1000);
    return text;
}

// The transcript's bytes to the tool as a listen log from 12:00:00.000: a line a window of
// kReadUs, stamped with its last byte's time; and the model's seconds of each data reply.
void listenLogOf(const std::string& transcript, std::string& log, std::vector<double>& data) {
    long long start = 0;
    long long windowFrom = -1;
    long long last = 0;
    std::string line;
    const auto close = [&]() {
        if (!line.empty()) log += stamp(last - start) + line + "\r\n";
        line.clear();
    };
    for (const std::string& record : linesOf(transcript)) {
        std::istringstream in(record);
        long long us = 0;
        std::string event;
        in >> us >> event;
        if (event == "start") start = us;
        if (event == "data") data.push_back(static_cast<double>(us - start) / 1e6);
        if (event != "tx") continue;
        if (windowFrom < 0 || us - windowFrom >= kReadUs) {
            close();
            windowFrom = us;
        }
        for (std::string hex; in >> hex;)
            line += "," + std::to_string(std::strtol(hex.c_str(), nullptr, 16));
        last = us;
    }
    close();
}

TEST(ListenLog, TheChatterAndRepliesOfTheSimulatorDecode) {
    TempFolder dir("aldlview_listen");
    ASSERT_FALSE(dir.path.empty());
    const std::string transcript = dir.path + "/transcript.txt";
    runSim({"--chatter-ms", "200", "--transcript", transcript, "--", KURTO_EXE, "-p", "{}", "-n",
            std::to_string(kReplies), "-t", "100,10,2000", "-f", dir.path + "/drive"});
    std::string text;
    std::vector<double> data;
    listenLogOf(readFile(transcript), text, data);
    // A request the chatter met goes unanswered now and then: each reply that came counts.
    ASSERT_GE(data.size(), 3u);
    const int replies = static_cast<int>(data.size());
    const std::string log = dir.path + "/listen.alg";
    {
        std::FILE* f = std::fopen(log.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }

    const ProgramRun csv = runProgram(ALDLVIEW_EXE, {"csv", "a274", log});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    EXPECT_THAT(csv.err, HasSubstr(": a listen log (kurto -l) from line 1: what "));
    EXPECT_THAT(csv.err, HasSubstr(" frames left out: not replies of "));
    const std::vector<std::string> rows = linesOf(csv.out, "\r\n");
    ASSERT_THAT(rows, SizeIs(2 + replies));
    const std::vector<std::string> names = cellsOf(rows[0]);
    ASSERT_EQ(names[3], "RPM");
    ASSERT_EQ(names[6], "Coolant");
    for (int i = 0; i < replies; ++i) {
        const std::vector<std::string> cells = cellsOf(rows[static_cast<std::size_t>(2 + i)]);
        const EngineState e = engineStateAt(data[static_cast<std::size_t>(i)]);
        EXPECT_NEAR(std::atof(cells[3].c_str()), e.rpm, 25) << "reply " << i + 1;
        EXPECT_NEAR(std::atof(cells[6].c_str()), e.coolantC, 0.8) << "reply " << i + 1;
        EXPECT_EQ(cells.back(), "ok");
        // Its read's time: the reply has gone out within a window or two of its data.
        EXPECT_NEAR(std::atof(cells[0].c_str()), data[static_cast<std::size_t>(i)] - data[0], 0.2);
    }

    const ProgramRun identify = runProgram(ALDLVIEW_EXE, {"identify", log});
    ASSERT_EQ(identify.exitCode, 0) << identify.err;
    EXPECT_THAT(identify.out, HasSubstr("\nA listen log (kurto -l) from line 1: "));
    EXPECT_THAT(identify.out, HasSubstr("\n  id 0xF1: "));
    EXPECT_THAT(identify.out, HasSubstr("\n  id 0xF4: "));
    EXPECT_THAT(identify.out, HasSubstr(std::to_string(replies) + "  a274-lt1-f-car.toml"));

    const ProgramRun show = runProgram(ALDLVIEW_EXE, {"show", "a274", log, "--sample", "2"});
    ASSERT_EQ(show.exitCode, 0) << show.err;
    EXPECT_THAT(show.out, HasSubstr(": reply 2, line "));
}

// kurto's own listen log: each line what a window brought, two frames or a frame and a half.
TEST(ListenLog, KurtosListenLogNamesTheIdsHeard) {
    TempFolder dir("aldlview_listen_kurto");
    ASSERT_FALSE(dir.path.empty());
    const Finished run = runSim({"--chatter-ms", "30", "--", KURTO_EXE, "-p", "{}", "-l", "-n",
                                 "20", "-w", "50", "-f", dir.path + "/chatter"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const ProgramRun identify = runProgram(ALDLVIEW_EXE, {"identify", dir.path + "/chatter.alg"});
    EXPECT_EQ(identify.exitCode, 1); // no definition reads a body computer's chatter
    EXPECT_THAT(identify.out, HasSubstr("\nA listen log (kurto -l) from line 1: "));
    // The body computer's five frames, 3 to 20 bytes, each framed whole.
    EXPECT_THAT(identify.out, HasSubstr("\n  id 0xF1: "));
    EXPECT_THAT(identify.out, HasSubstr(" frames, 3, 4, 6, 13 and 20 bytes\n"));
    EXPECT_THAT(identify.out, HasSubstr(", 0 stray bytes in none."));
}

} // namespace
