// SPDX-License-Identifier: MIT
// End to end: aldlsim plays the engine and a wideband controller, kurto and aldlwb log them at
// once, and aldlview merges the two logs: each reply's AFR is the exhaust's true ratio at the
// moment the simulator took the reply's data (the engine model says it; the transcript's "data"
// marks say when), once the sensor's lag is taken off; and the fuel correction finds the lean
// bank where the model runs it lean.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/output_lines.h"
#include "../support/run_program.h"
#include "../support/sim_harness.h"
#include "../support/temp_folder.h"
#include "engine_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing::HasSubstr;

constexpr const char* kPatient = "100,10,2000";
// The simulated sensor's lag, as aldlsim(1) gives it.
constexpr const char* kLagMs = "150";

// The simulator's seconds of each data reply: "<usec> start" is its zero.
struct Drive {
    TempFolder dir{"aldlview_wb_e2e"};
    std::string log() const { return dir.path + "/drive.alg"; }
    std::string transcript() const { return dir.path + "/transcript.txt"; }
    double engineAt = 0;
    std::vector<double> seconds; // each reply's, on the engine model's clock

    // kurto takes `replies`, aldlwb logs beside it until kurto is done, then is stopped (by
    // SIGTERM: a shell without job control starts its background commands deaf to Ctrl+C's
    // SIGINT); both to drive.*.
    void run(int replies, std::vector<std::string> sim) {
        ASSERT_FALSE(dir.path.empty());
        const std::string base = dir.path + "/drive";
        const std::string script = std::string(ALDLWB_EXE) + " -p {wb} -t innovate -f " + base +
                                   " >/dev/null & w=$!; " + KURTO_EXE + " -p {} -n " +
                                   std::to_string(replies) + " -w 0 -t " + kPatient + " -f " +
                                   base + " >/dev/null; s=$?; sleep 0.3; kill $w; wait $w; exit $s";
        sim.insert(sim.end(), {"--wideband", "innovate", "--transcript", transcript(), "--",
                               "/bin/sh", "-c", script});
        const Finished finished = runSim(sim, 120000);
        ASSERT_EQ(finished.status, 0) << finished.out << finished.err;
        seconds = dataSeconds(readFile(transcript()));
        for (double& s : seconds)
            s += engineAt;
        ASSERT_EQ(static_cast<int>(seconds.size()), replies);
    }
};

// The exhaust's true ratio over the moments a reply and its nearest reading can be apart: the
// readings come every 81.92 ms, so the one nearest a reply is at most 41 ms from it, and the
// scheduling of three processes adds a few.
std::pair<double, double> trueRange(double seconds) {
    double low = 1e9, high = -1e9;
    for (double s = seconds - 0.06; s <= seconds + 0.06; s += 0.005) {
        const double afr = engineStateAt(s).afr;
        low = std::min(low, afr);
        high = std::max(high, afr);
    }
    return {low, high};
}

