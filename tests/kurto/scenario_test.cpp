// SPDX-License-Identifier: MIT
// Runs the shared scenarios against one build. Built twice from this file: kurto_scenarios runs
// the Linux kurto; kurto_scenarios_wine runs kurto.exe under Wine, and runs the Linux kurto on
// the same scenario too, so the two are compared in the same run. The Windows build to use is
// named by KURTO_WINDOWS_BUILD (its build folder, whose Wine prefix maps COM5 to the file
// wine/com5 there, a link this runner points at the simulator's pseudo-terminal).
#include "scenario.h"

#include <gtest/gtest.h>

#include "../support/run_program.h"
#include "../support/sim_harness.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <regex>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace scenario {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous: the suite shares two loaded cores, and Wine starts slowly.
constexpr auto RUN_LIMIT = 90s;
// How long a terminal run may take to be ready for keys.
constexpr auto KEY_MODE_LIMIT = 20s;
// What a Windows process ended by Ctrl+C returns (STATUS_CONTROL_C_EXIT), as Wine's exit status.
constexpr int CONTROL_C_EXIT_STATUS = 0xC000013A & 0xFF;

enum class Build { linux, windows };

std::string windowsBuild() {
    const char* folder = std::getenv("KURTO_WINDOWS_BUILD");
    return folder != nullptr ? folder : "";
}

