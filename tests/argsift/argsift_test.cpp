// SPDX-License-Identifier: MIT
// The scanner's state is process-wide and never reset, so every case runs in a probe process of
// its own. Where our results and optarg texts coincide with the system's getopt in POSIX mode,
// the same rows run against it as an independent check; optind is never compared, since it
// counts differently here.
#include "../support/run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct ScanCase {
    const char* name;
    const char* optstring;
    std::vector<std::string> args;
    std::vector<std::string> calls; // "<result> <optarg> <optind>" per call, as the probe reports
    std::string err = "";
    int opterr = 1;
    int sameAsGetopt = 0; // how many leading calls give the system's getopt results too
    const char* storedOptind = nullptr; // what the caller stores in optind before the first call
};

// "start" is the state before the first call: no optarg, optind 0 (or what the row stored).
const std::vector<ScanCase>& scanCases() {
    static const std::vector<ScanCase> cases = {
        {"OptionThenArgumentThenPastTheEnd",
         "ab:",
         {"-a", "-b", "5"},
         {"a null 1", "b [5] 3", "-1 [5] 4", "-1 [5] 5"},
         "",
         1,
         2},
        {"ClusterWithAttachedArgument",
         "ab:",
         {"-ab5"},
         {"a null 1", "b [5] 1", "-1 [5] 2"},
         "",
         1,
         2},
        {"FollowingOptionTakenAsArgument",
         "ab:",
         {"-b", "-a"},
         {"b [-a] 2", "-1 [-a] 3"},
         "",
         1,
         1},
        {"MissingArgumentReported",
         "ab:",
         {"-b"},
         {"b [] 2", "-1 [] 3"},
         "Argument missing for option 'b'\n"},
        {"UnknownLetterReportedAndReturned",
         "ab:",
         {"-b5", "-z", "-a"},
         {"b [5] 1", "z [5] 2", "a null 3"},
         "Unknown option 'z'\n"},
        {"OpterrZeroSilencesAndLeavesOptarg",
         "ab:",
         {"-b5", "-z", "-b"},
         {"b [5] 1", "z [5] 2", "b [5] 4"},
         "",
         0},
        {"LettersAreCaseSensitive", "ab:", {"-A"}, {"A null 1"}, "Unknown option 'A'\n"},
        {"NonOptionStopsAndResumesAfter",
         "ab:",
         {"x", "-a"},
         {"-1 null 1", "a null 2", "-1 null 3"},
         "",
         1,
         1},
        {"DoubleDashStops", "ab:", {"--", "-a"}, {"-1 null 1", "a null 2"}, "", 1, 1},
        {"EmptyArgumentStops", "ab:", {"", "-a"}, {"-1 null 1", "a null 2"}, "", 1, 1},
        {"LoneDashStops", "ab:", {"-", "-a"}, {"-1 null 1", "a null 2"}, "", 1, 1},
        // Even with a dash in optstring: a dash ends the options before any lookup.
        {"DashInsideClusterStops", "a-b:", {"-a-b", "-a"}, {"a null 1", "-1 null 1", "a null 2"}},
        // The lookup finds the colon after b; what follows it is no second colon.
        {"ColonIsALetterWithoutArgument", "ab:", {"-:", "x"}, {": null 1", "-1 null 2"}},
        {"Code255ReadsAsEndOfOptions",
         "ab:",
         {"-\xff", "-a"},
         {"-1 null 1", "a null 2"},
         "Unknown option '\xff'\n"},
        {"StoredOptindIsUsedNext",
         "ab:",
         {"-b", "5", "-a"},
         {"a null 3", "-1 null 4"},
         "",
         1,
         0,
         "2"},
        // Hardening: a stored index never reaches outside the vector, and optind does not overflow.
        {"NegativeOptindReadsNothing", "ab:", {"-a"}, {"-1 null -4", "-1 null -3"}, "", 1, 0, "-5"},
        {"OptindStopsAtItsLargestValue",
         "ab:",
         {"-a"},
         {"-1 null 2147483647", "-1 null 2147483647"},
         "",
         1,
         0,
         "2147483647"},
    };
    return cases;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

std::vector<std::string> probeArgs(const ScanCase& row, int calls) {
    std::vector<std::string> args;
    if (row.storedOptind != nullptr) args.push_back(std::string("optind=") + row.storedOptind);
    args.insert(args.end(), {std::to_string(row.opterr), std::to_string(calls), row.optstring});
    args.insert(args.end(), row.args.begin(), row.args.end());
    return args;
}

// "<result> <optarg>" of each call, without the "start" line and the optind column.
std::vector<std::string> resultsAndArguments(const std::string& report) {
    std::vector<std::string> lines;
    std::istringstream in(report);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line))
        lines.push_back(line.substr(0, line.rfind(' ')));
    return lines;
}

// Keeps GoogleTest from dumping the row's bytes into every test name.
void PrintTo(const ScanCase& row, std::ostream* out) {
    *out << row.name;
}

std::string caseName(const testing::TestParamInfo<ScanCase>& info) {
    return info.param.name;
}

class ArgsiftScan : public testing::TestWithParam<ScanCase> {};

TEST_P(ArgsiftScan, ReportsEveryCall) {
    const ScanCase& row = GetParam();
    const ProgramRun run =
        runProgram(ARGSIFT_PROBE, probeArgs(row, static_cast<int>(row.calls.size())));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string start = row.storedOptind != nullptr ? row.storedOptind : "0";
    EXPECT_EQ(run.out, "start null " + start + "\n" + joined(row.calls));
    EXPECT_EQ(run.err, row.err);
}

INSTANTIATE_TEST_SUITE_P(Cases, ArgsiftScan, testing::ValuesIn(scanCases()), caseName);

std::vector<ScanCase> casesSharedWithGetopt() {
    std::vector<ScanCase> shared;
    for (const ScanCase& row : scanCases())
        if (row.sameAsGetopt > 0) shared.push_back(row);
    return shared;
}

class ArgsiftLikeGetopt : public testing::TestWithParam<ScanCase> {};

TEST_P(ArgsiftLikeGetopt, GivesTheSameResultsAndArguments) {
    const ScanCase& row = GetParam();
    const ProgramRun ours = runProgram(ARGSIFT_PROBE, probeArgs(row, row.sameAsGetopt));
    const ProgramRun system = runProgram(GETOPT_PROBE, probeArgs(row, row.sameAsGetopt));
    ASSERT_EQ(ours.exitCode, 0);
    ASSERT_EQ(system.exitCode, 0);
    EXPECT_EQ(resultsAndArguments(ours.out), resultsAndArguments(system.out));
}

INSTANTIATE_TEST_SUITE_P(Cases, ArgsiftLikeGetopt, testing::ValuesIn(casesSharedWithGetopt()),
                         caseName);

TEST(ArgsiftLibrary, ExportsOnlyTheScannerAndItsVariables) {
    const ProgramRun run =
        runProgram(NM_TOOL, {"-D", "--defined-only", "--format=just-symbols", ARGSIFT_LIBRARY});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::istringstream in(run.out);
    std::vector<std::string> names;
    // An AddressSanitizer build adds an "__odr_asan." indicator for each exported variable.
    for (std::string name; std::getline(in, name);)
        if (name.rfind("__odr_asan.", 0) != 0) names.push_back(name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"argsift", "optarg", "opterr", "optind"}));
}

} // namespace
