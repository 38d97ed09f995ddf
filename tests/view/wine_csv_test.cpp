// SPDX-License-Identifier: MIT
// aldlview.exe under Wine converts a log that kurto.exe wrote against the simulator, to the same
// bytes as the Linux aldlview. Runs with the Windows build that KURTO_WINDOWS_BUILD names (its
// folder, whose Wine prefix maps COM5 to the file wine/com5), and is skipped without one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/output_lines.h"
#include "../support/run_program.h"
#include "../support/sim_harness.h"
#include "../support/temp_folder.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

using testing::SizeIs;
using testing::StartsWith;

// Wine's Z: drive is the Linux root, so a Windows program reaches any file through it.
std::string onZ(const std::string& path) {
    return "Z:" + path;
}

TEST(WineAldlview, CsvOfALogKurtoExeWrote) {
    const char* build = std::getenv("KURTO_WINDOWS_BUILD");
    if (build == nullptr || *build == '\0')
        GTEST_SKIP() << "KURTO_WINDOWS_BUILD names no Windows build";
    const std::string folder = build;
    TempFolder dir("aldlview_wine");
    ASSERT_FALSE(dir.path.empty());

    SimProcess sim = startSim({});
    ASSERT_THAT(sim.path, StartsWith("/dev/"));
    const std::string link = folder + "/wine/com5";
    const std::string fresh = link + ".new";
    std::remove(fresh.c_str());
    ASSERT_EQ(symlink(sim.path.c_str(), fresh.c_str()), 0);
    ASSERT_EQ(std::rename(fresh.c_str(), link.c_str()), 0);
    setenv("WINEPREFIX", (folder + "/wine").c_str(), 1);
    setenv("WINEDEBUG", "-all", 1);
    const std::string wine = folder + "/wine-run";

    const std::string log = dir.path + "/drive.alg";
    const ProgramRun kurto =
        runProgram(wine, {folder + "/bin/kurto.exe", "-p", "5", "-n", "5", "-t", "100,10,2000",
                          "-f", onZ(dir.path + "/drive")});
    ASSERT_EQ(kurto.exitCode, 0) << kurto.out << kurto.err;
    stopSim(sim);

    const ProgramRun windows =
        runProgram(wine, {folder + "/bin/aldlview.exe", "csv", onZ(SIM_DEFINITION), onZ(log)});
    const ProgramRun linux = runProgram(ALDLVIEW_EXE, {"csv", SIM_DEFINITION, log});
    EXPECT_EQ(linux.exitCode, 0) << linux.err;
    EXPECT_EQ(windows.exitCode, 0) << windows.err;
    // The two header rows and a row per sample, every checksum good.
    const std::vector<std::string> rows = linesOf(linux.out, "\r\n");
    ASSERT_THAT(rows, SizeIs(7)) << linux.out;
    for (std::size_t i = 2; i < rows.size(); ++i)
        EXPECT_THAT(rows[i], testing::EndsWith(",ok"));
    EXPECT_EQ(windows.out, linux.out);
}

} // namespace
