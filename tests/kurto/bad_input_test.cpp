// SPDX-License-Identifier: MIT
// Bad devices and bad input through the built kurto: each ends at once with its error code (or
// its message) and a reason that tells the operator what is wrong, and nothing reaches the line.
#include "../support/row_name.h"
#include "../support/temp_folder.h"
#include "kurto_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;

constexpr auto AT_ONCE = 10s; // generous: a refusal takes milliseconds
constexpr const char* PATIENT = "100,10,2000";

// A folder of the test's own, and the simulator serving on a pseudo-terminal with a transcript.
class KurtoBadInput : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir.empty());
        sim = startSim({"--frames", FIXTURE_FRAMES, "--transcript", dir + "/transcript.txt"});
        ASSERT_EQ(sim.path.rfind("/dev/", 0), 0u) << "aldlsim did not start";
    }
    void TearDown() override { stopSim(sim); }

    // Everything the simulator received over the whole test.
    std::string received() {
        stopSim(sim);
        return receivedIn(readFile(dir + "/transcript.txt"));
    }

    TempFolder tempFolder{"kurto_bad_input"};
    std::string dir = tempFolder.path;
    SimProcess sim;
};

struct DeviceRow {
    const char* name;
    std::function<std::string(const std::string& dir)> device; // makes it, gives its path
    std::function<std::string(const std::string& device)> reason;
};

void PrintTo(const DeviceRow& row, std::ostream* out) {
    *out << row.name;
}

class KurtoBadDevice : public KurtoBadInput, public testing::WithParamInterface<DeviceRow> {};

TEST_P(KurtoBadDevice, FailsAtTheOpenSayingWhy) {
    const std::string device = GetParam().device(dir);
    const KurtoRun run = runKurto({"-p", device, "-n", "3", "-w", "0"}, dir, AT_ONCE);
    EXPECT_FALSE(run.overran);
    EXPECT_TRUE(run.exitedWith(2)) << run.status;
    EXPECT_THAT(run.out, HasSubstr("\nError 20003: Can't create connection to com port.\n"
                                   "Windows error: " +
                                   GetParam().reason(device) + "\n"));
    EXPECT_THAT(run.out, Not(HasSubstr("\nRequest ")));
}

const DeviceRow deviceRows[] = {
    {"MissingPath", [](const std::string& dir) { return dir + "/ttyUSB9"; },
     [](const std::string&) { return std::string("No such file or directory"); }},
    {"Directory", [](const std::string& dir) { return dir; },
     [](const std::string&) { return std::string("Is a directory"); }},
    {"RegularFile",
     [](const std::string& dir) {
         std::ofstream(dir + "/capture.txt") << "f4 56 01 b5\n";
         return dir + "/capture.txt";
     },
     [](const std::string& device) {
         return "Not a serial port: " + device + " is a regular file.";
     }},
    {"DevNull", [](const std::string&) { return std::string("/dev/null"); },
     [](const std::string&) {
         return std::string("Not a serial port: /dev/null is a device, but no terminal.");
     }},
};

INSTANTIATE_TEST_SUITE_P(Rows, KurtoBadDevice, testing::ValuesIn(deviceRows), rowName<DeviceRow>);

