// SPDX-License-Identifier: MIT
#include "replylog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/row_name.h"
#include "../support/run_program.h"
#include "../support/temp_folder.h"

#include <cstdlib>
#include <fstream>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

struct NameCase {
    const char* name;
    const char* given;
    const char* logName;
};

// Keeps GoogleTest from printing the row's bytes in the test list.
void PrintTo(const NameCase& row, std::ostream* out) {
    *out << row.name;
}

class KurtoLogName : public testing::TestWithParam<NameCase> {};

TEST_P(KurtoLogName, ReplacesOrAddsTheExtension) {
    char path[261] = {};
    std::snprintf(path, sizeof path, "%s", GetParam().given);
    ASSERT_TRUE(logFileName(path, sizeof path));
    EXPECT_STREQ(path, GetParam().logName);
}

INSTANTIATE_TEST_SUITE_P(Cases, KurtoLogName,
                         testing::Values(NameCase{"NoExtension", "run", "run.alg"},
                                         NameCase{"OtherExtension", "run.txt", "run.alg"},
                                         NameCase{"AlreadyAlg", "x.alg", "x.alg"},
                                         NameCase{"WindowsPathLastDotOnly", "c:\\logs\\day.1.txt",
                                                  "c:\\logs\\day.1.alg"},
                                         NameCase{"DotInTheFolder", "logs.d/run", "logs.d/run.alg"},
                                         NameCase{"DotsInFolderAndName", "/tmp/a.b/c.d",
                                                  "/tmp/a.b/c.alg"},
                                         NameCase{"DriveWithoutFolder", "c:run", "c:run.alg"},
                                         NameCase{"FolderOnly", "dir/", "dir/.alg"},
                                         NameCase{"DotFile", ".profile", ".alg"},
                                         NameCase{"TrailingDot", "a.", "a.alg"}),
                         rowName<NameCase>);

TEST(KurtoLogName, RefusesANameThatNoLongerFits) {
    char path[261];
    std::string exact(256, 'a'); // 256 + ".alg" is exactly the 260-character field
    std::snprintf(path, sizeof path, "%s", exact.c_str());
    EXPECT_TRUE(logFileName(path, sizeof path));
    EXPECT_EQ(std::string(path), exact + ".alg");

    const std::string over = std::string(257, 'b') + ".c"; // fits before the rule, not after
    std::snprintf(path, sizeof path, "%s", over.c_str());
    EXPECT_FALSE(logFileName(path, sizeof path));
    EXPECT_EQ(std::string(path), over); // untouched, not cut
}

// -d's stamp goes after the base name, before any extension, wherever dots stand in the folders;
// a name it would push past its field is left as it was. 2027-01-04 09:30:12 UTC.
TEST(KurtoLogName, DateAndTimeGoAfterTheBaseName) {
    setenv("TZ", "UTC", 1);
    tzset();
    const std::time_t at = 1799055012;
    const struct {
        const char* given;
        const char* stamped;
    } cases[] = {{"drive", "drive-20270104-093012"},
                 {"run.txt", "run-20270104-093012.txt"},
                 {"logs.d/run.1", "logs.d/run-20270104-093012.1"},
                 {"c:\\logs\\day", "c:\\logs\\day-20270104-093012"}};
    for (const auto& c : cases) {
        char path[261];
        std::snprintf(path, sizeof path, "%s", c.given);
        EXPECT_TRUE(stampLogName(path, sizeof path, at)) << c.given;
        EXPECT_STREQ(path, c.stamped);
    }
    char path[261];
    const std::string longest(260 - 16, 'a'); // the stamp is 16 characters
    std::snprintf(path, sizeof path, "%s", longest.c_str());
    EXPECT_TRUE(stampLogName(path, sizeof path, at));
    std::snprintf(path, sizeof path, "%s", (longest + "b").c_str());
    EXPECT_FALSE(stampLogName(path, sizeof path, at));
    EXPECT_EQ(std::string(path), longest + "b");
}

// A name with no base of its own ("logs/", ".txt") is told apart: its log would be hidden.
TEST(KurtoLogName, NamesWithoutABaseAreToldApart) {
    for (const char* name : {"logs/", ".txt", "logs/.alg", "c:", "c:\\logs\\", ""})
        EXPECT_FALSE(logNameHasBase(name)) << name;
    for (const char* name : {"run", "a.", "logs.d/run", "c:run", ".x/y"})
        EXPECT_TRUE(logNameHasBase(name)) << name;
}

class KurtoLogFile : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir.empty());
        setenv("TZ", "UTC", 1);
        tzset();
    }
    std::string contents(const std::string& name) { return readFile(dir + "/" + name); }
    TempFolder tempFolder{"kurto_log"};
    std::string dir = tempFolder.path;
};

// The count the Info line gives for a log being appended to: a cut last line is a line.
TEST_F(KurtoLogFile, LinesOfAnEarlierLogAreCounted) {
    const struct {
        const char* text;
        long long lines;
    } cases[] = {{"", 0}, {"1,2\r\n", 1}, {"1,2\r\n3,4\r\n", 2}, {"1,2\r\n3,", 2}};
    for (const auto& c : cases) {
        std::ofstream(dir + "/old.alg", std::ios::binary) << c.text;
        EXPECT_EQ(logLineCount((dir + "/old.alg").c_str()), c.lines) << c.text;
    }
    EXPECT_EQ(logLineCount((dir + "/missing.alg").c_str()), -1);
    EXPECT_EQ(logLineCount(dir.c_str()), -1);
}

