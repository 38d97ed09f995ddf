// SPDX-License-Identifier: MIT
// A long run: 10,000 samples with no pause against an unpaced simulator. What kurto holds (its
// open descriptors, its resident memory) is the same at the end as after the first samples, and
// every reply shown is in the log, in order. Labelled "long": the default test run leaves it out.
#include "kurto_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int SAMPLES = 10000;

struct Holdings {
    std::vector<std::string> descriptors; // what each open descriptor points at, sorted
    long residentKb = -1;
};

Holdings holdingsOf(pid_t pid) {
    Holdings held;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR* folder = opendir(fds.c_str())) {
        while (const dirent* entry = readdir(folder)) {
            if (entry->d_name[0] == '.') continue;
            char target[PATH_MAX] = "";
            const ssize_t n =
                readlink((fds + "/" + entry->d_name).c_str(), target, sizeof target - 1);
            held.descriptors.push_back(
                std::string(entry->d_name) + " -> " +
                (n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "?"));
        }
        closedir(folder);
    }
    std::sort(held.descriptors.begin(), held.descriptors.end());
    for (const std::string& line : linesOf(readFile("/proc/" + std::to_string(pid) + "/status")))
        if (line.rfind("VmRSS:", 0) == 0) held.residentKb = std::stol(line.substr(6));
    return held;
}

// Counts the Reply lines of a growing output without reading it from the start each time.
struct ReplyCounter {
    std::size_t scanned = 0;
    int replies = 0;
    int count(const std::string& out) {
        for (std::size_t at; (at = out.find("\nReply ", scanned)) != std::string::npos;) {
            ++replies;
            scanned = at + 1;
        }
        return replies;
    }
};

TEST(KurtoLongRun, TenThousandSamplesHoldNothingMoreAndLogEveryReply) {
    const TempFolder tempFolder("kurto_long");
    const std::string& dir = tempFolder.path;
    ASSERT_FALSE(dir.empty());
    // Exact replies: each read ends with its frame instead of a gap timeout, so the run is short.
    SimProcess sim = startSim({"--frames", FIXTURE_FRAMES, "--unpaced", "--turnaround-ms", "0"});
    ASSERT_EQ(sim.path.rfind("/dev/", 0), 0u);
    KurtoProcess kurto = startKurto({"-p", sim.path, "-x", "-w", "0", "-t", "100,10,2000", "-n",
                                     std::to_string(SAMPLES), "-f", "long"},
                                    dir);
    ReplyCounter counter;
    Holdings early, late;
    // Looked at stopped, so nothing changes while it is read.
    const auto lookAt = [](pid_t pid) {
        kill(pid, SIGSTOP);
        const Holdings held = holdingsOf(pid);
        kill(pid, SIGCONT);
        return held;
    };
    const KurtoRun run = finishKurto(kurto, 280s, [&](pid_t pid, const std::string& out) {
        const int replies = counter.count(out);
        if (early.residentKb < 0 && replies >= 100) early = lookAt(pid);
        if (late.residentKb < 0 && replies >= SAMPLES - 100) late = lookAt(pid);
    });
    EXPECT_FALSE(run.overran);
    EXPECT_TRUE(run.exitedWith(0)) << run.status;
    std::printf("after 100 samples: %ld kB resident, %zu descriptors; after %d: %ld kB, %zu\n",
                early.residentKb, early.descriptors.size(), SAMPLES - 100, late.residentKb,
                late.descriptors.size());
    ASSERT_GT(early.residentKb, 0);
    ASSERT_GT(late.residentKb, 0) << "the run ended before it could be looked at";
    EXPECT_EQ(late.descriptors, early.descriptors);
    // A page or two of slack for the allocator's own bookkeeping; a leak of a few bytes a
    // sample would be hundreds of kilobytes here.
    EXPECT_LE(late.residentKb, early.residentKb + 8);

    std::vector<std::string> replies;
    for (const std::string& line : linesOf(run.out))
        if (line.rfind("Reply ", 0) == 0) replies.push_back(line.substr(14));
    EXPECT_EQ(replies.size(), static_cast<std::size_t>(SAMPLES));
    EXPECT_THAT(run.out, testing::Not(testing::HasSubstr("Bad Checksum")));
    const auto logged = linesOf(readFile(dir + "/long.alg"), "\r\n");
    ASSERT_EQ(logged.size(), replies.size());
    for (std::size_t i = 0; i < replies.size(); ++i)
        ASSERT_THAT(logged[i], testing::EndsWith(loggedTail(replies[i]))) << i;
}

} // namespace
