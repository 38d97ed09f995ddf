// SPDX-License-Identifier: MIT
// aldlwb.exe under Wine against the simulator's wideband, through Wine's COM5 (a link in the
// Windows build's prefix, pointed at the wideband's pseudo-terminal), as kurto.exe is tested:
// for each protocol, what the screen shows is what the log holds, and both are the frames the
// simulator sent. Skipped unless KURTO_WINDOWS_BUILD names a Windows build folder.
#include "../support/run_program.h"
#include "../support/sim_harness.h"
#include "../support/temp_folder.h"
#include "wb_readings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

TEST(AldlwbUnderWine, LogsEachProtocolFromCom5) {
    const char* build = std::getenv("KURTO_WINDOWS_BUILD");
    if (build == nullptr || *build == '\0')
        GTEST_SKIP() << "KURTO_WINDOWS_BUILD names no Windows build";
    const std::string folder = build;
    TempFolder dir("aldlwb_wine");
    ASSERT_FALSE(dir.path.empty());
    setenv("WINEPREFIX", (folder + "/wine").c_str(), 1);
    setenv("WINEDEBUG", "-all", 1);
    for (const char* protocol : PROTOCOLS) {
        SCOPED_TRACE(protocol);
        const std::string transcript = dir.path + "/" + protocol + ".tr";
        SimProcess sim =
            startSim({"--wideband", protocol, "--wb-warm-s", "0.4", "--transcript", transcript});
        ASSERT_FALSE(sim.path.empty());
        std::string wbPath;
        for (char c; read(sim.stdoutFd, &c, 1) == 1 && c != '\n';)
            wbPath += c;
        ASSERT_FALSE(wbPath.empty());
        const std::string link = folder + "/wine/com5";
        const std::string fresh = link + ".new";
        std::remove(fresh.c_str());
        ASSERT_EQ(symlink(wbPath.c_str(), fresh.c_str()), 0);
        ASSERT_EQ(std::rename(fresh.c_str(), link.c_str()), 0);
        // Wine's Z: drive is the Linux root.
        const std::string log = dir.path + "/" + protocol;
        ProgramRun run =
            runProgram(folder + "/wine-run", {folder + "/bin/aldlwb.exe", "-p", "5", "-t", protocol,
                                              "-n", "12", "-f", "Z:" + log});
        stopSim(sim);
        std::erase(run.out, '\r');
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        const std::vector<Logged> readings = loggedReadings(readFile(log + ".wbl"));
        ASSERT_EQ(readings.size(), 12u);
        std::vector<std::string> shown;
        for (std::size_t i = 0; i < readings.size(); ++i)
            shown.push_back(screenLine(static_cast<int>(i + 1), readings[i]));
        EXPECT_EQ(linesStarting(run.out, "Reading "), shown);
        expectReadingsOfFrames(protocol, readings, sentFrames(readFile(transcript)), true);
    }
}

} // namespace
