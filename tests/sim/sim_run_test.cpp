// The simulator as a process: "--" command runs, time limit, signals, options.
#include "sim_harness.h"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

TEST(SimCommand, RunsTheCommandWithThePathAndPassesItsStatus) {
    // The command sees a character device at {} and its output stays clean of the path line.
    Finished run = runSim({"--", "sh", "-c", "test -c \"$1\" && echo ok:$1 && exit 7", "sh", "{}"});
    EXPECT_EQ(run.status, 7);
    EXPECT_EQ(run.out.rfind("ok:/dev/", 0), 0u) << run.out;
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << run.out;
}

TEST(SimCommand, CommandTalksToTheSimulator) {
    // A mode 1 request through the shell: the echo and the 67-byte reply come back.
    Finished run =
        runSim({"--", "sh", "-c",
                "stty raw -echo < \"$1\" && exec 3<>\"$1\" && printf '\\364\\126\\001\\265' >&3 "
                "&& sleep 1 && dd bs=1 count=71 <&3 2>/dev/null | od -An -v -tx1 | "
                "tr -s ' \\n' ' '",
                "sh", "{}"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind(" f4 56 01 b5 f4 95 01", 0), 0u) << run.out;
}

TEST(SimCommand, DeathBySignalGives128PlusSignal) {
    Finished run = runSim({"--", "sh", "-c", "kill -9 $$"});
    EXPECT_EQ(run.status, 128 + SIGKILL);
}

TEST(SimCommand, MissingCommandGives127) {
    Finished run = runSim({"--", "/nonexistent/tool", "{}"});
    EXPECT_EQ(run.status, 127);
    EXPECT_NE(run.err.find("/nonexistent/tool"), std::string::npos) << run.err;
}

TEST(SimRun, SecondsEndTheRun) {
    Finished run = runSim({"--seconds", "0.3"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("/dev/", 0), 0u) << run.out;
}

TEST(SimRun, SecondsStopALongCommand) {
    Finished run = runSim({"--seconds", "0.3", "--", "sleep", "30"});
    EXPECT_EQ(run.status, 128 + SIGTERM);
}

} // namespace
