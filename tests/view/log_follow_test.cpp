// SPDX-License-Identifier: MIT
// The log follower on each platform's files (the Windows build runs these under Wine): a log that
// grows, is cut short, replaced under its name while it is open, or is not there yet.
#include "log_follow.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace {

// A folder of the test's own in the system's temporary folder, removed after it.
struct Folder {
    Folder() {
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        path = (std::filesystem::temp_directory_path() /
                ("aldlview_follow_" + std::to_string(std::random_device{}()) + "_" + test->name()))
                   .string();
        std::filesystem::create_directories(path);
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

void append(const std::string& path, const std::string& text) {
    std::FILE* out = std::fopen(path.c_str(), "ab");
    ASSERT_NE(out, nullptr);
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
}

TEST(LogFollower, WaitsThenReadsFromTheStartAndKeepsAPartialLineForLater) {
    const Folder dir;
    const std::string path = dir.path + "/drive.alg";
    LogFollower follower(path, false);
    std::vector<std::string> lines;
    EXPECT_EQ(follower.poll(lines), FollowEvent::Waiting);

    // A log that appears after the start is all new: read from its start (an editor's
    // byte-order mark before its first line left out).
    append(path, "\xEF\xBB\xBF"
                 "10:00:00.000,1\r\n10:00:00.100,2\n10:00:00.2");
    EXPECT_EQ(follower.poll(lines), FollowEvent::Lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"10:00:00.000,1", "10:00:00.100,2"}));
    EXPECT_EQ(follower.poll(lines), FollowEvent::Nothing);
    append(path, "00,3\r\n");
    EXPECT_EQ(follower.poll(lines), FollowEvent::Lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"10:00:00.200,3"}));
}

TEST(LogFollower, StartsAtTheEndOfALogThatIsThere) {
    const Folder dir;
    const std::string path = dir.path + "/drive.alg";
    append(path, "10:00:00.000,1\n10:00:00.1"); // the second line is being written
    LogFollower follower(path, false);
    std::vector<std::string> lines;
    EXPECT_EQ(follower.poll(lines), FollowEvent::Nothing);
    append(path, "00,2\n10:00:00.200,3\n");
    EXPECT_EQ(follower.poll(lines), FollowEvent::Lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"10:00:00.200,3"}));

    LogFollower fromStart(path, true);
    EXPECT_EQ(fromStart.poll(lines), FollowEvent::Lines);
    EXPECT_EQ(lines.size(), 3u);
}

TEST(LogFollower, StartsAgainWhenTheLogIsCutShortOrReplaced) {
    const Folder dir;
    const std::string path = dir.path + "/drive.alg";
    append(path, "10:00:00.000,1\n10:00:00.100,2\n");
    LogFollower follower(path, true);
    std::vector<std::string> lines;
    EXPECT_EQ(follower.poll(lines), FollowEvent::Lines);

    // Cut short: emptied and written again in place.
    std::FILE* cut = std::fopen(path.c_str(), "wb");
    std::fclose(cut);
    append(path, "11:00:00.000,7\n");
    EXPECT_EQ(follower.poll(lines), FollowEvent::Restarted);
    EXPECT_EQ(lines, (std::vector<std::string>{"11:00:00.000,7"}));

    // Replaced: another file under the log's name, longer than the first.
    const std::string other = dir.path + "/new.alg";
    append(other, "12:00:00.000,8\n12:00:00.100,9\n12:00:00.200,10\n");
    std::error_code failed;
    std::filesystem::rename(other, path, failed); // over the log, which the follower holds open
    ASSERT_FALSE(failed) << failed.message();
    EXPECT_EQ(follower.poll(lines), FollowEvent::Restarted);
    EXPECT_EQ(lines.size(), 3u);
    append(path, "12:00:00.300,11\n");
    EXPECT_EQ(follower.poll(lines), FollowEvent::Lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"12:00:00.300,11"}));
}

} // namespace