// A second kurto on a port that one is sampling is refused, and the first samples on undisturbed.
TEST_F(KurtoBadInput, APortHeldByAnotherKurtoIsRefusedAndTheHolderGoesOn) {
    KurtoProcess holder =
        startKurto({"-p", sim.path, "-t", PATIENT, "-n", "100000", "-w", "20", "-f", "held"}, dir);
    KurtoRun second;
    std::size_t repliesAtRefusal = 0;
    bool stopped = false;
    const KurtoRun held = finishKurto(holder, 60s, [&](pid_t pid, const std::string& out) {
        const std::size_t replies = linesOf(out).size();
        if (repliesAtRefusal == 0 && out.find("Reply ") != std::string::npos) {
            second = runKurto({"-p", sim.path, "-n", "1"}, dir, AT_ONCE);
            repliesAtRefusal = replies;
        } else if (repliesAtRefusal != 0 && !stopped && replies >= repliesAtRefusal + 6) {
            kill(pid, SIGTERM);
            stopped = true;
        }
    });
    EXPECT_FALSE(second.overran);
    EXPECT_TRUE(second.exitedWith(2)) << second.status;
    EXPECT_THAT(second.out, HasSubstr("Error 20003: Can't create connection to com port.\n"
                                      "Windows error: Device or resource busy: another program "
                                      "holds " +
                                      sim.path + ".\n"));
    // The holder by its process number (under valgrind its name is the tool's).
    EXPECT_THAT(second.out, HasSubstr(" " + std::to_string(holder.pid) + " (")) << second.out;

    ASSERT_TRUE(stopped) << held.out;
    ASSERT_TRUE(WIFSIGNALED(held.status) && WTERMSIG(held.status) == SIGTERM) << held.status;
    std::vector<std::string> replies;
    for (const std::string& line : linesOf(held.out))
        if (line.rfind("Reply ", 0) == 0) replies.push_back(line);
    EXPECT_EQ(linesOf(readFile(dir + "/held.alg"), "\r\n").size(), replies.size());
    EXPECT_THAT(held.out, Not(HasSubstr("Bad Checksum")));
    // All the line carried was the holder's requests, whole.
    const std::string sent = received();
    std::string requests;
    while (requests.size() < sent.size())
        requests += requests.empty() ? "f4 56 01 b5" : " f4 56 01 b5";
    EXPECT_EQ(sent, requests);
}

struct InputRow {
    std::string name;
    std::vector<std::string> args; // after -p <simulator>
    bool onStderr;                 // where the message goes: all of standard error, or a line of
                                   // standard output
    std::string message;
    int status;
};

void PrintTo(const InputRow& row, std::ostream* out) {
    *out << row.name;
}

class KurtoRefusedInput : public KurtoBadInput, public testing::WithParamInterface<InputRow> {};

TEST_P(KurtoRefusedInput, SaysWhyAndSendsNothing) {
    std::vector<std::string> args{"-p", sim.path, "-t", PATIENT};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const KurtoRun run = runKurto(args, dir, AT_ONCE);
    EXPECT_FALSE(run.overran);
    EXPECT_TRUE(run.exitedWith(GetParam().status)) << run.status;
    if (GetParam().onStderr)
        EXPECT_EQ(run.err, GetParam().message);
    else
        EXPECT_THAT(run.out, HasSubstr(GetParam().message));
    EXPECT_THAT(run.out, Not(HasSubstr("\nRequest ")));
    EXPECT_EQ(received(), "") << "the line carried bytes";
}

std::string outOfRange(char letter, const std::string& text, int lowest, int highest = 2147483647) {
    return std::string("Number out of range for option '") + letter + "': " + text + " (from " +
           std::to_string(lowest) + " to " + std::to_string(highest) + "); nothing is sent\n";
}

std::string notWhole(char letter, const std::string& text) {
    return std::string("Not a whole decimal number for option '") + letter + "': \"" + text +
           "\"; nothing is sent\n";
}

std::string unreadTimeout(const std::string& part, int field) {
    return "Can't read \"" + part + "\" as t" + std::to_string(field) +
           " of option 't' (one to three whole numbers, as in 20,10,50); nothing is sent\n";
}