TEST(WidebandEndToEnd, EachRepliesAfrIsTheExhaustsTrueRatioAfterTheLag) {
    Drive drive;
    // The sensor warm after 2 s: the cold start's rich open loop, then the drive away.
    drive.run(90, {"--wb-warm-s", "2"});
    if (HasFailure()) return;
    const ProgramRun csv =
        runProgram(ALDLVIEW_EXE, {"csv", SIM_DEFINITION, drive.log(), "--wb-lag", kLagMs});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    EXPECT_THAT(csv.err, HasSubstr("drive.wbl: the wideband log beside"));
    const std::vector<std::string> rows = linesOf(csv.out, "\r\n");
    ASSERT_EQ(rows.size(), 2 + drive.seconds.size());
    const std::vector<std::string> names = cellsOf(rows[0]);
    const auto at = [&](const char* name) {
        return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) -
                                        names.begin());
    };
    ASSERT_LT(at("WB status"), names.size());
    int merged = 0;
    int warming = 0;
    for (std::size_t i = 0; i < drive.seconds.size(); ++i) {
        const std::vector<std::string> cells = cellsOf(rows[2 + i]);
        const double s = drive.seconds[i];
        SCOPED_TRACE("reply " + std::to_string(i + 1) + " at " + std::to_string(s) + " s");
        const std::string& status = cells[at("WB status")];
        if (status == "warming") {
            ++warming;
            EXPECT_LT(s, 2.5);
            EXPECT_EQ(cells[at("AFR")], "");
            continue;
        }
        // The first replies may come before aldlwb opened its line: no reading yet.
        if (status.empty() && s < 1) continue;
        ASSERT_EQ(status, "ok");
        const double afr = std::atof(cells[at("AFR")].c_str());
        const auto [low, high] = trueRange(s);
        // The sensor's noise (0.03), Innovate's resolution and the log's two decimals.
        EXPECT_GE(afr, low - 0.1);
        EXPECT_LE(afr, high + 0.1);
        EXPECT_NEAR(std::atof(cells[at("Lambda")].c_str()), afr / 14.7, 0.001);
        ++merged;
    }
    EXPECT_GT(warming, 0);
    EXPECT_GT(merged, static_cast<int>(drive.seconds.size()) * 3 / 4);
}

// The model runs the left bank lean for 30 s from 400 s (its oxygen sensor low, the true ratio
// about 15.9 in the left pipe, where the wideband sits), in closed loop. The correction by the
// wideband sees it; before it, in closed loop, the mixture swings about 14.7.
TEST(WidebandEndToEnd, TheCorrectionFindsTheLeanBankTheModelRuns) {
    Drive drive;
    drive.engineAt = 394;
    drive.run(80, {"--engine-at", "394", "--wb-warm-s", "0"});
    if (HasFailure()) return;
    // The median of each cell: a reply where the loop has just closed after a fuel cut may meet
    // a reading of the cut's far lean exhaust, which the lag's milliseconds leave behind.
    const auto correction = [&](const char* when) {
        const ProgramRun table = runProgram(ALDLVIEW_EXE, {"table",
                                                           SIM_DEFINITION,
                                                           drive.log(),
                                                           "--wb-lag",
                                                           kLagMs,
                                                           "--rows",
                                                           "RPM:0:10000:10000",
                                                           "--cols",
                                                           "MAP:0:200:200",
                                                           "--correction",
                                                           "afr",
                                                           "--target",
                                                           "14.7",
                                                           "--where",
                                                           "Closed loop",
                                                           "--where",
                                                           when,
                                                           "--stat",
                                                           "median",
                                                           "--csv"});
        EXPECT_EQ(table.exitCode, 0) << table.err;
        // The first grid's one cell: "0,+8.2".
        const std::vector<std::string> rows = linesOf(table.out, "\r\n");
        return rows.size() > 1 ? std::atof(cellsOf(rows[1]).at(1).c_str()) : 1e9;
    };
    // What the model says over the same replies: the median of its true ratio at each, in closed
    // loop.
    const auto modelled = [&](double from, double to) {
        std::vector<double> corrections;
        for (const double s : drive.seconds) {
            const EngineState e = engineStateAt(s);
            if (e.closedLoop && e.runTimeS >= from && e.runTimeS <= to)
                corrections.push_back((e.afr / 14.7 - 1) * 100);
        }
        if (corrections.empty()) return 1e9;
        std::sort(corrections.begin(), corrections.end());
        const std::size_t n = corrections.size();
        return (corrections[(n - 1) / 2] + corrections[n / 2]) / 2;
    };
    const double lean = correction("Run time>=401");
    EXPECT_NEAR(lean, modelled(401, 1e9), 0.5);
    EXPECT_GT(lean, 6); // 15.9 / 14.7 - 1: more fuel, about 8 %
    // Before it the mixture switches either side of 14.7 by 0.25 (1.7 %), so that a median is
    // one side's or the other's: about no correction, either way.
    const double before = correction("Run time<=399");
    EXPECT_LT(std::fabs(before), 2.0);
    EXPECT_GT(lean - before, 5);
}

} // namespace