TEST_F(KurtoLogFile, LinesAreTimedDecimalWithCrLfAndAppend) {
    // 2026-12-22 14:03:27 UTC.
    constexpr std::time_t when = 1797948207;
    const unsigned char reply[] = {0xF4, 0x57, 0x01, 0x00, 0xB4};
    const unsigned char lf[] = {0x0A};
    for (int run = 0; run < 2; ++run) {
        char path[261];
        std::snprintf(path, sizeof path, "%s/day.txt", dir.c_str());
        bool refused = true;
        std::FILE* log = openLog(path, sizeof path, refused);
        ASSERT_NE(log, nullptr);
        EXPECT_FALSE(refused);
        EXPECT_EQ(std::string(path), dir + "/day.alg");
        logReplyAt(log, when, 512, reply, 5);
        logReplyAt(log, when + 3600, 7, lf, 1);
        EXPECT_EQ(closeLog(log), 0);
    }
    const std::string lines = "14:03:27.512,244,87,1,0,180\r\n15:03:27.007,10\r\n";
    EXPECT_EQ(contents("day.alg"), lines + lines);
}

TEST_F(KurtoLogFile, LocalTimeFollowsTz) {
    setenv("TZ", "EST5", 1);
    tzset();
    char path[261];
    std::snprintf(path, sizeof path, "%s/day", dir.c_str());
    bool refused = false;
    std::FILE* log = openLog(path, sizeof path, refused);
    ASSERT_NE(log, nullptr);
    const unsigned char reply[] = {0x01};
    logReplyAt(log, 1797948207, 0, reply, 1);
    ASSERT_EQ(closeLog(log), 0);
    EXPECT_EQ(contents("day.alg"), "09:03:27.000,1\r\n");
}

TEST_F(KurtoLogFile, ClockReadingHasTheLineShape) {
    char path[261];
    std::snprintf(path, sizeof path, "%s/day", dir.c_str());
    bool refused = false;
    std::FILE* log = openLog(path, sizeof path, refused);
    ASSERT_NE(log, nullptr);
    const unsigned char reply[] = {0xF4, 0x55, 0xB7};
    logReply(log, reply, 3);
    ASSERT_EQ(closeLog(log), 0);
    EXPECT_THAT(
        contents("day.alg"),
        testing::MatchesRegex("[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\\.[0-9]{3},244,85,183\r\n"));
}

TEST_F(KurtoLogFile, UnopenableAndLostLinesAreReported) {
    char path[261];
    std::snprintf(path, sizeof path, "%s/missing/day", dir.c_str());
    bool refused = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(openLog(path, sizeof path, refused), nullptr);
    EXPECT_FALSE(refused);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Can't open log file " + dir + "/missing/day.alg: No such file or directory\n");

    // A log that is /dev/full takes the open and refuses every byte: the line is reported lost
    // as it is written, once, and the close still counts the log as incomplete.
    const std::string link = dir + "/full.alg";
    ASSERT_EQ(symlink("/dev/full", link.c_str()), 0);
    std::snprintf(path, sizeof path, "%s/full", dir.c_str());
    std::FILE* log = openLog(path, sizeof path, refused);
    ASSERT_NE(log, nullptr);
    const unsigned char reply[] = {0xF4, 0x55, 0xB7};
    testing::internal::CaptureStdout();
    EXPECT_FALSE(logReplyAt(log, 0, 0, reply, 3));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error: log file " + dir +
                  "/full.alg is incomplete, a line did not reach it: No space left on device\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(closeLog(log), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    std::remove(link.c_str());
}

// A clock reading that has no local time (localtime fails, past the years it can hold) writes
// no line, and that is reported as a lost line, as a full disk is: the log is incomplete.
TEST_F(KurtoLogFile, ATimeWithoutALocalTimeOfDayIsALostLine) {
    char path[261];
    std::snprintf(path, sizeof path, "%s/day", dir.c_str());
    bool refused = false;
    std::FILE* log = openLog(path, sizeof path, refused);
    ASSERT_NE(log, nullptr);
    const std::time_t never = std::numeric_limits<std::time_t>::max();
    if (std::localtime(&never) != nullptr) GTEST_SKIP() << "this library has a year for it";
    const unsigned char reply[] = {0xF4, 0x55, 0xB7};
    testing::internal::CaptureStdout();
    EXPECT_FALSE(logReplyAt(log, never, 0, reply, 3));
    EXPECT_THAT(testing::internal::GetCapturedStdout(),
                testing::StartsWith("Error: log file " + dir +
                                    "/day.alg is incomplete, a line did not reach it: "));
    EXPECT_EQ(closeLog(log), -1);
    EXPECT_EQ(contents("day.alg"), "");
}

// A log whose last line was cut (a crash, a full disk) gets its line end before the new line.
TEST_F(KurtoLogFile, NewLinesStartOnALineOfTheirOwn) {
    const struct {
        std::string before;
        std::string after;
    } cases[] = {
        {"", ""},
        {"14:03:27.512,244,87\r\n", "14:03:27.512,244,87\r\n"},
        {"14:03:27.512,244,8", "14:03:27.512,244,8\r\n"},
        {"14:03:27.512,244,87\r", "14:03:27.512,244,87\r\n"},
    };
    const unsigned char reply[] = {0x01};
    for (const auto& c : cases) {
        std::ofstream(dir + "/day.alg", std::ios::binary | std::ios::trunc) << c.before;
        char path[261];
        std::snprintf(path, sizeof path, "%s/day", dir.c_str());
        bool refused = false;
        std::FILE* log = openLog(path, sizeof path, refused);
        ASSERT_NE(log, nullptr);
        EXPECT_TRUE(logReplyAt(log, 1797948207, 0, reply, 1));
        ASSERT_EQ(closeLog(log), 0);
        EXPECT_EQ(contents("day.alg"), c.after + "14:03:27.000,1\r\n") << c.before;
    }
}

} // namespace
