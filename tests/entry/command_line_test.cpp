// SPDX-License-Identifier: MIT
// What a user sees from the built kurto: the banner, the usage page, the scanner's messages on
// standard error and the exit status. Runs that go on to the samples name a device that cannot
// exist, so they never touch a real serial port; what the sampling loop prints after the banner
// is not looked at here.
#include "../support/row_name.h"
#include "../support/run_program.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>

#include <ostream>
#include <string>
#include <vector>

namespace {

const std::string BANNER = "+------------------------------+\n"
                           "|    kurto.exe version: 1.6    |\n"
                           "+------------------------------+\n"
                           "Author: The kurto developers\n"
                           "kurto project\n"
                           "\n"
                           "Send comments, bugs etc to\n"
                           "kurto-dev@kurto-project.org\n"
                           "-------------------------------\n"
                           "Source code available at:\n"
                           "https://github.com/kurto-project/kurto\n"
                           "------------------------------------------------------------\n"
                           "\n";

const std::vector<std::string> USAGE = {
    "kurto",
    "",
    "      -h           Show this usage page.",
    "      -c <comspec> Is a double quoted string specifying com port settings.",
    "                   Default: \"baud=8192 parity=N data=8 stop=1\"",
    "      -p <comport> Is the number of the com port to use.",
    "                   Default: 1 => COM1",
    "      -r <request> Is a double quoted string of hex numbers to be sent to aldl.",
    "                   Default: \"f4 56 01\"",
    "                   The checksum is added automatically.",
    "      -n <samples> Is the number of requests sent to aldl",
    "                   Default: 1 sample.",
    "      -e           Request is NOT echoed back.",
    "                   Default: expect request to be echoed back and ignored.",
    "      -l           Listen for and display Chatter.",
    "                   Default: do not listen for chatter.",
    "      -t <t1..3>   Is the comport timeout characteristics.",
    "                   Each byte must be received within <t1> ms of previous byte.",
    "                   All bytes must be received within <t2>*bytes+<t3> ms.",
    "                   Default: 20,10,50 milliseconds.",
    "      -x           Sets buffer sizes exactly avoiding timeout delays.",
    "                   Default: Always ask for 80 bytes and rely on timeouts.",
    "      -w <wait>    Is the wait time in milliseconds between requests",
    "                   Default: 200 milliseconds.",
    "      -f <logfile> Logs raw aldl data suitable for \"Dashtrak\" program.",
    "                   Default: No logging.",
};

// Lines for the options added since, after the lines above, which stay as they are.
const std::vector<std::string> USAGE_ADDED = {
    "      -r <r1;r2>   Several requests separated by \";\" are sent in turn each",
    "                   sample, e.g. \"f4 57 01 00; f4 57 01 02\".",
    "      -s <request> Silences other modules' chatter first, e.g. \"f1 56 08\",",
    "                   and again while sampling. Default: no silence request.",
    "      -u <request> Is sent at the end so the chatter resumes; off: nothing.",
    "                   Default: the silence request with mode 09.",
    "      -i <q,c>     Waits for <q> ms of quiet before each silence request and",
    "                   listens <c> ms for other modules after the first ones.",
    "                   Default: 30,500 milliseconds.",
    "      -k <tries>   Is the number of silence requests before giving up.",
    "                   Default: 5 tries.",
    "      -a <again>   Is the time in ms between silence requests while sampling.",
    "                   Default: 2000 milliseconds; 0: only when chatter is seen.",
    "      -d           Puts the date and time of the start in the log's name,",
    "                   e.g. drive-20270104-093012.alg. Default: the name as given.",
};

// -1 as the shell sees it.
constexpr int USAGE_STATUS = 255;

const std::string NO_DEVICE = "/nonexistent-kurto-test/ttyUSB0";

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        result.push_back(text.substr(start, end - start));
    if (start < text.size()) result.push_back(text.substr(start) + " (no newline)");
    return result;
}

// A command line and what it must leave on standard error.
struct CommandRow {
    const char* name;
    std::vector<std::string> args;
    std::string err;
};

void PrintTo(const CommandRow& row, std::ostream* out) {
    *out << row.name;
}

class EntryUsage : public testing::TestWithParam<CommandRow> {};

TEST_P(EntryUsage, ShowsBannerAndUsageThenEnds) {
    const CommandRow& row = GetParam();
    const ProgramRun run = runProgram(KURTO_EXE, row.args);
    ASSERT_EQ(run.out.substr(0, BANNER.size()), BANNER);
    std::vector<std::string> page = USAGE;
    page.insert(page.end(), USAGE_ADDED.begin(), USAGE_ADDED.end());
    EXPECT_EQ(lines(run.out.substr(BANNER.size())), page);
    EXPECT_EQ(run.err, row.err);
    EXPECT_EQ(run.exitCode, USAGE_STATUS);
}

INSTANTIATE_TEST_SUITE_P(Rows, EntryUsage,
                         testing::ValuesIn(std::vector<CommandRow>{
                             {"HelpAlone", {"-h"}, ""},
                             {"LaterOptionsNotLookedAt", {"-p", "2", "-h", "-p", "3", "-z"}, ""},
                             {"HelpInACluster", {"-eh"}, ""},
                             {"UpperCaseHelp", {"-H"}, "Unknown option 'H'\n"},
                             // The habit of most tools: the scanner stops at its first dash.
                             {"LongHelp", {"--help"}, ""},
                             {"LongHelpAfterOptions", {"-e", "-n", "3", "--help"}, ""},
                         }),
                         rowName<CommandRow>);

