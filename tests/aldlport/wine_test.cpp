// SPDX-License-Identifier: MIT
// aldlport.exe under Wine against the simulator, through Wine's COM5 (a link in the Windows
// build's prefix, pointed at each run's pseudo-terminal), as the kurto scenarios are run; and
// what its list says of ports Wine has no device entries for. Skipped unless
// KURTO_WINDOWS_BUILD names a Windows build folder.
#include "../support/sim_harness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

using testing::HasSubstr;

std::string windowsBuild() {
    const char* folder = std::getenv("KURTO_WINDOWS_BUILD");
    return folder != nullptr ? folder : "";
}

ProgramRun runOnCom5(const std::string& folder, const std::string& device,
                     const std::vector<std::string>& args) {
    const std::string link = folder + "/wine/com5";
    const std::string fresh = link + ".new";
    std::remove(fresh.c_str());
    EXPECT_EQ(symlink(device.c_str(), fresh.c_str()), 0);
    EXPECT_EQ(std::rename(fresh.c_str(), link.c_str()), 0);
    std::vector<std::string> all{folder + "/bin/aldlport.exe"};
    all.insert(all.end(), args.begin(), args.end());
    ProgramRun run = runProgram(folder + "/wine-run", all);
    // The console's line ends are Windows' own.
    std::erase(run.out, '\r');
    return run;
}

TEST(AldlportUnderWine, TestsTheCableOnCom5AndListsWhatItCanKnow) {
    const std::string folder = windowsBuild();
    if (folder.empty()) GTEST_SKIP() << "KURTO_WINDOWS_BUILD names no Windows build";
    // Wine's serial layer hands the pseudo-terminal's bytes on in its own time: on a loaded
    // machine it spaces or bunches them (an echo timed at 9464 baud, bursts of 16 ms seen as
    // bytes one by one), so what the timing says through it is Wine's, not the line's. The
    // pace and burst verdicts are tested on Linux, where the reads see the line; here the echo
    // itself and its absence, which Wine passes on as they are.
    const struct {
        std::vector<std::string> sim;
        int status; // -1: whatever the timing through Wine made of it
        const char* said;
    } cases[] = {
        {{}, -1, "Echo:       24 of 24 bytes back, every one intact\n"},
        {{"--burst-ms", "16"}, -1, "Echo:       24 of 24 bytes back, every one intact\n"},
        {{"--no-echo"}, 1, "nothing came back"},
    };
    for (const auto& c : cases) {
        SimProcess sim = startSim(c.sim);
        ASSERT_FALSE(sim.path.empty());
        const ProgramRun run = runOnCom5(folder, sim.path, {"test", "COM5"});
        stopSim(sim);
        if (c.status >= 0) {
            EXPECT_EQ(run.exitCode, c.status) << run.out << run.err;
        }
        EXPECT_THAT(run.out, HasSubstr(c.said)) << run.out;
        EXPECT_THAT(run.out, HasSubstr("Result:     ")) << run.out;
    }
    SimProcess sim = startSim({});
    ASSERT_FALSE(sim.path.empty());
    const ProgramRun list = runOnCom5(folder, sim.path, {"list"});
    stopSim(sim);
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_THAT(list.out,
                HasSubstr("COM5\n  kind:      serial or terminal device of a kind not known\n"));
    EXPECT_THAT(list.out, HasSubstr("not known: the device behind it: the system has no device "
                                    "entry for this port (Wine has none)"));
}

} // namespace