std::vector<InputRow> inputRows() {
    std::vector<InputRow> rows = {
        {"RequestTooLong",
         {"-r", std::string(241, 'f')},
         true,
         "Argument too long for option 'r' (at most 240 characters)\n",
         1},
        {"SettingsTooLong",
         {"-c", "baud=8192 parity=N data=8 stop=1 " + std::string(32, ' ')},
         true,
         "Argument too long for option 'c' (at most 64 characters)\n",
         1},
        {"TimeoutsTooLong",
         {"-t", "20,10,50" + std::string(57, '0')},
         true,
         "Argument too long for option 't' (at most 64 characters)\n",
         1},
        {"LogPathTooLong",
         {"-f", std::string(261, 'n')},
         true,
         "Argument too long for option 'f' (at most 260 characters)\n",
         1},
        {"DevicePathTooLong",
         {"-p", "/dev/serial/by-id/" + std::string(243, 'd')},
         true,
         "Argument too long for option 'p' (at most 260 characters)\n",
         1},
        {"SamplesOutOfRange", {"-n", "4294967297"}, true, outOfRange('n', "4294967297", 0), 1},
        {"WaitOutOfRange",
         {"-w", "-2147483649"},
         true,
         outOfRange('w', "-2147483649", -2147483647 - 1),
         1},
        {"TimeoutOutOfRange",
         {"-t", "20,10,4294967346"},
         true,
         outOfRange('t', "20,10,4294967346", -2147483647 - 1),
         1},
        // An unknown letter (-v for the version) and a missing argument: the scanner's own line,
        // then kurto's.
        {"UnknownLetter",
         {"-v"},
         true,
         "Unknown option 'v'\nOption 'v' is unknown; -h shows the options; nothing is sent\n",
         1},
        {"UnknownLetterInACluster",
         {"-eq", "-n", "2"},
         true,
         "Unknown option 'q'\nOption 'q' is unknown; -h shows the options; nothing is sent\n",
         1},
        {"MissingLogName",
         {"-n", "2", "-f"},
         true,
         "Argument missing for option 'f'\nOption 'f' needs an argument; nothing is sent\n",
         1},
        {"MissingSamples",
         {"-n"},
         true,
         "Argument missing for option 'n'\nOption 'n' needs an argument; nothing is sent\n",
         1},
        // Numbers are whole decimal numbers, and only those that mean something.
        {"SamplesNotANumber", {"-n", "abc"}, true, notWhole('n', "abc"), 1},
        {"SamplesWithALetterAfter", {"-n", "2x"}, true, notWhole('n', "2x"), 1},
        {"SamplesWithABlankBefore", {"-n", " 2"}, true, notWhole('n', " 2"), 1},
        {"SamplesEmpty", {"-n", ""}, true, notWhole('n', ""), 1},
        {"SamplesBelowZero", {"-n", "-1"}, true, outOfRange('n', "-1", 0), 1},
        {"WaitNotANumber", {"-w", "abc"}, true, notWhole('w', "abc"), 1},
        {"PortZero", {"-p", "0"}, true, outOfRange('p', "0", 1), 1},
        {"PortBelowZero", {"-p", "-3"}, true, outOfRange('p', "-3", 1), 1},
        {"PortNumberWithALetterAfter", {"-p", "2x"}, true, notWhole('p', "2x"), 1},
        {"PortEmpty", {"-p", ""}, true, notWhole('p', ""), 1},
        // One to three comma-separated whole numbers, and nothing else.
        {"TimeoutsSpaceSeparated", {"-t", "30 40 60"}, true, unreadTimeout("30 40 60", 1), 1},
        {"TimeoutsSemicolonSeparated", {"-t", "20;10;50"}, true, unreadTimeout("20;10;50", 1), 1},
        {"TimeoutsWithAnEmptyField", {"-t", "30,,60"}, true, unreadTimeout("", 2), 1},
        {"TimeoutsWithEmptyFieldsFirst", {"-t", ",,2000"}, true, unreadTimeout("", 1), 1},
        {"TimeoutsWithACommaAtTheEnd", {"-t", "30,"}, true, unreadTimeout("", 2), 1},
        {"TimeoutsNotANumber", {"-t", "abc"}, true, unreadTimeout("abc", 1), 1},
        {"TimeoutsWithALetter", {"-t", "20,10x,50"}, true, unreadTimeout("10x", 2), 1},
        {"TimeoutsEmpty", {"-t", ""}, true, unreadTimeout("", 1), 1},
        {"FourTimeouts",
         {"-t", "20,10,50,5"},
         true,
         "Too many timeouts for option 't': 20,10,50,5 (at most three, t1,t2,t3); nothing is "
         "sent\n",
         1},
        {"RequestByteWithALetterInIt",
         {"-r", "f4 5g 01"},
         false,
         "Error: request byte \"5g\" has other characters after its hexadecimal digits; nothing "
         "is sent.\n",
         1},
        {"RequestByteAboveFf",
         {"-r", "f4 56 100"},
         false,
         "Error: request byte \"100\" is more than one byte (above ff); nothing is sent.\n",
         1},
        {"RequestOfSpacesOnly",
         {"-r", "   "},
         false,
         "Error: request has no bytes; nothing is sent.\n",
         1},
        {"RequestByteOfOneCharacter",
         {"-r", "f4 56 1"},
         false,
         "Error: request byte \"1\" is one character: write 01 for the byte 1, or 0x31 for the "
         "character's code; nothing is sent.\n",
         1},
        {"RequestByteWithASign",
         {"-r", "-f4 56 01"},
         false,
         "Error: request byte \"-f4\" has a sign: write f4 for the byte f4, or 0c for minus f4; "
         "nothing is sent.\n",
         1},
        // An empty shell variable as the settings would leave the port at whatever speed it had.
        {"SettingsTextEmpty",
         {"-c", "", "-n", "3"},
         false,
         "Error: line settings text is empty; nothing is sent.\n",
         1},
        {"SettingsTextOfSpacesOnly",
         {"-c", "  ", "-n", "3"},
         false,
         "Error: line settings text is empty; nothing is sent.\n",
         1},
        {"LogNameEmpty",
         {"-f", "", "-n", "2"},
         true,
         "Option 'f' has an empty log name; nothing is sent\n",
         1},
        // A folder or an extension alone would log to a hidden ".alg" there.
        {"LogNameOnlyAFolder",
         {"-f", "logs/", "-n", "2"},
         true,
         "Option 'f' gives the log no name: \"logs/\" would write the hidden file logs/.alg; "
         "nothing is sent\n",
         1},
        {"LogNameOnlyAnExtension",
         {"-f", "logs/.txt", "-n", "2"},
         true,
         "Option 'f' gives the log no name: \"logs/.txt\" would write the hidden file "
         "logs/.alg; nothing is sent\n",
         1},
        {"DatedLogWithoutALog",
         {"-d", "-n", "2"},
         false,
         "Error: -d dates the log's name, and -f gives none; nothing is sent.\n",
         1},
        {"DatedLogNameTooLong",
         {"-d", "-f", std::string(250, 'n')},
         false,
         "Can't open log file " + std::string(250, 'n') +
             ": the name with its date and \".alg\" is longer than 260 characters\n",
         1},
        {"LogInAMissingFolder",
         {"-f", "missing/run"},
         false,
         "Can't open log file missing/run.alg: No such file or directory\n",
         2},
        // A chattering bus's options: each refused before anything is sent, the silence request
        // included.
        {"SeveralRequestsOneOfThemEmpty",
         {"-r", "f4 57 01 00;;f4 57 01 02"},
         false,
         "Error: request 2 of 3: has no bytes; nothing is sent.\n",
         1},
        {"SilenceRequestRefused",
         {"-s", "f1 56 8"},
         false,
         "Error: the silence request (-s): byte \"8\" is one character: write 08 for the byte 8, "
         "or 0x38 for the character's code; nothing is sent.\n",
         1},
        {"SilenceWithoutAModeByteNeedsAResume",
         {"-s", "f1 56"},
         false,
         "Error: the silence request has no mode byte to make the resume request from: give -u, "
         "or -u off; nothing is sent.\n",
         1},
        {"SilenceWhileListening",
         {"-s", "f1 56 08", "-l"},
         false,
         "Error: -s silences the chatter that -l listens to; give one of them; nothing is "
         "sent.\n",
         1},
        {"QuietTimeNotANumber",
         {"-i", "30,x"},
         true,
         "Can't read \"x\" as the check window of option 'i' (quiet,check in milliseconds, as "
         "in 30,500, neither below 0); nothing is sent\n",
         1},
        {"NoTries", {"-k", "0"}, true, outOfRange('k', "0", 1, 100), 1},
        {"SilencePeriodBelowZero", {"-a", "-1"}, true, outOfRange('a', "-1", 0, 600000), 1},
        // Each silence number has a ceiling too: the waits made from them must not overflow (a
        // quiet time of 2147483647 ms did, in the give-up time of the wait for quiet).
        {"QuietTimeTooLong",
         {"-s", "f1 56 08", "-i", "2147483647"},
         true,
         "Number out of range for option 'i': 2147483647 as the quiet time (from 0 to 10000); "
         "nothing is sent\n",
         1},
        {"CheckWindowTooLong",
         {"-s", "f1 56 08", "-i", "30,60001"},
         true,
         "Number out of range for option 'i': 60001 as the check window (from 0 to 60000); "
         "nothing is sent\n",
         1},
        {"TooManyTries", {"-k", "101"}, true, outOfRange('k', "101", 1, 100), 1},
        {"SilencePeriodTooLong", {"-a", "600001"}, true, outOfRange('a', "600001", 0, 600000), 1},
    };
    // The silence request's companions do nothing without it: a run that would go on unsilenced
    // (or never send the resume asked for) says so instead.
    for (const auto& [letter, value] : std::vector<std::pair<char, std::string>>{
             {'u', "f1 56 09"}, {'i', "30,500"}, {'k', "3"}, {'a', "1000"}}) {
        rows.push_back({std::string("WithoutSilence") + letter,
                        {std::string("-") + letter, value},
                        false,
                        std::string("Error: -") + letter +
                            " belongs to the silence request, and -s gives none; nothing is "
                            "sent.\n",
                        1});
    }
    // The upper-case forms of the letters that take an argument: the scanner gives them none,
    // so "-R f4 57 01" would read the rest as options.
    for (const char letter : std::string("CPRNTWF")) {
        const char lower = static_cast<char>(letter - 'A' + 'a');
        rows.push_back({std::string("UpperCase") + letter,
                        {std::string("-") + letter, "f4 57 01"},
                        true,
                        std::string("Unknown option '") + letter + "'\nOption '" + letter +
                            "' is unknown: the option is -" + lower +
                            ", in lower case; nothing is sent\n",
                        1});
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Rows, KurtoRefusedInput, testing::ValuesIn(inputRows()),
                         rowName<InputRow>);

// Root writes into any folder; without the capability that lets it, root meets the folder's
// mode as any user does.
TEST_F(KurtoBadInput, ALogInAReadOnlyFolderIsRefusedBeforeSending) {
    const std::string folder = dir + "/readonly";
    ASSERT_EQ(mkdir(folder.c_str(), 0555), 0);
    std::vector<std::string> args{"-p", sim.path, "-n", "3", "-f", "readonly/run"};
    std::string program = KURTO_EXE;
    if (geteuid() == 0) {
        if (access(SETPRIV, X_OK) != 0) GTEST_SKIP() << "as root this needs setpriv";
        args.insert(args.begin(),
                    {"--bounding-set", "-dac_override,-dac_read_search", "--", KURTO_EXE});
        program = SETPRIV;
    }
    const KurtoRun run = runKurto(args, dir, AT_ONCE, program);
    EXPECT_FALSE(run.overran);
    EXPECT_TRUE(run.exitedWith(2)) << run.status << run.err;
    EXPECT_THAT(run.out, HasSubstr("Can't open log file readonly/run.alg: Permission denied\n"));
    EXPECT_EQ(received(), "") << "the line carried bytes";
}

} // namespace
