// SPDX-License-Identifier: MIT
// The log's promise under every fault the simulator can play: each of its fault switches alone
// and in pairs, with a body computer chattering every 80 and every 300 ms, in both read modes
// (-x and not), with and without the silence (-s). The simulator's transcript is the judge:
// every log line must be one of the engine unit's answers, whole, or its head with a length
// byte announcing more than the line holds (a reply cut short, marked so); and every answer
// that reached the tool whole (its bytes one after the other in what the simulator sent) must
// have its line. The figures (runs, lines, cut lines, answers) are printed at the end.
//
// KURTO_SWEEP_PROGRAM names another kurto to judge the same way (an older build, say).
#include "../support/temp_folder.h"
#include "transcript_judge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Switch {
    const char* name;
    std::vector<std::string> options;
};

// Each fault switch of aldlsim, at a rate that hits a few replies a run.
const std::vector<Switch> SWITCHES{
    {"bad-checksum", {"--bad-checksum-every", "3"}},
    {"truncate", {"--truncate-every", "4"}},
    {"drop", {"--drop-every", "5"}},
    {"garbage", {"--garbage-every", "3"}},
    {"tail", {"--tail-every", "4"}},
    {"chatter-inside", {"--chatter-inside-every", "3"}},
    // Longer than t1 below: the read ends inside the pause.
    {"gap", {"--gap-ms", "100", "--gap-every", "3"}},
    {"bad-length", {"--bad-length"}},
    {"hangup", {"--hangup-after", "9"}},
    {"late-echo", {"--late-echo-every", "4"}},
};

constexpr int SAMPLES = 14;
// t1 of 60 ms, and a constant that a loaded machine's late simulator stays well within.
const char* const TIMEOUTS = "60,10,500";
constexpr int AT_ONCE = 8; // runs at a time: they mostly wait on the line

std::vector<SweepRun> allRuns() {
    std::vector<std::vector<const Switch*>> sets{{}};
    for (std::size_t i = 0; i < SWITCHES.size(); ++i) {
        sets.push_back({&SWITCHES[i]});
        for (std::size_t j = i + 1; j < SWITCHES.size(); ++j)
            sets.push_back({&SWITCHES[i], &SWITCHES[j]});
    }
    std::vector<SweepRun> runs;
    for (const auto& set : sets)
        for (const char* chatter : {"80", "300"})
            for (const bool exact : {false, true})
                for (const bool silence : {false, true}) {
                    SweepRun run;
                    for (const Switch* s : set) {
                        run.name += s->name;
                        run.name += ' ';
                        run.simOptions.insert(run.simOptions.end(), s->options.begin(),
                                              s->options.end());
                        run.chatterInside |= std::string(s->name) == "chatter-inside";
                    }
                    if (set.empty()) run.name = "no-fault ";
                    run.name += std::string("chatter ") + chatter + (exact ? " -x" : "") +
                                (silence ? " -s" : "");
                    run.simOptions.insert(run.simOptions.end(), {"--chatter-ms", chatter});
                    run.kurtoOptions = {"-r", "f4 57 01 00", "-n", std::to_string(SAMPLES),
                                        "-w", "0",           "-t", TIMEOUTS,
                                        "-f", "sweep"};
                    if (exact) run.kurtoOptions.push_back("-x");
                    if (silence)
                        run.kurtoOptions.insert(run.kurtoOptions.end(),
                                                {"-s", "f1 56 08", "-i", "30,300", "-a", "1000"});
                    runs.push_back(run);
                }
    return runs;
}

TEST(KurtoSweep, EveryLogLineIsOneAnswerWholeOrItsHeadMarkedCut) {
    const char* other = std::getenv("KURTO_SWEEP_PROGRAM");
    const std::string kurto = other != nullptr && *other != '\0' ? other : KURTO_EXE;
    TempFolder folder{"kurto_sweep"};
    ASSERT_FALSE(folder.path.empty());
    const std::vector<SweepRun> runs = allRuns();
    Figures figures;
    std::mutex lock;
    std::atomic<std::size_t> taken{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < AT_ONCE; ++w)
        workers.emplace_back([&] {
            for (std::size_t i; (i = taken++) < runs.size();) {
                const std::string dir = folder.path + "/" + std::to_string(i);
                mkdir(dir.c_str(), 0700);
                const int status = runInSim(runs[i], dir, kurto);
                Figures one;
                one.runs = 1;
                judge(runs[i], readFile(dir + "/transcript"), readFile(dir + "/sweep.alg"), one);
                if (status < 0) one.details += "  [" + runs[i].name + "] ran past its limit\n";
                const std::lock_guard<std::mutex> hold(lock);
                figures.runs += one.runs;
                figures.lines += one.lines;
                figures.cut += one.cut;
                figures.answers += one.answers;
                figures.cameWhole += one.cameWhole;
                figures.wrong += one.wrong;
                figures.missing += one.missing;
                figures.shortened += one.shortened;
                if (figures.details.size() < 400000) figures.details += one.details;
                if (status < 0) ++figures.missing;
            }
        });
    for (std::thread& worker : workers)
        worker.join();
    std::printf("sweep: %d runs, %d log lines (%d cut), %d answers (%d came whole: %d logged "
                "whole, %d as a head, %d missing), %d lines wrong\n",
                figures.runs, figures.lines, figures.cut, figures.answers, figures.cameWhole,
                figures.cameWhole - figures.shortened - figures.missing, figures.shortened,
                figures.missing, figures.wrong);
    EXPECT_EQ(figures.runs, static_cast<int>(runs.size()));
    EXPECT_EQ(figures.wrong, 0) << figures.details;
    EXPECT_EQ(figures.missing, 0) << figures.details;
}

} // namespace
