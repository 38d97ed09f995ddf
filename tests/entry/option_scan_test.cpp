// SPDX-License-Identifier: MIT
// Which settings the command line lands in. The scanner's state lives for the whole process, so
// each row runs kurto's own option scan in a probe process of its own.
#include "../support/row_name.h"
#include "../support/run_program.h"
#include "options.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Fields = std::map<std::string, std::string>;

// The probe's report for a default run; rows list only what they change.
const std::vector<std::pair<std::string, std::string>> DEFAULTS = {
    {"outcome", "run"},
    {"comSpec", "[baud=8192 parity=N data=8 stop=1]"},
    {"requestText", "[f4 56 01]"},
    {"portNumber", "1"},
    {"devicePath", "[]"},
    {"waitMs", "200"},
    {"sampleCount", "1"},
    {"echoExpected", "1"},
    {"logPath", "[]"},
    {"timeoutText", "[]"},
    {"exactReplies", "0"},
    {"listenMode", "0"},
};

struct ScanRow {
    const char* name;
    std::vector<std::string> args;
    Fields changed;
    std::string err = "";
};

std::string expectedReport(const Fields& changed) {
    std::string report;
    for (const auto& [name, value] : DEFAULTS) {
        const auto found = changed.find(name);
        report += name + " " + (found == changed.end() ? value : found->second) + "\n";
    }
    return report;
}

const std::string LONGEST_REQUEST(240, 'f');
const std::string LONGEST_DEVICE = "/dev/" + std::string(255, 'd');

