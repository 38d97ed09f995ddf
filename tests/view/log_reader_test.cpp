// SPDX-License-Identifier: MIT
// Reading .alg logs: the lines kurto writes, the lines that are none, and a log read as it grows.
#include "log_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

std::vector<int> bytesOf(const LogLine& line) {
    return {line.bytes.begin(), line.bytes.begin() + line.count};
}

TEST(LogLine, ReadsStampAndBytes) {
    LogLine line;
    std::string why;
    const std::string text = "23:59:58.007,244,149,1,0,255";
    ASSERT_TRUE(parseLogLine(text.data(), text.size(), line, why)) << why;
    EXPECT_EQ(line.msOfDay, ((23 * 60 + 59) * 60 + 58) * 1000 + 7);
    EXPECT_THAT(bytesOf(line), ElementsAre(244, 149, 1, 0, 255));
}

TEST(LogLine, HoldsTheMostBytesALineCan) {
    std::string text = "00:00:00.000";
    for (int i = 0; i < kLogBytesMax; ++i)
        text += ",7";
    LogLine line;
    std::string why;
    ASSERT_TRUE(parseLogLine(text.data(), text.size(), line, why)) << why;
    EXPECT_EQ(line.count, kLogBytesMax);
    text += ",7";
    EXPECT_FALSE(parseLogLine(text.data(), text.size(), line, why));
    EXPECT_EQ(why, "more than 256 bytes");
}

struct BadLine {
    const char* what;
    const char* text;
    const char* why;
};

class UnreadableLine : public testing::TestWithParam<BadLine> {};

TEST_P(UnreadableLine, SaysWhy) {
    LogLine line;
    std::string why;
    const std::string text = GetParam().text;
    EXPECT_FALSE(parseLogLine(text.data(), text.size(), line, why));
    EXPECT_EQ(why, GetParam().why);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableLine,
    testing::Values(
        BadLine{"Empty", "", "no time stamp (HH:MM:SS.mmm) at its start"},
        BadLine{"Text", "Request 0: f4,56,01,b5", "no time stamp (HH:MM:SS.mmm) at its start"},
        BadLine{"ShortStamp", "1:02:03.456,1", "no time stamp (HH:MM:SS.mmm) at its start"},
        BadLine{"NoMilliseconds", "01:02:03,1,2", "no time stamp (HH:MM:SS.mmm) at its start"},
        BadLine{"HourOutside", "24:00:00.000,1", "time stamp 24:00:00.000 is no time of day"},
        BadLine{"MinuteOutside", "12:60:00.000,1", "time stamp 12:60:00.000 is no time of day"},
        BadLine{"StampOnly", "12:00:00.000", "no bytes after the time stamp"},
        BadLine{"StampAndComma", "12:00:00.000,", "no bytes after the time stamp"},
        BadLine{"NoComma", "12:00:00.0001,2", "no comma after the time stamp"},
        BadLine{"ByteAbove255", "12:00:00.000,1,256,3", "byte 2 ('256') is not a number 0 to 255"},
        BadLine{"Hex", "12:00:00.000,f4,56", "byte 1 ('f4') is not a number 0 to 255"},
        BadLine{"EmptyByte", "12:00:00.000,1,,3", "byte 2 ('') is not a number 0 to 255"},
        BadLine{"TrailingComma", "12:00:00.000,1,2,", "byte 3 ('') is not a number 0 to 255"},
        BadLine{"Sign", "12:00:00.000,-1", "byte 1 ('-1') is not a number 0 to 255"},
        BadLine{"Blank", "12:00:00.000,1, 2", "byte 2 (' 2') is not a number 0 to 255"},
        BadLine{"CarriageReturnLeft", "12:00:00.000,1,31\r",
                "byte 2 ('31\\r') is not a number 0 to 255"},
        BadLine{"ControlCharacter", "12:00:00.000,1\x1b",
                "byte 1 ('1\\x1b') is not a number 0 to 255"},
        BadLine{"FourDigits", "12:00:00.000,0001", "byte 1 ('0001') is not a number 0 to 255"},
        BadLine{"LongJunk", "12:00:00.000,1x2345678901234567",
                "byte 1 ('1x2345678901...') is not a number 0 to 255"}),
    [](const testing::TestParamInfo<BadLine>& row) { return row.param.what; });