// The differences that are the platform's own: line ends, the port's name in the Info line, and
// the system's sentence for an error. What the library says of a line the driver did not take as
// asked is its own, and the same on both; so is the line end after either.
std::string normalised(std::string out) {
    std::string lf;
    for (std::size_t i = 0; i < out.size(); ++i)
        if (!(out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n')) lf += out[i];
    lf = std::regex_replace(
        lf, std::regex("^Info: (/dev/[^\n:]*|COM[0-9]+|\\\\\\\\\\.\\\\COM[0-9]+): "),
        "Info: <port>: ", std::regex_constants::format_first_only);
    return std::regex_replace(lf, std::regex("Windows error: (?!The driver )[^\n]*\n"),
                              "Windows error: <system text>\n");
}

// Log lines with their time stamps left out, for comparing two runs.
[[maybe_unused]] std::string untimed(const std::string& log) {
    return std::regex_replace(log, std::regex("[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3},"), "<time>,");
}

// Whether a Windows program is built for x86-64, from its PE header's machine field.
bool is64Bit(const std::string& program) {
    const std::string image = readFile(program);
    if (image.size() < 0x40) return false;
    const auto at = [&](std::size_t offset) {
        return static_cast<unsigned>(static_cast<unsigned char>(image[offset]));
    };
    const std::size_t header = at(0x3c) | at(0x3d) << 8 | at(0x3e) << 16 | at(0x3f) << 24;
    return header + 6 <= image.size() && (at(header + 4) | at(header + 5) << 8) == 0x8664;
}

class ScenarioRun : public Steering {
  public:
    ScenarioRun(const Scenario& row, Build build) : row_(row), build_(build), during_(row.during) {}
    ~ScenarioRun() override {
        stopSim();
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
        std::error_code ignored; // a folder left behind in /tmp is no failure of the scenario
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }

    Outcome run() {
        char pattern[] = "/tmp/kurto_scenario_XXXXXX";
        if (mkdtemp(pattern) == nullptr) return {};
        dir_ = pattern;
        if (!row_.framesFile.empty()) std::ofstream(dir_ + "/frames.hex") << row_.framesFile;
        if (!startSim()) return {};
        if (row_.terminal) {
            if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return {};
            // Only kurto's standard input may keep the terminal, not what it starts.
            fcntl(master_, F_SETFD, FD_CLOEXEC);
            fcntl(slave_, F_SETFD, FD_CLOEXEC);
        }
        Outcome outcome = runKurto();
        if (row_.terminal) readTerminal(outcome);
        if (row_.logName != nullptr) {
            const std::string path = dir_ + "/" + row_.logName;
            struct stat info;
            outcome.logExists = stat(path.c_str(), &info) == 0;
            outcome.log = readFile(path);
        }
        stopSim();
        outcome.received = received();
        return outcome;
    }

    void interrupt() override { kill(kurtoPid_, SIGINT); }
    // Keys are typed once the terminal is in the mode of a program reading keys one by one:
    // under Wine that is its console, which may take the terminal a moment after kurto's first
    // lines (they go to a pipe of their own, not through the console).
    void type(const std::string& keys) override {
        const auto end = Clock::now() + KEY_MODE_LIMIT;
        termios mode{};
        while (tcgetattr(slave_, &mode) == 0 && (mode.c_lflag & ICANON) != 0 && Clock::now() < end)
            std::this_thread::sleep_for(10ms);
        EXPECT_EQ(mode.c_lflag & ICANON, 0u) << "nothing took the terminal to read keys from it";
        EXPECT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

  private:
    bool startSim() {
        std::vector<std::string> args;
        bool framesGiven = false;
        for (const std::string& option : row_.sim) {
            framesGiven = framesGiven || option == "--frames";
            args.push_back(option == "frames.hex" ? dir_ + "/frames.hex" : option);
        }
        // The recorded frame played back as it stands, so replies are known to the byte.
        if (!framesGiven) args.insert(args.begin(), {"--frames", FIXTURE_FRAMES});
        args.insert(args.end(), {"--transcript", dir_ + "/transcript.txt"});
        sim_ = ::startSim(args);
        device_ = sim_.path;
        EXPECT_EQ(device_.rfind("/dev/", 0), 0u) << "aldlsim did not start";
        return device_.rfind("/dev/", 0) == 0;
    }

    void stopSim() { ::stopSim(sim_); }

    std::string received() { return receivedIn(readFile(dir_ + "/transcript.txt")); }

    // The command line and environment of the build under test. Wine's COM5 is a link to a file
    // of the Windows build's folder; pointing that at this run's pseudo-terminal connects them.
    std::vector<std::string> command(std::vector<std::string>& environment) {
        std::vector<std::string> args;
        for (char** variable = environ; *variable != nullptr; ++variable)
            environment.push_back(*variable);
        if (build_ == Build::linux) {
            args = {KURTO_EXE, "-p", device_};
        } else {
            const std::string folder = windowsBuild();
            const std::string link = folder + "/wine/com5";
            const std::string fresh = link + ".new";
            std::remove(fresh.c_str());
            EXPECT_EQ(symlink(device_.c_str(), fresh.c_str()), 0);
            EXPECT_EQ(std::rename(fresh.c_str(), link.c_str()), 0);
            environment.insert(environment.end(),
                               {"WINEPREFIX=" + folder + "/wine", "WINEDEBUG=-all"});
            // Wine's server and services, started here by the build's own starter, which keeps
            // them off this run's output pipe: they outlive kurto.exe and would hold it open.
            static const bool wineStarted =
                runProgram(folder + "/wine-run", {"cmd", "/c", "exit"}).exitCode == 0;
            EXPECT_TRUE(wineStarted);
            // Wine's own loader for the program's width: Debian's wine script would run a
            // 64-bit program under start.exe, and a Ctrl+C would reach start.exe, not kurto.
            const std::string program = folder + "/bin/kurto.exe";
            const std::string loader =
                is64Bit(program) ? "/usr/lib/wine/wine64" : "/usr/lib/wine/wine";
            environment.push_back("WINELOADER=" + loader);
            args = {loader, program, "-p", row_.windowsPort};
            if (row_.withoutStandardHandles)
                args.insert(args.begin() + 1, folder + "/bin/without_standard_handles.exe");
        }
        args.insert(args.end(), row_.args.begin(), row_.args.end());
        return args;
    }

    // Runs kurto in the run's folder. Without a terminal it has no controlling terminal at all;
    // with one, the pseudo-terminal is its controlling terminal (and under Wine its standard
    // input, from which Wine makes the console). Keys on a piped standard input are no keys: a
    // stop key waits there in every other run.
    Outcome runKurto() {
        int out[2];
        int in[2];
        // Close-on-exec: Wine's server and services, which may start while these are open,
        // outlive kurto and would otherwise hold its output open.
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(write(in[1], "q\n", 2), 2);
        close(in[1]);
        std::vector<std::string> environment;
        std::vector<std::string> args = command(environment);
        std::vector<char*> argv = argvOf(args);
        std::vector<char*> envp = argvOf(environment);
        const bool consoleOnTerminal = row_.terminal && build_ == Build::windows;
        const std::string errPath = dir_ + "/stderr.txt";
        const pid_t pid = fork();
        if (pid == 0) {
            setsid();
            if (row_.terminal) ioctl(slave_, TIOCSCTTY, 0);
            const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(consoleOnTerminal ? slave_ : in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            if (chdir(dir_.c_str()) != 0) _exit(126);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(out[1]);
        close(in[0]);
        kurtoPid_ = pid;
        std::string said;
        const auto end = Clock::now() + RUN_LIMIT;
        bool steering = during_ != nullptr;
        for (;;) {
            pollfd p = {out[0], POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                char chunk[4096];
                const ssize_t n = read(out[0], chunk, sizeof chunk);
                if (n <= 0) break;
                said.append(chunk, static_cast<std::size_t>(n));
            }
            if (steering && during_(*this, said)) steering = false;
            if (Clock::now() > end) {
                ADD_FAILURE() << "kurto did not end; said:\n" << said;
                kill(pid, SIGKILL);
                break;
            }
        }
        close(out[0]);
        int status = 0;
        waitpid(pid, &status, 0);

        Outcome outcome;
        // The banner is the entry's business; what follows it is the run's.
        const std::size_t info = said.find("Info: ");
        outcome.out = normalised(info == std::string::npos ? "" : said.substr(info));
        outcome.err = normalised(readFile(errPath));
        if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
        outcome.interrupted = build_ == Build::linux
                                  ? WIFSIGNALED(status) && WTERMSIG(status) == SIGINT
                                  : outcome.exitCode == CONTROL_C_EXIT_STATUS;
        if (outcome.interrupted) outcome.exitCode = -1;
        return outcome;
    }

    // After a terminal run: the terminal's mode, typed input left over, and any echo.
    void readTerminal(Outcome& outcome) {
        termios mode;
        outcome.keyModeRestored = tcgetattr(slave_, &mode) == 0 && (mode.c_lflag & ICANON) != 0 &&
                                  (mode.c_lflag & ECHO) != 0;
        termios raw = mode;
        cfmakeraw(&raw);
        tcsetattr(slave_, TCSANOW, &raw);
        pollfd unread = {slave_, POLLIN, 0};
        outcome.keysLeftOver = poll(&unread, 1, 0) == 1;
        pollfd shown = {master_, POLLIN, 0};
        char left[64];
        outcome.echoed = poll(&shown, 1, 0) == 1 && read(master_, left, sizeof left) > 0;
    }

    const Scenario& row_;
    Build build_;
    During during_; // a copy per run: a steering step counter starts afresh
    std::string dir_;
    std::string device_;
    SimProcess sim_;
    pid_t kurtoPid_ = -1;
    int master_ = -1;
    int slave_ = -1;
};

class Scenarios : public testing::TestWithParam<Scenario> {};

TEST_P(Scenarios, Run) {
    const Scenario& row = GetParam();
#ifdef UNDER_WINE
    if (windowsBuild().empty()) GTEST_SKIP() << "KURTO_WINDOWS_BUILD names no Windows build";
    if (row.wineSkip != nullptr) GTEST_SKIP() << row.wineSkip;
    const Outcome windows = ScenarioRun(row, Build::windows).run();
    SCOPED_TRACE("kurto.exe under Wine said:\n" + windows.out);
    row.check(windows);
    if (row.sameOnBoth) {
        const Outcome linux = ScenarioRun(row, Build::linux).run();
        EXPECT_EQ(windows.out, linux.out);
        EXPECT_EQ(windows.err, linux.err);
        EXPECT_EQ(untimed(windows.log), untimed(linux.log));
        EXPECT_EQ(windows.exitCode, linux.exitCode);
    }
#else
    const Outcome linux = ScenarioRun(row, Build::linux).run();
    SCOPED_TRACE("kurto said:\n" + linux.out);
    row.check(linux);
#endif
}

#ifdef UNDER_WINE
// A Windows program can be started with no standard handles at all, which a Linux parent cannot
// give it (Wine makes handles of whatever descriptors it has itself by then). Its lines go
// nowhere, the run goes on, and nothing but the requests reaches the port.
TEST(WineStart, WithoutStandardHandlesOnlyTheRequestsReachThePort) {
    if (windowsBuild().empty()) GTEST_SKIP() << "KURTO_WINDOWS_BUILD names no Windows build";
    Scenario row{"WithoutStandardHandles",
                 {},
                 {"-t", PATIENT, "-n", "2", "-w", "20", "-f", "quiet"},
                 nullptr,
                 "quiet.alg"};
    row.withoutStandardHandles = true;
    const Outcome run = ScenarioRun(row, Build::windows).run();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.received, "f4 56 01 b5 f4 56 01 b5");
    EXPECT_EQ(linesOf(run.log, "\r\n").size(), 2u);
}
#endif

INSTANTIATE_TEST_SUITE_P(Table, Scenarios, testing::ValuesIn(scenarios()),
                         [](const testing::TestParamInfo<Scenario>& row) {
                             return std::string(row.param.name);
                         });

} // namespace
} // namespace scenario