const std::vector<ScanRow>& scanRows() {
    static const std::vector<ScanRow> rows = {
        {"NoArgumentsKeepTheDefaults", {}, {}},
        {"AttachedPortNumber", {"-p2"}, {{"portNumber", "2"}}},
        {"SeparatePortNumber", {"-p", "2"}, {{"portNumber", "2"}}},
        {"ClusterOfFlags", {"-ex"}, {{"echoExpected", "0"}, {"exactReplies", "1"}}},
        // The scan ends at the first argument that is no option; what it left unread refuses
        // the run rather than go ahead without it.
        {"NonOptionEndsTheScanAndRefuses",
         {"foo", "-p", "3"},
         {{"outcome", "refused"}},
         "Argument 'foo' was not read: options come first, a request with spaces needs quotes "
         "(-r \"f4 56 01\"), and -h shows the options; nothing is sent\n"},
        {"LoneDoubleDashAtTheEndIsRead", {"-n", "2", "--"}, {{"sampleCount", "2"}}},
        {"UnreadHelpAsksForTheUsage",
         {"-n", "2", "--help"},
         {{"outcome", "usage"}, {"sampleCount", "2"}}},
        {"EveryTextAndNumberOption",
         {"-c", "baud=4800", "-r", "f4 57 01 00", "-n", "12", "-t", "5,1,10", "-w", "50", "-f",
          "run.log", "-l"},
         {{"comSpec", "[baud=4800]"},
          {"requestText", "[f4 57 01 00]"},
          {"sampleCount", "12"},
          {"timeoutText", "[5,1,10]"},
          {"waitMs", "50"},
          {"logPath", "[run.log]"},
          {"listenMode", "1"}}},
        {"LaterOptionOverrides", {"-n", "2", "-n", "5"}, {{"sampleCount", "5"}}},
        {"NumbersAtTheEndsOfTheRange",
         {"-p", "2147483647", "-n", "+0", "-w", "-2147483648", "-t", "2147483647,0,-2147483648"},
         {{"portNumber", "2147483647"},
          {"sampleCount", "0"},
          {"waitMs", std::to_string(INT_MIN)},
          {"timeoutText", "[2147483647,0,-2147483648]"}}},
        {"FewerTimeoutsThanThree", {"-t", "30"}, {{"timeoutText", "[30]"}}},
        // Beyond the range a number would wrap (4294967297 reads as 1): refused, not wrapped.
        {"NumberPastTheRangeIsRefused",
         {"-n", "2147483648", "-p", "2"},
         {{"outcome", "refused"}},
         "Number out of range for option 'n': 2147483648 (from 0 to 2147483647); "
         "nothing is sent\n"},
        {"PortNumberPastTheRangeIsRefused",
         {"-p", "4294967297"},
         {{"outcome", "refused"}},
         "Number out of range for option 'p': 4294967297 (from 1 to 2147483647); "
         "nothing is sent\n"},
        {"WaitPastTheRangeIsRefused",
         {"-w", "-2147483649"},
         {{"outcome", "refused"}},
         "Number out of range for option 'w': -2147483649 (from -2147483648 to 2147483647); "
         "nothing is sent\n"},
        {"TimeoutPastTheRangeIsRefused",
         {"-t", "20,4294967306"},
         {{"outcome", "refused"}, {"timeoutText", "[20,4294967306]"}},
         "Number out of range for option 't': 20,4294967306 (from -2147483648 to 2147483647); "
         "nothing is sent\n"},
        // A refusal ends the scan: what came before it stays, nothing after it is read.
        {"NumberThatDoesNotParseIsRefused",
         {"-w", "50", "-n", "abc", "-e"},
         {{"outcome", "refused"}, {"waitMs", "50"}},
         "Not a whole decimal number for option 'n': \"abc\"; nothing is sent\n"},
        {"BareNameIsADeviceUnderDev",
         {"-p", "4", "-p", "ttyUSB0"},
         {{"portNumber", "4"}, {"devicePath", "[/dev/ttyUSB0]"}}},
        {"BareNameUpToItsLimit",
         {"-p", LONGEST_DEVICE.substr(5)},
         {{"devicePath", "[" + LONGEST_DEVICE + "]"}}},
        {"BareNameOverItsLimitIsRefused",
         {"-p", LONGEST_DEVICE.substr(5) + "d"},
         {{"outcome", "refused"}},
         "Argument too long for option 'p' (at most 255 characters)\n"},
        {"DevicePathKeepsPortNumber",
         {"-p", "4", "-p", "/dev/ttyUSB0"},
         {{"portNumber", "4"}, {"devicePath", "[/dev/ttyUSB0]"}}},
        {"LaterPortNumberReplacesDevicePath",
         {"-p", "/dev/ttyUSB0", "-p", "3"},
         {{"portNumber", "3"}}},
        {"TextsUpToTheirLimitAreKept",
         {"-r", LONGEST_REQUEST, "-p", LONGEST_DEVICE},
         {{"requestText", "[" + LONGEST_REQUEST + "]"},
          {"devicePath", "[" + LONGEST_DEVICE + "]"}}},
        {"TextOverItsLimitIsRefusedAndLeftAlone",
         {"-r", LONGEST_REQUEST + "f", "-e"},
         {{"outcome", "refused"}},
         "Argument too long for option 'r' (at most 240 characters)\n"},
        {"UpperCaseFlagsActLikeLowerCase",
         {"-E", "-X", "-L"},
         {{"echoExpected", "0"}, {"exactReplies", "1"}, {"listenMode", "1"}},
         "Unknown option 'E'\nUnknown option 'X'\nUnknown option 'L'\n"},
        // -P is given no argument: what -r left in optarg must not land in it, nor the next
        // argument be read as options.
        {"UpperCaseOptionWithAnArgumentRefusesTheRun",
         {"-r", "f4 57", "-P", "2", "-e"},
         {{"outcome", "refused"}, {"requestText", "[f4 57]"}},
         "Unknown option 'P'\nOption 'P' is unknown: the option is -p, in lower case; nothing is "
         "sent\n"},
        {"HelpStopsTheScan",
         {"-p", "2", "-h", "-p", "3"},
         {{"outcome", "usage"}, {"portNumber", "2"}}},
    };
    return rows;
}

void PrintTo(const ScanRow& row, std::ostream* out) {
    *out << row.name;
}

class EntryOptionScan : public testing::TestWithParam<ScanRow> {};

TEST_P(EntryOptionScan, FillsTheSettings) {
    const ScanRow& row = GetParam();
    const ProgramRun run = runProgram(ENTRY_PROBE, row.args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, expectedReport(row.changed));
    EXPECT_EQ(run.err, row.err);
}

INSTANTIATE_TEST_SUITE_P(Rows, EntryOptionScan, testing::ValuesIn(scanRows()), rowName<ScanRow>);

TEST(EntryDecimalValue, ReadsLikeTheStandardConversion) {
    const std::vector<std::pair<const char*, int>> cases = {
        {"42", 42},
        {" \t\n\v\f\r17", 17},
        {"-8", -8},
        {"+9", 9},
        {"12abc", 12},
        {"- 5", 0},
        {"+-5", 0},
        {"", 0},
        {"x1", 0},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"4294967296", 0},
        {"99999999999999999999", 1661992959}, // 10^20 mod 2^32
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(decimalValue(text), value) << text;
}

} // namespace