// --version as GNU tools take it: the version line after the banner, and the status of -h.
TEST(EntryVersion, ShowsTheVersionLineThenEnds) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--version"}, std::vector<std::string>{"-e", "--version"}}) {
        const ProgramRun run = runProgram(KURTO_EXE, args);
        EXPECT_EQ(run.out, BANNER + "kurto " PROJECT_VERSION "\n");
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exitCode, USAGE_STATUS);
    }
}

std::string unreadMessage(const std::string& argument) {
    return "Argument '" + argument +
           "' was not read: options come first, a request with spaces needs quotes "
           "(-r \"f4 56 01\"), and -h shows the options; nothing is sent\n";
}

class EntryRefusal : public testing::TestWithParam<CommandRow> {};

// Refused before the sampling loop starts: nothing but the banner reaches standard output, and
// the status is that of refused input.
TEST_P(EntryRefusal, EndsAfterTheBannerWithAMessage) {
    const CommandRow& row = GetParam();
    std::vector<std::string> args = row.args;
    args.insert(args.begin(), {"-p", NO_DEVICE});
    const ProgramRun run = runProgram(KURTO_EXE, args);
    EXPECT_EQ(run.out, BANNER);
    EXPECT_EQ(run.err, row.err);
    EXPECT_EQ(run.exitCode, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, EntryRefusal,
    testing::ValuesIn(std::vector<CommandRow>{
        {"LongLineSettings",
         {"-c", std::string(65, 'b')},
         "Argument too long for option 'c' (at most 64 characters)\n"},
        {"LongRequest",
         {"-r", std::string(241, 'f')},
         "Argument too long for option 'r' (at most 240 characters)\n"},
        {"LongTimeouts",
         {"-t", std::string(65, '1')},
         "Argument too long for option 't' (at most 64 characters)\n"},
        {"LongLogPath",
         {"-f", std::string(261, 'l')},
         "Argument too long for option 'f' (at most 260 characters)\n"},
        {"LongDevicePath",
         {"-p", "/dev/" + std::string(256, 'd')},
         "Argument too long for option 'p' (at most 260 characters)\n"},
        {"MissingRequest",
         {"-r"},
         "Argument missing for option 'r'\n"
         "Option 'r' needs an argument; nothing is sent\n"},
        {"UnquotedRequest", {"-r", "f4", "57", "01"}, unreadMessage("57")},
        {"StrayWordAfterTheOptions", {"-n", "2", "now"}, unreadMessage("now")},
        {"OtherLongOption", {"--verbose"}, unreadMessage("--verbose")},
        {"DashInsideAnArgument", {"-e-x"}, unreadMessage("-e-x")},
        {"ArgumentsAfterDoubleDash", {"-n", "2", "--", "-x"}, unreadMessage("-x")},
        {"MissingLineSettings",
         {"-c"},
         "Argument missing for option 'c'\n"
         "Option 'c' needs an argument; nothing is sent\n"},
        // The scanner's own line, then kurto's: an unknown letter or a missing argument ends the
        // run, whatever follows.
        {"UnknownLetter",
         {"-v"},
         "Unknown option 'v'\n"
         "Option 'v' is unknown; -h shows the options; nothing is sent\n"},
        {"UnknownLetterBeforeHelp",
         {"-q", "-h"},
         "Unknown option 'q'\n"
         "Option 'q' is unknown; -h shows the options; nothing is sent\n"},
        {"MissingNumber",
         {"-n", "0", "-w"},
         "Argument missing for option 'w'\n"
         "Option 'w' needs an argument; nothing is sent\n"},
        {"MissingLogName",
         {"-n", "2", "-f"},
         "Argument missing for option 'f'\n"
         "Option 'f' needs an argument; nothing is sent\n"},
    }),
    rowName<CommandRow>);

// What the scan read in full goes on to the samples: the request quoted, and a lone "--".
TEST(EntryRun, EverythingReadGoesOnToTheSamples) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-r", "f4 57 01", "-n", "0", "-p", NO_DEVICE},
          std::vector<std::string>{"-n", "0", "-p", NO_DEVICE, "--"}}) {
        const ProgramRun run = runProgram(KURTO_EXE, args);
        EXPECT_EQ(run.err, "");
        EXPECT_NE(run.out.find("Info: " + NO_DEVICE), std::string::npos) << run.out;
    }
}

// kurto keeps standard output line-buffered, so `kurto | tee` shows each line as it is printed.
// The run is held in its pause after the first send (a pseudo-terminal nobody answers on, a long
// -w) while the test reads from the pipe: with a fully buffered stdout nothing would come yet.
TEST(EntryRun, PipeSeesEachLineWhileTheRunGoesOn) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string device = ptsname(master);
    int out[2];
    ASSERT_EQ(pipe(out), 0);

    std::vector<std::string> args = {KURTO_EXE, "-p", device, "-n", "1", "-w", "60000"};
    const std::vector<char*> argv = argvOf(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, master);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, KURTO_EXE, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);

    // Generous: the machine may be loaded and the build sanitized.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const std::string awaited = "Info: Use -h to show options.\n";
    std::string text;
    while (text.find(awaited) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd ready = {out[0], POLLIN, 0};
        if (poll(&ready, 1, 200) <= 0) continue;
        char chunk[512];
        const ssize_t got = read(out[0], chunk, sizeof chunk);
        if (got <= 0) break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    int status = 0;
    const bool stillRunning = waitpid(pid, &status, WNOHANG) == 0;
    if (stillRunning) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(out[0]);
    close(master);

    EXPECT_TRUE(stillRunning) << "kurto ended before the test could look";
    EXPECT_EQ(text.substr(0, BANNER.size()), BANNER);
    EXPECT_NE(text.find(awaited), std::string::npos) << text;
}

} // namespace