// A log file of the test's own, written through one stream and read back through another, as
// kurto writes a log that a follower reads.
class LogFile : public testing::Test {
  protected:
    void SetUp() override {
        path = std::filesystem::temp_directory_path() /
               (std::string("aldlview_log_") + std::to_string(std::random_device{}()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name() + ".alg");
        writer = std::fopen(path.string().c_str(), "wb");
        reader = LogReader{};
        reader.file = std::fopen(path.string().c_str(), "rb");
        ASSERT_NE(writer, nullptr);
        ASSERT_NE(reader.file, nullptr);
    }
    void TearDown() override {
        std::fclose(writer);
        std::fclose(reader.file);
        std::filesystem::remove(path);
    }

    void append(const std::string& text) {
        std::fwrite(text.data(), 1, text.size(), writer);
        std::fflush(writer);
    }

    // Reads to the end; each line as "N:bytes", "N blank" or "N!why".
    std::vector<std::string> readAll(bool follow = false) {
        std::vector<std::string> seen;
        LogLine line;
        std::string why;
        for (LogRead r; (r = readLogLine(reader, line, why, follow)) != LogRead::End;) {
            std::string entry = std::to_string(line.lineNumber);
            if (r == LogRead::Blank) {
                entry += " blank";
            } else if (r == LogRead::Reply) {
                entry += ':';
                for (int i = 0; i < line.count; ++i) {
                    if (i > 0) entry += ',';
                    entry += std::to_string(line.bytes[static_cast<std::size_t>(i)]);
                }
            } else {
                entry += '!';
                entry += why;
            }
            seen.push_back(entry);
        }
        return seen;
    }

    std::filesystem::path path;
    std::FILE* writer = nullptr;
    LogReader reader;
};

TEST_F(LogFile, ReadsCrLfAndLfLinesAndNamesTheBadOnes) {
    append("10:00:00.000,1,2\r\n10:00:00.100,3\nnonsense\r\n\r\n10:00:00.200,4\r\n");
    EXPECT_THAT(readAll(),
                ElementsAre("1:1,2", "2:3", "3!no time stamp (HH:MM:SS.mmm) at its start",
                            "4 blank", "5:4"));
}

TEST_F(LogFile, ByteOrderMarkBeforeTheFirstLineOnlyIsSkipped) {
    append("\xEF\xBB\xBF"
           "10:00:00.000,1\n \t\n\xEF\xBB\xBF"
           "10:00:00.100,2\n");
    EXPECT_THAT(readAll(),
                ElementsAre("1:1", "2 blank", "3!no time stamp (HH:MM:SS.mmm) at its start"));
}

// A last line without its line end is whole when its frame has every byte its length byte
// announces (0x56: four bytes); otherwise the writer stopped inside it.
TEST_F(LogFile, LastLineWithoutItsEndIsReadWhenItsFrameIsWhole) {
    struct Case {
        const char* last;
        const char* seen;
    };
    for (const Case& c : std::vector<Case>{
             {"10:00:00.100,244,86,1,181", "2:244,86,1,181"},
             {"10:00:00.100,244,86,1,181,7", "2:244,86,1,181,7"},
             {"10:00:00.100,244,86,1\r", "2!cut short: the file ends inside the line"},
             {"10:00:00.100,244,86,1", "2!cut short: the file ends inside the line"},
             {"10:00:00.100,244,87,1,0", "2!cut short: the file ends inside the line"},
             {"10:00:00.100,3,4", "2!cut short: the file ends inside the line"}, // no length byte
             {"10:00:00.100,244", "2!cut short: the file ends inside the line"},
             {"10:00:00.1", "2!cut short: the file ends inside the line"},
             {"  ", "2 blank"},
         }) {
        TearDown();
        SetUp();
        append(std::string("10:00:00.000,1,2\r\n") + c.last);
        EXPECT_THAT(readAll(), ElementsAre("1:1,2", c.seen)) << c.last;
    }
}

TEST_F(LogFile, OverlongLineIsSkippedToItsEnd) {
    append("10:00:00.000,1\n" + std::string(200000, '9') + "\n10:00:00.100,2\n");
    EXPECT_THAT(readAll(), ElementsAre("1:1", "2!longer than any log line", "3:2"));
}

TEST_F(LogFile, LinesAcrossManyBlocksComeWhole) {
    std::string text;
    const int lines = 20000; // well past one read block
    for (int i = 0; i < lines; ++i)
        text += "10:00:00.000," + std::to_string(i % 256) + ",200,100\r\n";
    append(text);
    const std::vector<std::string> seen = readAll();
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(lines));
    for (int i = 0; i < lines; ++i)
        ASSERT_EQ(seen[static_cast<std::size_t>(i)],
                  std::to_string(i + 1) + ":" + std::to_string(i % 256) + ",200,100");
}

TEST_F(LogFile, FollowerWaitsForTheRestOfACutLine) {
    append("10:00:00.000,1\r\n10:00:00.100,2");
    EXPECT_THAT(readAll(true), ElementsAre("1:1"));
    append(",3\r\n10:00:00.200,4\r\n");
    EXPECT_THAT(readAll(true), ElementsAre("2:2,3", "3:4"));
    EXPECT_THAT(readAll(true), ElementsAre());
}

} // namespace
