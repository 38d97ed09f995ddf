// SPDX-License-Identifier: MIT
// The built kurto against aldlsim over a pseudo-terminal: what the operator sees, what the log
// holds, and how the process ends. Scenarios that the Windows build must pass alike are rows of
// scenarios.cpp instead, run on both builds; the ones here need Linux (POSIX signals and job
// control, /dev/full, FIFOs, the tty's exclusive hold, a shell pipeline).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/sim_harness.h"
#include "../support/log_text.h"
#include "../support/output_lines.h"
#include "../support/run_program.h"
#include "../support/temp_folder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::HasSubstr;
using testing::Not;

// Generous: the suite shares two loaded cores and may run under the sanitizers.
constexpr auto RUN_LIMIT = 60s;
constexpr const char* PATIENT = "100,10,2000";

const std::string FIXTURE_HEX =
    "f4,95,01,1f,c7,00,00,96,00,00,00,00,00,96,04,14,00,40,73,1a,fc,63,02,00,00,02,81,d6,00,fc,"
    "20,00,02,00,54,00,00,00,00,00,00,00,00,4c,00,00,00,00,00,00,00,80,ff,00,01,00,12,7e,00,1a,"
    "f4,00,00,00,00,00,e9";

// Fills a pipe through a descriptor of its own, so that the next write of its other writer waits.
void fillPipe(int fd) {
    const std::string block(4096, 'x');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    while (write(fd, "x", 1) > 0) {
    }
}

// A temporary working directory for kurto's log files.
class KurtoEndToEnd : public testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(dir.empty()); }
    void TearDown() override {
        stopSim();
        for (const int end : stuckLogEnds)
            if (end >= 0) close(end);
    }

    // Starts aldlsim serving on a fresh pseudo-terminal and learns the device path.
    // Unless `moving`, with the engine's data moving from frame to frame.
    void startSim(std::vector<std::string> options, bool moving = false) {
        // The recorded frame played back as it stands, so replies are known to the byte.
        if (!moving && std::find(options.begin(), options.end(), "--frames") == options.end())
            options.insert(options.begin(), {"--frames", FIXTURE_FRAMES});
        options.insert(options.end(), {"--transcript", dir + "/transcript.txt"});
        sim = ::startSim(options);
        ASSERT_EQ(sim.path.rfind("/dev/", 0), 0u) << "aldlsim did not start";
        device = sim.path;
    }

    void stopSim() { ::stopSim(sim); }

    // Runs kurto with `mode` against every fault of the simulator and checks the log by its
    // transcript.
    void checkAgainstTheTranscript(const std::vector<std::string>& mode);

    std::string transcript() { return readFile(dir + "/transcript.txt"); }

    // Makes the log `name` a FIFO that is full and that nobody drains: a write to it waits until
    // a signal ends it. Both its ends stay open until the test ends.
    void makeStuckLog(const std::string& name) {
        const std::string fifo = dir + "/" + name;
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        stuckLogEnds[0] = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        stuckLogEnds[1] = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(stuckLogEnds[0], 0);
        ASSERT_GE(stuckLogEnds[1], 0);
        fillPipe(stuckLogEnds[1]);
    }

    // What aldlsim received from kurto, as hex pairs in one text.
    std::string received() { return receivedIn(transcript()); }

    struct Run {
        std::string out;
        int status = -1; // as waitpid gives it
    };

    // Runs kurto in `dir` with no controlling terminal, or with `keys` (a pty master) as the
    // slave side's controlling terminal. `during` is called with the output so far until it
    // returns true or kurto ends.
    template <typename During>
    Run runKurto(std::vector<std::string> args, int keysSlave, During during) {
        int out[2];
        EXPECT_EQ(pipe(out), 0);
        // Keys on standard input are no keys: a stop key waits there in every run.
        int in[2];
        EXPECT_EQ(pipe(in), 0);
        EXPECT_EQ(write(in[1], "q\n", 2), 2);
        close(in[1]);
        args.insert(args.begin(), KURTO_EXE);
        std::vector<char*> argv = argvOf(args);
        const pid_t pid = fork();
        if (pid == 0) {
            setsid();
            if (keysSlave >= 0) ioctl(keysSlave, TIOCSCTTY, 0);
            // A suite started as a background job of a script inherits Ctrl+C and Ctrl+\ ignored,
            // and kurto keeps a stop signal its caller ignores; the tests send both.
            for (const int signalNumber : {SIGINT, SIGQUIT})
                signal(signalNumber, SIG_DFL);
            for (const int signalNumber : ignoredInKurto)
                signal(signalNumber, SIG_IGN);
            if (coreFilesAllowed) {
                rlimit core;
                getrlimit(RLIMIT_CORE, &core);
                core.rlim_cur = core.rlim_max;
                setrlimit(RLIMIT_CORE, &core);
            }
            const int null = open("/dev/null", O_RDWR);
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            if (chdir(dir.c_str()) != 0) _exit(126);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        close(in[0]);
        Run run;
        kurtoPid = pid;
        const auto end = Clock::now() + RUN_LIMIT;
        bool waiting = true;
        for (;;) {
            pollfd p = {out[0], POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                char chunk[4096];
                const ssize_t n = read(out[0], chunk, sizeof chunk);
                if (n <= 0) break;
                run.out.append(chunk, static_cast<std::size_t>(n));
            }
            if (waiting && during(run.out)) waiting = false;
            if (Clock::now() > end) {
                ADD_FAILURE() << "kurto did not end; said:\n" << run.out;
                kill(pid, SIGKILL);
                break;
            }
        }
        close(out[0]);
        waitpid(pid, &run.status, 0);
        // The banner is the entry's business; what follows it is the run's.
        const std::size_t info = run.out.find("Info: ");
        if (info != std::string::npos) run.out.erase(0, info);
        return run;
    }

    Run runKurto(std::vector<std::string> args) {
        return runKurto(std::move(args), -1, [](const std::string&) { return true; });
    }

    // Starts kurto in `dir` with its standard output on the pipe `out`, whose write end is closed
    // here; with out[0] at -1, on out[1] alone (a file, or a pipe whose reader is gone). The stop
    // signals act as in a shell pipeline, whatever the test runner ignores, and SIGPIPE as
    // `pipeSignal` says. Standard error goes to `errPath` when one is given.
    pid_t startKurtoInto(const int out[2], std::vector<std::string> args,
                         const std::string& errPath = "", void (*pipeSignal)(int) = SIG_DFL) {
        args.insert(args.begin(), KURTO_EXE);
        std::vector<char*> argv = argvOf(args);
        const pid_t pid = fork();
        if (pid == 0) {
            for (const int signalNumber : {SIGINT, SIGQUIT})
                signal(signalNumber, SIG_DFL);
            signal(SIGPIPE, pipeSignal);
            dup2(out[1], STDOUT_FILENO);
            if (out[0] >= 0) close(out[0]);
            close(out[1]);
            if (!errPath.empty()) {
                const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                dup2(err, STDERR_FILENO);
                close(err);
            }
            if (chdir(dir.c_str()) != 0) _exit(126);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        return pid;
    }

    // The device, and read timeouts patient enough for a loaded machine (the reply's first byte
    // may come 2.8 s after the request, the frame may stall 100 ms) unless the run keeps the
    // defaults to show them.
    std::vector<std::string> withDevice(std::vector<std::string> args, bool patient = true) {
        if (patient) args.insert(args.begin(), {"-t", PATIENT});
        args.insert(args.begin(), {"-p", device});
        return args;
    }

    // The Info lines of a run; `log` is the log's name when -f gives one.
    std::string infoLines(const std::string& request, int samples, int waitMs = 200,
                          const std::string& timeouts = "20,10,50", const std::string& log = "") {
        return "Info: " + device + ": baud=8192 parity=N data=8 stop=1\n" +
               "Info: Request: " + request + "\n" + "Info: Timeout: " + timeouts + " ms\n" +
               "Info: Wait: " + std::to_string(waitMs) + " ms\n" +
               "Info: Samples: " + std::to_string(samples) + "\n" +
               "Info: Use -h to show options.\n" + (log.empty() ? "" : "Info: Log: " + log + "\n") +
               "\n";
    }

    // Whether the device still carries an exclusive hold (TIOCEXCL). The kernel keeps it on the
    // tty, so one left set outlives kurto and refuses every later run by a user who is not root;
    // root can still open the device and look at the flag.
    bool portHeld() {
        const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return errno == EBUSY;
        int exclusive = 0;
        const bool known = ioctl(fd, TIOCGEXCL, &exclusive) == 0;
        close(fd);
        return !known || exclusive != 0;
    }

    static bool exitedWith(const Run& run, int code) {
        return WIFEXITED(run.status) && WEXITSTATUS(run.status) == code;
    }

    TempFolder tempFolder{"kurto_e2e"};
    std::string dir = tempFolder.path;
    std::string device;
    std::vector<int> ignoredInKurto; // as nohup and background jobs leave them
    bool coreFilesAllowed = false;   // as far as the hard limit lets kurto write them
    SimProcess sim;
    int stuckLogEnds[2] = {-1, -1};
    pid_t kurtoPid = -1;
};

// The terminal is back in line-by-line mode with echo, as a shell expects it.
bool keyModeRestored(int terminal) {
    termios mode;
    return tcgetattr(terminal, &mode) == 0 && (mode.c_lflag & ICANON) != 0 &&
           (mode.c_lflag & ECHO) != 0;
}

bool inKeyMode(int terminal) {
    termios mode;
    return tcgetattr(terminal, &mode) == 0 && (mode.c_lflag & (ICANON | ECHO)) == 0;
}

// A small job-control shell around kurto, as dash is (it restores no terminal mode): it leads
// the session of a pseudo-terminal and runs kurto as a job in a process group of its own, in
// the foreground. On the test's word it waits for the job to stop, continues it in the
// foreground or the background, or waits for its end; each answer is the wait status.
class JobShell {
  public:
    JobShell(std::vector<std::string> args, const std::string& dir) {
        EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        fcntl(master, F_SETFD, FD_CLOEXEC);
        int out[2], ask[2], answer[2], go[2];
        EXPECT_EQ(pipe(out), 0);
        EXPECT_EQ(pipe(ask), 0);
        EXPECT_EQ(pipe(answer), 0);
        EXPECT_EQ(pipe(go), 0);
        args.insert(args.begin(), KURTO_EXE);
        std::vector<char*> argv = argvOf(args);
        shell = fork();
        if (shell == 0) {
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            for (const int job : {SIGTSTP, SIGTTIN, SIGTTOU})
                signal(job, SIG_IGN);
            const pid_t kurto = fork();
            if (kurto == 0) {
                setpgid(0, 0);
                for (const int job : {SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE})
                    signal(job, SIG_DFL);
                char ready;
                if (read(go[0], &ready, 1) != 1) _exit(125);
                const int null = open("/dev/null", O_RDWR);
                dup2(null, STDIN_FILENO);
                dup2(out[1], STDOUT_FILENO);
                dup2(null, STDERR_FILENO);
                if (chdir(dir.c_str()) != 0) _exit(126);
                execv(argv[0], argv.data());
                _exit(127);
            }
            setpgid(kurto, kurto);
            tcsetpgrp(slave, kurto);
            if (write(go[1], "g", 1) != 1 || write(answer[1], &kurto, sizeof kurto) < 0) _exit(1);
            char word;
            while (read(ask[0], &word, 1) == 1) {
                int status = 0;
                if (word == 'f') tcsetpgrp(slave, kurto);
                if (word == 'f' || word == 'b') kill(-kurto, SIGCONT);
                if (word == 'z' || word == 'e') waitpid(kurto, &status, WUNTRACED);
                if (word == 'z') tcsetpgrp(slave, getpgrp()); // the shell takes the terminal
                if (write(answer[1], &status, sizeof status) < 0 || word == 'e') break;
            }
            _exit(0);
        }
        close(out[1]);
        close(ask[0]);
        close(answer[1]);
        close(go[0]);
        close(go[1]);
        output = out[0];
        asking = ask[1];
        answers = answer[0];
        EXPECT_TRUE(receive(&kurtoPid, sizeof kurtoPid));
    }
    ~JobShell() {
        if (kurtoPid > 0) kill(kurtoPid, SIGKILL);
        kill(shell, SIGKILL);
        waitpid(shell, nullptr, 0);
        for (const int fd : {output, asking, answers, master, slave})
            close(fd);
    }
    JobShell(const JobShell&) = delete;
    JobShell& operator=(const JobShell&) = delete;

    // 'z': wait for the job to stop; 'f', 'b': continue it in the foreground or the background;
    // 'e': wait for its end. Returns the wait status, or -1 when the shell did not answer.
    int tell(char word) {
        int status = -1;
        if (write(asking, &word, 1) != 1 || !receive(&status, sizeof status)) return -1;
        if (word == 'e' && (WIFEXITED(status) || WIFSIGNALED(status))) kurtoPid = -1;
        return status;
    }

    // Reads kurto's output until it shows `count` Reply lines in all (or to its end).
    bool replies(std::size_t count) {
        const auto end = Clock::now() + RUN_LIMIT;
        while (linesStarting(shown, "Reply").size() < count && Clock::now() < end) {
            pollfd p = {output, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char chunk[4096];
            const ssize_t n = read(output, chunk, sizeof chunk);
            if (n <= 0) break;
            shown.append(chunk, static_cast<std::size_t>(n));
        }
        return linesStarting(shown, "Reply").size() >= count;
    }

    int master = -1;
    int slave = -1;
    pid_t kurtoPid = -1;
    std::string shown;

  private:
    bool receive(void* into, std::size_t size) {
        pollfd p = {answers, POLLIN, 0};
        const int limit = static_cast<int>(std::chrono::milliseconds(RUN_LIMIT).count());
        return poll(&p, 1, limit) == 1 && read(answers, into, size) == static_cast<ssize_t>(size);
    }

    pid_t shell = -1;
    int output = -1;
    int asking = -1;
    int answers = -1;
};

TEST_F(KurtoEndToEnd, LogLinesEndInCrLfAndRunsAppend) {
    startSim({});
    std::string said;
    for (int i = 0; i < 2; ++i) {
        const Run run = runKurto(withDevice({"-n", "2", "-w", "20", "-f", "day.txt"}));
        EXPECT_TRUE(exitedWith(run, 0));
        // The second run says it adds to the first one's lines.
        EXPECT_THAT(run.out, HasSubstr(i == 0 ? "Info: Log: day.alg\n"
                                              : "Info: Log: appending to day.alg (2 lines)\n"));
        said += run.out;
    }
    const std::string log = readFile(dir + "/day.alg");
    const auto lines = linesOf(log, "\r\n");
    ASSERT_EQ(lines.size(), 4u) << log << said << transcript();
    for (const std::string& line : lines)
        EXPECT_THAT(line, testing::MatchesRegex("[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\\.[0-9]{3}," +
                                                decimalOf(FIXTURE_HEX)));
    EXPECT_EQ(log.find('\n'), log.find("\r\n") + 1); // no bare line feed
}

// -d puts the start's local date and time into the log's name, before its extension; the Info
// line names that file, and the replies are in it.
TEST_F(KurtoEndToEnd, DatedLogNameHoldsTheStartsDateAndTime) {
    startSim({});
    const std::time_t before = std::time(nullptr);
    const Run run = runKurto(withDevice({"-n", "2", "-w", "20", "-d", "-f", "drive.txt"}));
    const std::time_t after = std::time(nullptr);
    EXPECT_TRUE(exitedWith(run, 0)) << run.out;
    std::vector<std::string> names;
    for (std::time_t at = before; at <= after; ++at) {
        std::tm local{};
        localtime_r(&at, &local);
        char name[64];
        std::strftime(name, sizeof name, "drive-%Y%m%d-%H%M%S.alg", &local);
        if (access((dir + "/" + name).c_str(), F_OK) == 0) names.push_back(name);
    }
    ASSERT_EQ(names.size(), 1u) << run.out;
    EXPECT_THAT(run.out, HasSubstr("Info: Log: " + names[0] + "\n"));
    EXPECT_EQ(linesOf(readFile(dir + "/" + names[0]), "\r\n").size(), 2u);
    EXPECT_NE(access((dir + "/drive.alg").c_str(), F_OK), 0);
}

// Milliseconds since midnight, local time, of a wall clock reading.
long long msOfDay(std::chrono::system_clock::time_point at) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    std::tm local{};
    localtime_r(&seconds, &local);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch());
    return ((local.tm_hour * 60LL + local.tm_min) * 60 + local.tm_sec) * 1000 + ms.count() % 1000;
}

// The requests are at least the -w wait apart on the line, as the simulator saw them come; the
// log's time stamps are the wall clock's, to the millisecond, and as far apart as the samples.
TEST_F(KurtoEndToEnd, RequestsKeepTheWaitApartAndTheLogStampsFollowTheClock) {
    startSim({});
    const int waitMs = 400;
    const auto before = std::chrono::system_clock::now();
    const Run run = runKurto(withDevice({"-n", "5", "-w", std::to_string(waitMs), "-f", "clock"}));
    const auto after = std::chrono::system_clock::now();
    EXPECT_TRUE(exitedWith(run, 0)) << run.out;
    stopSim(); // the transcript is written out as the simulator ends

    // When the first byte of each request came: the requests are all the simulator received.
    std::vector<long long> requestUs;
    std::size_t bytes = 0;
    for (const std::string& line : linesOf(transcript())) {
        const std::size_t rx = line.find(" rx ");
        if (rx == std::string::npos) continue;
        const std::size_t count = hexBytes(line.substr(rx + 4)).size();
        if (bytes % 4 == 0) requestUs.push_back(std::stoll(line.substr(0, rx)));
        bytes += count;
    }
    ASSERT_EQ(requestUs.size(), 5u) << transcript();
    for (std::size_t i = 1; i < requestUs.size(); ++i)
        EXPECT_GE(requestUs[i] - requestUs[i - 1], waitMs * 1000LL) << "requests " << i;

    const auto logged = linesOf(readFile(dir + "/clock.alg"), "\r\n");
    ASSERT_EQ(logged.size(), 5u);
    const long long first = msOfDay(before), last = msOfDay(after);
    if (last < first) GTEST_SKIP() << "the run spanned midnight";
    long long previous = -1;
    for (const std::string& line : logged) {
        int hours = 0, minutes = 0, seconds = 0, ms = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d:%d:%d.%d,", &hours, &minutes, &seconds, &ms), 4)
            << line;
        const long long stamp = ((hours * 60LL + minutes) * 60 + seconds) * 1000 + ms;
        EXPECT_GE(stamp, first) << line;
        EXPECT_LE(stamp, last) << line;
        // Each reply is logged a wait after its request went out, the next request after that.
        if (previous >= 0) {
            EXPECT_GE(stamp - previous, waitMs) << line;
        }
        previous = stamp;
    }
}

TEST_F(KurtoEndToEnd, StopSignalCutsALongPauseShort) {
    startSim({});
    const auto start = Clock::now();
    const Run run = runKurto(withDevice({"-n", "5", "-w", "600000", "-f", "paused"}), -1,
                             [this](const std::string& out) {
                                 if (linesStarting(out, "Echo").empty()) return false;
                                 kill(kurtoPid, SIGTERM);
                                 return true;
                             });
    EXPECT_LT(Clock::now() - start, 30s);
    ASSERT_TRUE(WIFSIGNALED(run.status)) << run.status;
    EXPECT_EQ(WTERMSIG(run.status), SIGTERM);
    // Right after the echo the reply is not in yet: what came of it, if anything, is no reply.
    EXPECT_THAT(run.out, HasSubstr("\nEcho       0: f4,56,01,b5\n"));
    EXPECT_THAT(linesStarting(run.out, "Reply"), testing::IsEmpty());
    EXPECT_THAT(linesOf(run.out).back(), testing::EndsWith("; ended by SIGTERM."));
    EXPECT_EQ(readFile(dir + "/paused.alg"), "");
}

// A stop while a reply is coming cuts its read short: what came of it is no reply, so it is
// shown as stray and not logged, and the log keeps holding exactly the Reply lines. Each reply
// pauses for seconds a third of the way in, so the stop comes in the middle of one.
TEST_F(KurtoEndToEnd, AStopDuringTheReplyShowsWhatCameAsStrayAndLogsNothing) {
    for (const char* mode : {"-w", "-x"}) {
        SCOPED_TRACE(mode);
        startSim({"--gap-ms", "5000"});
        std::remove((dir + "/cut.alg").c_str());
        std::vector<std::string> args{"-n", "3", "-t", "10000,10,20000", "-w", "20", "-f", "cut"};
        if (std::string(mode) == "-x") args.push_back("-x");
        Clock::time_point echoed{};
        const Run run = runKurto(withDevice(args, false), -1, [&](const std::string& out) {
            if (linesStarting(out, "Echo").empty()) return false;
            if (echoed == Clock::time_point{}) echoed = Clock::now();
            // Well inside the pause, which begins some 50 ms after the echo.
            if (Clock::now() - echoed < 1500ms) return false;
            kill(kurtoPid, SIGINT);
            return true;
        });
        ASSERT_TRUE(WIFSIGNALED(run.status)) << run.status << run.out;
        EXPECT_EQ(WTERMSIG(run.status), SIGINT);
        EXPECT_THAT(run.out, HasSubstr("\nStray      0: " + FIXTURE_HEX.substr(0, 3 * 3 - 1)))
            << run.out;
        EXPECT_THAT(run.out, Not(HasSubstr("Reply"))) << run.out;
        EXPECT_THAT(run.out, Not(HasSubstr("Bad Checksum"))) << run.out;
        EXPECT_EQ(readFile(dir + "/cut.alg"), "");
        stopSim();
    }
}

// A stop that comes while the log opens (a FIFO nobody reads, as a stuck drive holds the open)
// ends the run through the close like any other: the port's hold is given back, and the Info
// lines shown before are not lost.
TEST_F(KurtoEndToEnd, AStopWhileTheLogOpensGivesThePortBack) {
    startSim({});
    ASSERT_EQ(mkfifo((dir + "/fifo.alg").c_str(), 0600), 0);
    Clock::time_point shown{};
    const auto start = Clock::now();
    const Run run = runKurto(
        withDevice({"-n", "3", "-w", "20", "-f", "fifo"}), -1, [&](const std::string& out) {
            // Stopped in the open, or not telling (the lines lost).
            const bool told = out.find("Info: Log: fifo.alg\n") != std::string::npos;
            if (!told && Clock::now() - start < 5s) return false;
            if (shown == Clock::time_point{}) shown = Clock::now();
            if (Clock::now() - shown < 500ms) return false;
            kill(kurtoPid, SIGINT);
            return true;
        });
    ASSERT_TRUE(WIFSIGNALED(run.status)) << run.status;
    EXPECT_EQ(WTERMSIG(run.status), SIGINT);
    EXPECT_THAT(run.out, testing::StartsWith(infoLines("f4,56,01,b5", 3, 20, PATIENT, "fifo.alg")));
    EXPECT_THAT(run.out, Not(HasSubstr("Request    0"))) << run.out;
    EXPECT_FALSE(portHeld());
}

TEST_F(KurtoEndToEnd, EveryEndGivesUpThePortsExclusiveHold) {
    startSim({});
    const std::vector<std::vector<std::string>> runs = {
        {"-n", "1", "-w", "20"},
        {"-c", "baud=8192 parity=X"}, // refused after the device opened
        {"-n", "1", "-f", "no-such-dir/run"},
    };
    for (const auto& args : runs) {
        const Run run = runKurto(withDevice(args));
        EXPECT_FALSE(portHeld()) << args[1] << "\n" << run.out;
    }
}

// A full disk is said when it happens, on a line of its own, and ends the samples: every later
// reply would be shown and not logged.
TEST_F(KurtoEndToEnd, ALogLineThatIsLostEndsTheSamples) {
    startSim({});
    ASSERT_EQ(symlink("/dev/full", (dir + "/full.alg").c_str()), 0);
    const Run run = runKurto(withDevice({"-n", "3", "-w", "20", "-f", "full"}));
    EXPECT_TRUE(exitedWith(run, 1)) << run.status;
    EXPECT_THAT(run.out, testing::EndsWith("Reply      0: " + FIXTURE_HEX +
                                           "\nError: log file full.alg is incomplete, a line did "
                                           "not reach it: No space left on device\n" +
                                           summary(1, 1, true, 0, 0, 0, "the log failing")));
}

// Each log line is handed to the system before the next request, so a kill that cannot be
// caught loses nothing that was shown. The third request gets no reply, so the kill comes
// while kurto waits for it.
TEST_F(KurtoEndToEnd, KillLosesNoShownReply) {
    startSim({"--drop-every", "3"});
    const Run run = runKurto(withDevice({"-n", "3", "-w", "20", "-f", "killed"}), -1,
                             [this](const std::string& out) {
                                 if (linesStarting(out, "Echo       2").empty()) return false;
                                 kill(kurtoPid, SIGKILL);
                                 return true;
                             });
    ASSERT_TRUE(WIFSIGNALED(run.status)) << run.status;
    const auto replies = linesStarting(run.out, "Reply");
    ASSERT_EQ(replies.size(), 2u) << run.out;
    const auto logged = linesOf(readFile(dir + "/killed.alg"), "\r\n");
    ASSERT_EQ(logged.size(), 2u);
    for (const std::string& line : logged)
        EXPECT_THAT(line, testing::EndsWith(loggedTail(FIXTURE_HEX)));
}

// The unit's answers the simulator sent, in order, by its transcript's answer lines: each as it
// went out, cut short where a fault cut it, without the stray bytes a fault put ahead of it.
std::vector<std::vector<std::uint8_t>> framesSent(const std::string& transcript) {
    std::vector<std::vector<std::uint8_t>> frames;
    for (const std::string& line : linesOf(transcript)) {
        const std::size_t answer = line.find(" answer ");
        if (answer == std::string::npos) continue;
        auto bytes = hexBytes(line.substr(answer + 8));
        bytes.erase(bytes.begin(), std::find(bytes.begin(), bytes.end(), 0xf4));
        frames.push_back(bytes);
    }
    return frames;
}

// The bytes of a log line, after its time stamp.
std::vector<std::uint8_t> bytesLogged(const std::string& line) {
    std::vector<std::uint8_t> bytes;
    std::stringstream fields(line.substr(line.find(',') + 1));
    for (std::string field; std::getline(fields, field, ',');)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(field)));
    return bytes;
}

// A frame as a line of the simulator's --frames file.
std::string frameLine(const std::vector<std::uint8_t>& frame) {
    std::string line;
    for (const std::uint8_t byte : frame) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X ", byte);
        line += pair;
    }
    return line + "\n";
}

// Frames that end in the unit's id F4 (their checksum), each with its own counter: a cut
// reply's tail then ends in what looks like the start of a frame, right ahead of the next one.
std::string framesEndingInTheId() {
    std::string text;
    for (int counter = 0; counter < 8; ++counter) {
        std::string hex = FIXTURE_HEX.substr(0, FIXTURE_HEX.size() - 3); // its checksum left out
        std::replace(hex.begin(), hex.end(), ',', ' ');
        std::vector<std::uint8_t> frame = hexBytes(hex);
        frame[3] = static_cast<std::uint8_t>(counter);
        frame.push_back(0xf4);
        frame[4] = static_cast<std::uint8_t>(frame[4] - sum8(frame));
        text += frameLine(frame);
    }
    return text;
}

// Frames with what looks like the start of another (F4 60) two thirds into them, past where the
// simulator's pause cuts a reply: the cut reply's tail then holds a start of its own, ahead of
// the next reply.
std::string framesWithAStartInside() {
    std::string text;
    for (int counter = 0; counter < 8; ++counter) {
        std::string hex = FIXTURE_HEX;
        std::replace(hex.begin(), hex.end(), ',', ' ');
        std::vector<std::uint8_t> frame = hexBytes(hex);
        frame[3] = static_cast<std::uint8_t>(counter);
        frame[36] = 0xf4;
        frame[37] = 0x60;
        frame.back() = 0;
        frame.back() = static_cast<std::uint8_t>(-sum8(frame));
        text += frameLine(frame);
    }
    return text;
}

// Frames with a barometer byte of F4 followed by the oxygen sensor's 0x65 two thirds into them,
// past where the simulator's pause cuts a reply: the cut reply's tail holds what looks like the
// header of a 19-byte frame, but not the mode byte.
std::string framesWithBaroF4() {
    std::string text;
    for (int counter = 0; counter < 8; ++counter) {
        std::string hex = FIXTURE_HEX;
        std::replace(hex.begin(), hex.end(), ',', ' ');
        std::vector<std::uint8_t> frame = hexBytes(hex);
        frame[3] = static_cast<std::uint8_t>(counter);
        frame[36] = 0xf4;
        frame[37] = 0x65;
        frame[38] = 0x65;
        frame.back() = 0;
        frame.back() = static_cast<std::uint8_t>(-sum8(frame));
        text += frameLine(frame);
    }
    return text;
}

// A reply that pauses in its middle longer than t1 is cut there; its tail comes after the next
// request went out, ahead of the next reply. The reply is looked for where it begins, so the
// tail is shown as stray and never joins the reply after it: every log line is a frame the
// simulator sent, whole, or the cut one, and they come in the order they were sent.
TEST_F(KurtoEndToEnd, AReplysLateTailIsNeverSplicedOntoTheNextOne) {
    const std::string idAtTheEnd = dir + "/id_at_the_end.hex";
    std::ofstream(idAtTheEnd) << framesEndingInTheId();
    const std::string startInside = dir + "/start_inside.hex";
    std::ofstream(startInside) << framesWithAStartInside();
    const std::string baro = dir + "/baro.hex";
    std::ofstream(baro) << framesWithBaroF4();
    const struct {
        std::vector<std::string> sim, kurto;
    } cases[] = {
        {{"--gap-ms", "300", "--gap-at", "3"}, {"-n", "8", "-w", "20"}},
        {{"--gap-ms", "300", "--gap-at", "3"}, {"-n", "8", "-w", "20", "-x"}},
        {{"--gap-ms", "100", "--gap-every", "2"}, {"-n", "8", "-w", "0"}},
        {{"--gap-ms", "100", "--gap-every", "2"}, {"-n", "8", "-w", "0", "-x"}},
        {{"--frames", idAtTheEnd, "--gap-ms", "300", "--gap-at", "3"}, {"-n", "8", "-w", "20"}},
        {{"--frames", idAtTheEnd, "--gap-ms", "300", "--gap-at", "3"},
         {"-n", "8", "-w", "20", "-x"}},
        {{"--frames", startInside, "--gap-ms", "300", "--gap-at", "3"}, {"-n", "8", "-w", "20"}},
        {{"--frames", baro, "--gap-ms", "100", "--gap-every", "2"}, {"-n", "8", "-w", "20"}},
        {{"--frames", baro, "--gap-ms", "100", "--gap-every", "2"}, {"-n", "8", "-w", "20", "-x"}},
        // A paused reply's tail with no reply behind it: the tail is no reply.
        {{"--gap-ms", "60", "--gap-every", "2", "--drop-every", "3"}, {"-n", "9", "-w", "5"}},
        {{"--gap-ms", "60", "--gap-every", "2", "--drop-every", "3"},
         {"-n", "9", "-w", "5", "-x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.sim) + " " + testing::PrintToString(c.kurto));
        startSim(c.sim, true);
        std::remove((dir + "/tail.alg").c_str());
        std::vector<std::string> args = c.kurto;
        args.insert(args.end(), {"-f", "tail"});
        const Run run = runKurto(withDevice(args, false));
        EXPECT_TRUE(exitedWith(run, 0)) << run.status;
        stopSim(); // the transcript is written out as the simulator ends
        const auto frames = framesSent(transcript());
        const auto logged = linesOf(readFile(dir + "/tail.alg"), "\r\n");
        EXPECT_EQ(logged.size(), linesStarting(run.out, "Reply").size()) << run.out;
        EXPECT_GE(logged.size(), 4u) << run.out;
        std::size_t next = 0; // the first sent frame a later log line may be
        for (const std::string& line : logged) {
            const auto bytes = bytesLogged(line);
            const auto sentAs = std::find_if(
                frames.begin() + static_cast<long>(next), frames.end(), [&](const auto& frame) {
                    return !bytes.empty() && bytes.size() <= frame.size() &&
                           std::equal(bytes.begin(), bytes.end(), frame.begin());
                });
            ASSERT_NE(sentAs, frames.end())
                << "no frame the simulator sent, in its order: " << line << "\n"
                << run.out << transcript();
            next = static_cast<std::size_t>(sentAs - frames.begin()) + 1;
        }
    }
}

// Every fault switch of the simulator at once, with a body computer chattering every 300 ms,
// over a few hundred samples of the moving engine data: each log line is one answer the
// simulator sent (whole, or a prefix of it: the reply cut), in the order they were sent, and
// every whole answer it sent is in the log, whole or cut where it paused.
void KurtoEndToEnd::checkAgainstTheTranscript(const std::vector<std::string>& mode) {
    startSim({"--chatter-ms", "300", "--bad-checksum-every", "7", "--truncate-every", "11",
              "--drop-every", "13", "--garbage-every", "5", "--gap-ms", "60", "--gap-every", "3"},
             true);
    std::vector<std::string> args{"-p", device, "-n", "200", "-w", "5", "-f", "faults"};
    args.insert(args.end(), mode.begin(), mode.end());
    const Run run = runKurto(args);
    EXPECT_TRUE(exitedWith(run, 0)) << run.status;
    stopSim(); // the transcript is written out as the simulator ends
    const auto answers = framesSent(transcript());
    const auto logged = linesOf(readFile(dir + "/faults.alg"), "\r\n");
    EXPECT_EQ(logged.size(), linesStarting(run.out, "Reply").size());
    const auto prefixOf = [](const std::vector<std::uint8_t>& line,
                             const std::vector<std::uint8_t>& frame) {
        return !line.empty() && line.size() <= frame.size() &&
               std::equal(line.begin(), line.end(), frame.begin());
    };
    std::vector<bool> inTheLog(answers.size(), false);
    std::size_t next = 0; // the first answer a later log line may be
    for (const std::string& line : logged) {
        const auto bytes = bytesLogged(line);
        const auto sentAs =
            std::find_if(answers.begin() + static_cast<long>(next), answers.end(),
                         [&](const auto& frame) { return prefixOf(bytes, frame); });
        ASSERT_NE(sentAs, answers.end()) << "no answer the simulator sent, in its order: " << line
                                         << "\n"
                                         << run.out;
        next = static_cast<std::size_t>(sentAs - answers.begin()) + 1;
        inTheLog[next - 1] = true;
    }
    EXPECT_GE(logged.size(), 100u) << "most samples have their reply";
    for (std::size_t i = 0; i < answers.size(); ++i) {
        const auto& frame = answers[i];
        const bool whole = frame.size() >= 2 && frame.size() == 3u + frame[1] - 0x55u;
        if (whole) {
            EXPECT_TRUE(inTheLog[i]) << "answer " << i << " is missing from the log: "
                                     << testing::PrintToString(frame) << "\n"
                                     << run.out;
        }
    }
}

TEST_F(KurtoEndToEnd, EveryFaultAndChatterLogOnlyFramesTheSimulatorSent) {
    checkAgainstTheTranscript({});
}

TEST_F(KurtoEndToEnd, EveryFaultAndChatterLogOnlyFramesTheSimulatorSentExactMode) {
    checkAgainstTheTranscript({"-x"});
}

using Bytes = std::vector<unsigned char>;

// A far end on the pty `master` that answers each request (4 bytes) with the next of `answers`.
std::thread answerEachRequest(int master, std::vector<Bytes> answers) {
    return std::thread([master, answers = std::move(answers)] {
        for (const auto& answer : answers) {
            std::size_t heard = 0;
            while (heard < 4) {
                pollfd p = {master, POLLIN, 0};
                if (poll(&p, 1, 20000) <= 0) return;
                unsigned char in[16];
                const ssize_t n = read(master, in, sizeof in);
                if (n <= 0) return;
                heard += static_cast<std::size_t>(n);
            }
            if (write(master, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size()))
                return;
        }
    });
}

// A far end of the test's own on a pseudo-terminal, for the order of bytes the simulator's line
// never makes: bytes ahead of the echo. It answers each request (4 bytes) with what `answers`
// holds for it.
TEST_F(KurtoEndToEnd, BytesAheadOfTheEchoAreShownAsStray) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    char name[64];
    ASSERT_EQ(ttyname_r(slave, name, sizeof name), 0);
    termios raw;
    ASSERT_EQ(tcgetattr(master, &raw), 0);
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(master, TCSANOW, &raw), 0);
    // The slave stays open here as well, or the master would read as hung up until kurto opens it.
    const Bytes echo = {0xF4, 0x56, 0x01, 0xB5};
    const Bytes reply = {0xF4, 0x59, 0x01, 0x11, 0x22, 0x33, 0x4C};
    const auto then = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<Bytes> answers = {
        then(then({0x63, 0x02, 0x00}, echo), reply), // a tail ahead of the echo
        Bytes(300, 0x11),  // no echo, and more noise than the search looks through
        then(echo, reply), // and all is well again
    };
    std::thread farEnd = answerEachRequest(master, answers);
    const Run run = runKurto({"-p", name, "-n", "3", "-w", "20", "-t", PATIENT, "-f", "stray"});
    farEnd.join();
    close(slave);
    close(master);
    EXPECT_TRUE(exitedWith(run, 0)) << run.status;
    const std::string hexReply = "f4,59,01,11,22,33,4c";
    const auto noise = [](int count) {
        std::string hex = "11";
        for (int i = 1; i < count; ++i)
            hex += ",11";
        return hex;
    };
    device = name;
    EXPECT_EQ(run.out, infoLines("f4,56,01,b5", 3, 20, PATIENT, "stray.alg") +
                           "Request    0: f4,56,01,b5\n"
                           "Stray      0: 63,02,00\n"
                           "Echo       0: f4,56,01,b5\n"
                           "Reply      0: " +
                           hexReply + "\n" +
                           "Request    1: f4,56,01,b5\n"
                           "Echo       1: " +
                           noise(240) + "\n" + "Stray      1: " + noise(60) + "\n" +
                           "No reply came.\n" + sample(2, hexReply) +
                           summary(3, 2, true, 0, 1, 2, "the last sample"));
    // Only the replies reach the log: noise that begins no frame is none.
    EXPECT_EQ(linesOf(readFile(dir + "/stray.alg"), "\r\n").size(), 2u);
}

// An interface whose far end answers in turn: a reply pauses halfway, and the echo of the next
// request comes only after the reply's tail. The echo read finds nothing, the reply read gets
// the tail, then that echo, then the reply: the tail and the echo are shown as stray, the reply
// behind them is logged, in either read mode.
TEST_F(KurtoEndToEnd, AnEchoThatComesAfterAPausedReplysTailIsNoReply) {
    const Bytes echo = {0xF4, 0x56, 0x01, 0xB5};
    std::vector<Bytes> replies;
    for (int counter = 0; counter < 3; ++counter) {
        std::string hex = FIXTURE_HEX;
        std::replace(hex.begin(), hex.end(), ',', ' ');
        Bytes frame = hexBytes(hex);
        frame[3] = static_cast<unsigned char>(counter);
        frame.back() = 0;
        frame.back() = static_cast<unsigned char>(-sum8(frame));
        replies.push_back(frame);
    }
    const auto hexOf = [](const Bytes& bytes) {
        std::string text;
        for (const unsigned char byte : bytes) {
            char pair[4];
            std::snprintf(pair, sizeof pair, text.empty() ? "%02x" : ",%02x", byte);
            text += pair;
        }
        return text;
    };
    const Bytes head(replies[0].begin(), replies[0].begin() + 30);
    const Bytes tail(replies[0].begin() + 30, replies[0].end());
    for (const char* mode : {"-w", "-x"}) {
        SCOPED_TRACE(mode);
        int master = -1, slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        char name[64];
        ASSERT_EQ(ttyname_r(slave, name, sizeof name), 0);
        termios raw;
        ASSERT_EQ(tcgetattr(master, &raw), 0);
        cfmakeraw(&raw);
        ASSERT_EQ(tcsetattr(master, TCSANOW, &raw), 0);
        std::thread farEnd([&] {
            const auto heardARequest = [&] {
                std::size_t heard = 0;
                while (heard < 4) {
                    pollfd p = {master, POLLIN, 0};
                    if (poll(&p, 1, 20000) <= 0) return false;
                    unsigned char in[16];
                    const ssize_t n = read(master, in, sizeof in);
                    if (n <= 0) return false;
                    heard += static_cast<std::size_t>(n);
                }
                return true;
            };
            const auto send = [&](const Bytes& bytes) {
                return write(master, bytes.data(), bytes.size()) ==
                       static_cast<ssize_t>(bytes.size());
            };
            if (!heardARequest() || !send(echo) || !send(head)) return;
            // Longer than the next request's echo read lasts (t2 * 4 + t3 = 90 ms), shorter than
            // that and the pause and the header read of exact mode (t2 * 3 + t3 = 80 ms).
            std::this_thread::sleep_for(250ms);
            if (!send(tail)) return;
            for (int n = 1; n < 3; ++n)
                if (!heardARequest() || !send(echo) || !send(replies[static_cast<std::size_t>(n)]))
                    return;
        });
        std::remove((dir + "/turn.alg").c_str());
        std::vector<std::string> args{"-p", name, "-n", "3", "-w", "100", "-f", "turn"};
        if (std::string(mode) == "-x") args.push_back("-x");
        const Run run = runKurto(args);
        farEnd.join();
        close(slave);
        close(master);
        EXPECT_TRUE(exitedWith(run, 0)) << run.status;
        EXPECT_THAT(run.out, HasSubstr("Bad Checksum\nReply      0: " + hexOf(head) + "\n"));
        EXPECT_THAT(run.out, HasSubstr("Stray      1: " + hexOf(tail) + "\nStray      1: " +
                                       hexOf(echo) + "\nReply      1: " + hexOf(replies[1]) +
                                       "\n"));
        const auto logged = linesOf(readFile(dir + "/turn.alg"), "\r\n");
        ASSERT_EQ(logged.size(), 3u) << run.out;
        for (int n = 1; n < 3; ++n)
            EXPECT_THAT(logged[static_cast<std::size_t>(n)],
                        testing::EndsWith(loggedTail(hexOf(replies[static_cast<std::size_t>(n)]))))
                << run.out;
    }
}

// Exact mode: a header cut short is shown once, as stray ahead of the line that says so, and the
// next sample is whole.
TEST_F(KurtoEndToEnd, AHeaderCutShortIsShownOnceAsStray) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    char name[64];
    ASSERT_EQ(ttyname_r(slave, name, sizeof name), 0);
    termios raw;
    ASSERT_EQ(tcgetattr(master, &raw), 0);
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(master, TCSANOW, &raw), 0);
    std::thread farEnd = answerEachRequest(
        master, {{0xF4, 0x56, 0x01, 0xB5, 0xF4, 0x58},
                 {0xF4, 0x56, 0x01, 0xB5, 0xF4, 0x59, 0x01, 0x11, 0x22, 0x33, 0x4C}});
    const Run run = runKurto({"-p", name, "-x", "-n", "2", "-w", "20", "-t", "50,10,300"});
    farEnd.join();
    close(slave);
    close(master);
    EXPECT_TRUE(exitedWith(run, 0)) << run.status;
    device = name;
    EXPECT_EQ(run.out, infoLines("f4,56,01,b5", 2, 20, "50,10,300") +
                           "Request    0: f4,56,01,b5\n"
                           "Echo       0: f4,56,01,b5\n"
                           "Stray      0: f4,58\n"
                           "Header not received. \n" +
                           sample(1, "f4,59,01,11,22,33,4c") +
                           summary(2, 1, false, 0, 1, 1, "the last sample"));
}

// With -e on an interface that echoes after all, the echo comes ahead of every reply: it is
// shown as stray, the reply behind it is shown and logged, and the hint says to leave out -e.
TEST_F(KurtoEndToEnd, AnEchoWhereMinusESaysNoneComesIsNotTakenForTheReply) {
    for (const char* mode : {"-w", "-x"}) {
        SCOPED_TRACE(mode);
        startSim({});
        std::remove((dir + "/echoed.alg").c_str());
        std::vector<std::string> args{"-e", "-n", "3", "-w", "20", "-f", "echoed"};
        if (std::string(mode) == "-x") args.push_back("-x");
        const Run run = runKurto(withDevice(args));
        EXPECT_TRUE(exitedWith(run, 0)) << run.status;
        EXPECT_THAT(run.out, HasSubstr("Info: The reply begins with the request just sent"));
        EXPECT_EQ(linesStarting(run.out, "Stray").size(), 3u) << run.out;
        const auto replies = linesStarting(run.out, "Reply");
        ASSERT_EQ(replies.size(), 3u) << run.out;
        for (const std::string& line : replies)
            EXPECT_EQ(line.substr(14), FIXTURE_HEX);
        const auto logged = linesOf(readFile(dir + "/echoed.alg"), "\r\n");
        ASSERT_EQ(logged.size(), 3u);
        for (const std::string& line : logged)
            EXPECT_THAT(line, testing::EndsWith(loggedTail(FIXTURE_HEX)));
        stopSim();
    }
}

// What kept a run from its job shows in the exit status: the port or the log not opened (2),
// and nothing is sent.
TEST_F(KurtoEndToEnd, PortOrLogThatCannotBeOpenedFailsTheRun) {
    startSim({});
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    const Case cases[] = {
        {{"-p", dir + "/no-such-device"}, "Error 20003: Can't create connection to com port."},
        // A pseudo-terminal keeps 8 data bits: the line is not what was asked.
        {{"-p", device, "-c", "baud=8192 data=7"},
         "Error 20006: Can't write com port settings.\nWindows error: The driver kept 8 data "
         "bits where 7 were asked.\n"},
        {{"-p", device, "-f", dir + "/no-such-folder/run"}, "Can't open log file "},
    };
    for (const Case& c : cases) {
        const Run run = runKurto(c.args);
        EXPECT_TRUE(exitedWith(run, 2)) << run.status << run.out;
        EXPECT_THAT(run.out, HasSubstr(c.said));
        EXPECT_THAT(run.out, Not(HasSubstr("Request ")));
    }
    stopSim();
    EXPECT_EQ(received(), "");
}

// Nobody reads the line, so its buffer fills and a write times out part way: the Request line
// shows what went out, the samples end, and the status is that of a lost link.
TEST_F(KurtoEndToEnd, AWriteTakenInPartEndsTheSamples) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    char name[64];
    ASSERT_EQ(ttyname_r(slave, name, sizeof name), 0);
    close(slave);
    std::string request = "f4";
    for (int i = 0; i < 78; ++i)
        request += " 5a";
    const Run run =
        runKurto({"-p", name, "-r", request, "-e", "-n", "100000", "-w", "0", "-t", "0,0,1"});
    close(master);
    EXPECT_TRUE(exitedWith(run, 3)) << run.status;
    const auto requests = linesStarting(run.out, "Request");
    ASSERT_GE(requests.size(), 2u) << run.out;
    EXPECT_THAT(requests.back(), testing::MatchesRegex("Request +[0-9]+: (f4(,5a)*)? ?\\(only "
                                                       "[0-9]+ of 80 bytes were sent\\)"));
    EXPECT_THAT(run.out, testing::EndsWith(requests.back() + "\n" +
                                           summary(static_cast<int>(requests.size()), 0, false, 0,
                                                   static_cast<int>(requests.size()) - 1, 0,
                                                   "a lost link")));
}

// `kurto | head` closes kurto's output early: the run ends by SIGPIPE as a pipeline expects, and
// the log holds exactly the replies that were shown. Here the output closes after the third
// Echo line, so the third reply cannot be shown and is not logged either.
TEST_F(KurtoEndToEnd, ClosedOutputLogsExactlyTheShownReplies) {
    startSim({});
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = startKurtoInto(out, withDevice({"-n", "40", "-w", "500", "-f", "piped"}));
    ASSERT_GE(pid, 0);
    std::string shown;
    char chunk[4096];
    ssize_t n = 0;
    while (shown.find("Echo       2: f4,56,01,b5\n") == std::string::npos &&
           (n = read(out[0], chunk, sizeof chunk)) > 0)
        shown.append(chunk, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGPIPE);
    const auto replies = linesStarting(shown, "Reply");
    ASSERT_EQ(replies.size(), 2u) << shown;
    const auto logged = linesOf(readFile(dir + "/piped.alg"), "\r\n");
    ASSERT_EQ(logged.size(), replies.size());
    for (std::size_t i = 0; i < replies.size(); ++i)
        EXPECT_THAT(logged[i], testing::EndsWith(loggedTail(replies[i].substr(14))));
}

// Started with its standard streams closed (`kurto >&-` in a script), kurto must not take the
// port or the log for them: the screen's lines would go to the engine unit or into the log.
// Standard error closed and standard output failing: the complaint about the output goes to
// standard error, which must be the null device and not the log that would take its place.
TEST_F(KurtoEndToEnd, ClosedStandardErrorKeepsTheOutputsComplaintOutOfTheLog) {
    startSim({});
    const ProgramRun run =
        runProgram("/bin/sh", {"-c",
                               std::string("cd \"$1\" && exec \"$0\" -p \"$2\" -t ") + PATIENT +
                                   " -n 2 -w 20 -f closed 2>&- >/dev/full",
                               KURTO_EXE, dir, device});
    EXPECT_EQ(run.exitCode, 1) << "lost output fails the run";
    const std::string log = readFile(dir + "/closed.alg");
    for (const std::string& line : linesOf(log, "\r\n"))
        EXPECT_THAT(line, testing::MatchesRegex("[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\\.[0-9]{3},[0-9,]+"))
            << "only log lines in the log:\n"
            << log;
}

TEST_F(KurtoEndToEnd, ClosedStandardStreamsKeepTheScreenOffTheLineAndOutOfTheLog) {
    for (const char* closed : {">&-", "2>&-", "<&- >&- 2>&-"}) {
        SCOPED_TRACE(closed);
        startSim({});
        std::remove((dir + "/closed.alg").c_str());
        const ProgramRun run =
            runProgram("/bin/sh", {"-c",
                                   std::string("cd \"$1\" && exec \"$0\" -p \"$2\" -t ") + PATIENT +
                                       " -n 2 -w 20 -f closed " + closed,
                                   KURTO_EXE, dir, device});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        stopSim(); // the transcript is written out as the simulator ends
        EXPECT_EQ(received(), "f4 56 01 b5 f4 56 01 b5") << "what reached the unit";
        const auto logged = linesOf(readFile(dir + "/closed.alg"), "\r\n");
        ASSERT_EQ(logged.size(), 2u) << readFile(dir + "/closed.alg");
        for (const std::string& line : logged)
            EXPECT_THAT(line, testing::EndsWith(loggedTail(FIXTURE_HEX)));
    }
}

// Output that can no longer be written ends the samples and fails the run, saying why on
// standard error: a full disk, and a pipe whose reader left while SIGPIPE is ignored (as some
// supervisors start their programs). The log keeps what was shown before, which here is nothing
// past the Info lines, so no reply is logged that nobody saw.
TEST_F(KurtoEndToEnd, OutputThatCannotBeWrittenFailsTheRun) {
    struct Case {
        const char* name;
        bool closedPipe; // else the full device
        const char* reason;
    };
    for (const Case& row : {Case{"full disk", false, "No space left on device"},
                            Case{"reader gone", true, "Broken pipe"}}) {
        SCOPED_TRACE(row.name);
        startSim({});
        const std::string errPath = dir + "/err.txt";
        int out[2] = {-1, -1};
        if (row.closedPipe) {
            ASSERT_EQ(pipe(out), 0);
            close(out[0]); // the reader is gone before kurto writes
            out[0] = -1;
        } else {
            out[1] = open("/dev/full", O_WRONLY);
            ASSERT_GE(out[1], 0);
        }
        const pid_t pid = startKurtoInto(out, withDevice({"-n", "20", "-w", "20", "-f", "unseen"}),
                                         errPath, row.closedPipe ? SIG_IGN : SIG_DFL);
        ASSERT_GE(pid, 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(readFile(errPath), std::string("Error: standard output could not be written: ") +
                                         row.reason + "; the samples ended there.\n");
        EXPECT_EQ(readFile(dir + "/unseen.alg"), "");
        EXPECT_FALSE(portHeld());
        stopSim();
    }
}

// A stop signal that comes after the loop last looked for one, while kurto is held writing the
// Request line to a full pipe, ends the run at once: the write gives way, and no read with no
// total timeout follows it on a line where the interface echoes nothing. (A stop that comes
// between that write and the read, which no pipe can hold kurto at, is the library's to end:
// its interruption test covers it.)
TEST_F(KurtoEndToEnd, AStopWhileTheRequestLineIsHeldEndsTheRun) {
    startSim({"--no-echo", "--drop-every", "1"});
    const std::vector<std::string> args =
        withDevice({"-n", "5", "-w", "20", "-t", "100,0,0"}, false);
    // What kurto prints before the first Request line, to the byte.
    std::vector<std::string> dry = args;
    dry[std::find(dry.begin(), dry.end(), "-n") - dry.begin() + 1] = "0";
    ProgramRun preamble = runProgram(KURTO_EXE, dry);
    // The dry run's summary line is not among what the real run prints before its Request line.
    preamble.out.erase(preamble.out.rfind("Summary: "));
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const int size = fcntl(out[1], F_SETPIPE_SZ, 4096);
    ASSERT_GE(size, 4096);
    // Room for all of it, but not for the 26 bytes of "Request    0: f4,56,01,b5\n".
    const std::string filler(static_cast<std::size_t>(size) - preamble.out.size() - 10, 'x');
    ASSERT_EQ(write(out[1], filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));
    const pid_t pid = startKurtoInto(out, args);
    ASSERT_GE(pid, 0);
    // Held in write(1, "Request    0: ...", 26), as the kernel shows it. Where the kernel
    // does not show it (no access to the process's system call), a second is as good.
    const std::string held = std::to_string(SYS_write) + " 0x1 ";
    const std::string heldLength = " 0x1a ";
    const auto start = Clock::now();
    for (;;) {
        const std::string call = readFile("/proc/" + std::to_string(pid) + "/syscall");
        if (call.rfind(held, 0) == 0 && call.find(heldLength) != std::string::npos) break;
        if (Clock::now() - start > (call.empty() ? 1s : RUN_LIMIT)) {
            EXPECT_TRUE(call.empty()) << "kurto never got to the Request line: " << call;
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    kill(pid, SIGINT);
    // Drain the pipe so the rest of the output goes out, and wait a while for the end.
    const int drain = fcntl(out[0], F_GETFL);
    fcntl(out[0], F_SETFL, drain | O_NONBLOCK);
    int status = 0;
    pid_t ended = 0;
    const auto signalled = Clock::now();
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() - signalled < 10s) {
        char chunk[4096];
        while (read(out[0], chunk, sizeof chunk) > 0) {
        }
        std::this_thread::sleep_for(20ms);
    }
    if (ended == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(out[0]);
    EXPECT_EQ(ended, pid) << "kurto went on waiting after the stop";
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
}

// A log write that cannot finish (the log is a pipe nobody drains) gives way to Ctrl+C: the
// line that did not reach the log is said, and the run ends by the signal with the port free.
TEST_F(KurtoEndToEnd, CtrlCEndsALogWriteThatIsStuck) {
    startSim({});
    makeStuckLog("stuck.alg");
    bool sent = false;
    Clock::time_point shown;
    const Run run = runKurto(withDevice({"-n", "100000", "-w", "20", "-f", "stuck"}), -1,
                             [&](const std::string& out) {
                                 if (linesStarting(out, "Reply").empty()) return false;
                                 if (shown == Clock::time_point{}) shown = Clock::now();
                                 if (Clock::now() - shown < 500ms) return false;
                                 kill(kurtoPid, SIGINT);
                                 sent = true;
                                 return true;
                             });
    EXPECT_TRUE(sent);
    ASSERT_TRUE(WIFSIGNALED(run.status)) << run.status;
    EXPECT_EQ(WTERMSIG(run.status), SIGINT);
    EXPECT_EQ(linesStarting(run.out, "Reply").size(), 1u) << "stuck in the first line's write";
    EXPECT_THAT(run.out, testing::EndsWith("\nError: log file stuck.alg is incomplete, a line did "
                                           "not reach it: Interrupted system call\n" +
                                           summary(1, 1, true, 0, 0, 0, "Ctrl+C")));
    EXPECT_FALSE(portHeld());
}

// Waits until `pid` is in a write(2) to a descriptor that `wanted` accepts, as the kernel shows
// the call it is in. Where the kernel does not show it (no access to the process's system
// calls), a second is as good.
template <typename Wanted> bool waitForWrite(pid_t pid, Wanted wanted) {
    const auto start = Clock::now();
    for (;;) {
        const std::string call = readFile("/proc/" + std::to_string(pid) + "/syscall");
        long number = -1;
        unsigned long fd = 0;
        if (std::sscanf(call.c_str(), "%ld 0x%lx", &number, &fd) == 2 && number == SYS_write &&
            wanted(static_cast<int>(fd)))
            return true;
        if (Clock::now() - start > (call.empty() ? 1s : RUN_LIMIT)) return call.empty();
        std::this_thread::sleep_for(20ms);
    }
}

// Whether `pid` ends within `limit`; it is left to be waited for.
bool endsWithin(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    siginfo_t info = {};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0 && Clock::now() < end)
        std::this_thread::sleep_for(20ms);
    return info.si_pid == pid;
}

// A second stop while the cleanup after the first is held up ends kurto at once, by that second
// signal, with the terminal's mode given back and the port's exclusive hold cleared. The log is
// a pipe nobody drains, so Ctrl+C ends a log write that is stuck; the line that says so then
// cannot go out either, as nobody reads the output, and the closing waits there with the keys and
// the port still taken. Ctrl+\ is the operator's second try.
TEST_F(KurtoEndToEnd, ASecondStopEndsAHeldCleanupAtOnce) {
    startSim({});
    makeStuckLog("stuck.alg");
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    bool held = false;
    bool endedHeld = false;
    const Run run = runKurto(
        withDevice({"-n", "100000", "-w", "20", "-f", "stuck"}), slave,
        [&](const std::string& out) {
            // The first reply is shown; its log line waits, and nothing is printed meanwhile.
            if (linesStarting(out, "Reply").empty()) return false;
            const std::string output = "/proc/" + std::to_string(kurtoPid) + "/fd/1";
            const int full = open(output.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            EXPECT_GE(full, 0);
            fillPipe(full);
            EXPECT_TRUE(waitForWrite(kurtoPid, [](int fd) { return fd != STDOUT_FILENO; }));
            EXPECT_EQ(write(master, "\003", 1), 1);
            EXPECT_TRUE(waitForWrite(kurtoPid, [](int fd) { return fd == STDOUT_FILENO; }));
            held = inKeyMode(slave) && portHeld();
            EXPECT_EQ(write(master, "\034", 1), 1);
            // Still held: the output is read only once this returns.
            endedHeld = endsWithin(kurtoPid, 10s);
            close(full);
            return true;
        });
    EXPECT_TRUE(held) << "the cleanup was not held with the keys and the port taken";
    EXPECT_TRUE(endedHeld) << "the second stop did not end the held cleanup";
    ASSERT_TRUE(WIFSIGNALED(run.status)) << run.status;
    EXPECT_EQ(WTERMSIG(run.status), SIGQUIT);
    EXPECT_FALSE(WCOREDUMP(run.status)) << "a stop is no crash";
    EXPECT_TRUE(keyModeRestored(slave));
    close(slave);
    close(master);
    EXPECT_FALSE(portHeld());
}

// Ctrl+C and Ctrl+\ typed on the terminal: the signal goes to kurto as the terminal's
// foreground job, and every way it ends gives the terminal back and keeps every shown reply.
TEST_F(KurtoEndToEnd, StopKeysOnTheTerminalGiveItBackAsItWas) {
    startSim({});
    const struct {
        const char* key;
        int signalNumber;
    } keys[] = {{"\003", SIGINT}, {"\034", SIGQUIT}};
    coreFilesAllowed = true;
    for (const auto& k : keys) {
        int master = -1, slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        const std::string log = "typed" + std::to_string(k.signalNumber);
        const Run run = runKurto(withDevice({"-n", "100000", "-w", "20", "-f", log}), slave,
                                 [&](const std::string& out) {
                                     if (linesStarting(out, "Reply").size() < 2) return false;
                                     EXPECT_EQ(write(master, k.key, 1), 1);
                                     return true;
                                 });
        EXPECT_TRUE(keyModeRestored(slave)) << k.signalNumber;
        close(slave);
        close(master);
        ASSERT_TRUE(WIFSIGNALED(run.status)) << run.status;
        EXPECT_EQ(WTERMSIG(run.status), k.signalNumber);
        EXPECT_FALSE(WCOREDUMP(run.status)) << "a clean stop is no crash";
        EXPECT_EQ(linesOf(readFile(dir + "/" + log + ".alg"), "\r\n").size(),
                  linesStarting(run.out, "Reply").size());
        EXPECT_FALSE(portHeld());
    }
}

// Ctrl+Z hands the terminal back in its own mode; `fg` gives kurto its keys back, so a stop key
// acts at once and is not echoed, whatever the shell did to the terminal meanwhile.
TEST_F(KurtoEndToEnd, CtrlZThenFgTakesTheKeysBack) {
    startSim({});
    JobShell job(withDevice({"-n", "100000", "-w", "20", "-f", "fg"}), dir);
    ASSERT_TRUE(job.replies(2)) << job.shown;
    EXPECT_TRUE(inKeyMode(job.slave));
    ASSERT_EQ(write(job.master, "\032", 1), 1);
    const int stopped = job.tell('z');
    ASSERT_TRUE(WIFSTOPPED(stopped)) << stopped;
    EXPECT_EQ(WSTOPSIG(stopped), SIGTSTP);
    EXPECT_TRUE(keyModeRestored(job.slave)) << "stopped with the terminal in key mode";

    const std::size_t before = linesStarting(job.shown, "Reply").size();
    ASSERT_EQ(job.tell('f'), 0);
    ASSERT_TRUE(job.replies(before + 2)) << job.shown;
    EXPECT_TRUE(inKeyMode(job.slave)) << "continued without the key mode";
    ASSERT_EQ(write(job.master, "q", 1), 1);
    const int ended = job.tell('e');
    ASSERT_TRUE(WIFEXITED(ended)) << ended;
    EXPECT_EQ(WEXITSTATUS(ended), 0);
    EXPECT_TRUE(keyModeRestored(job.slave));
    pollfd echoed = {job.master, POLLIN, 0};
    EXPECT_EQ(poll(&echoed, 1, 0), 0) << "the stop key was echoed";
    job.replies(SIZE_MAX);
    EXPECT_EQ(linesOf(readFile(dir + "/fg.alg"), "\r\n").size(),
              linesStarting(job.shown, "Reply").size());
}

// A key ends the samples before the next one sends: the resume still goes out, and its line
// carries the number of the last sample that ran, not of the one the key kept from starting.
TEST_F(KurtoEndToEnd, AKeyEndsAQuietedRunWithTheResumeOfTheLastSample) {
    startSim({"--chatter-ms", "100"});
    JobShell job(withDevice({"-s", "f1 56 08", "-i", "30,200", "-r", "f4 57 01 00", "-n", "100000",
                             "-w", "20"}),
                 dir);
    ASSERT_TRUE(job.replies(3)) << job.shown;
    ASSERT_EQ(write(job.master, "q", 1), 1);
    const int ended = job.tell('e');
    ASSERT_TRUE(WIFEXITED(ended)) << ended;
    EXPECT_EQ(WEXITSTATUS(ended), 0);
    job.replies(SIZE_MAX);
    stopSim();
    const auto replies = linesStarting(job.shown, "Reply");
    const auto resumes = linesStarting(job.shown, "Resume");
    ASSERT_FALSE(replies.empty());
    ASSERT_EQ(resumes.size(), 1u) << job.shown;
    // "Reply     12: ..." and "Resume    12: ...": a label of 7 and the number up to the colon.
    const auto number = [](const std::string& line) { return line.substr(7, line.find(':') - 7); };
    EXPECT_EQ(number(resumes[0]), number(replies.back())) << job.shown;
    EXPECT_THAT(received(), testing::EndsWith("f1 56 09 b0"));
}

// In listen mode R sends every request once; the lines of the listen samples after it answer
// none of them, so they carry no request's place.
TEST_F(KurtoEndToEnd, ListenSamplesAfterRCarryNoRequestsPlace) {
    startSim({"--chatter-ms", "100"});
    // Short timeouts: each listen sample reads until they run out.
    JobShell job(withDevice({"-l", "-r", "f4 57 01 00; f4 57 01 02", "-n", "100000", "-w", "20",
                             "-t", "20,1,20"}),
                 dir);
    ASSERT_TRUE(job.replies(2)) << job.shown;
    ASSERT_EQ(write(job.master, "R", 1), 1);
    ASSERT_TRUE(job.replies(linesStarting(job.shown, "Reply").size() + 6)) << job.shown;
    ASSERT_EQ(write(job.master, "q", 1), 1);
    job.tell('e');
    job.replies(SIZE_MAX);
    stopSim();
    // The body computer's frames are Reply lines only in the listen samples.
    const std::size_t sent = job.shown.find("Request");
    ASSERT_NE(sent, std::string::npos) << job.shown;
    const auto after = linesStarting(job.shown.substr(sent), "Reply");
    const auto listened = std::count_if(after.begin(), after.end(), [](const std::string& line) {
        return line.find(": f1,") != line.npos;
    });
    EXPECT_GE(listened, 3) << job.shown;
    for (const std::string& line : after) {
        if (line.find(": f1,") != line.npos) {
            EXPECT_EQ(line.substr(0, line.find(':')).find('.'), std::string::npos) << line;
        }
    }
    EXPECT_EQ(received(), "f4 57 01 00 b4 f4 57 01 02 b2");
}

// A job stopped and then continued in the background runs its samples to the end and gives
// the terminal back from there without being stopped again by SIGTTOU: the log is closed and
// the port free. Ctrl+Z already handed the terminal back; SIGSTOP, which no program can catch,
// leaves the key mode in place for kurto to undo from the background.
TEST_F(KurtoEndToEnd, StoppedThenBgFinishesAndGivesTheTerminalBack) {
    startSim({});
    for (const bool typed : {true, false}) {
        SCOPED_TRACE(typed ? "Ctrl+Z" : "SIGSTOP");
        const std::string log = typed ? "ctrlz" : "sigstop";
        JobShell job(withDevice({"-n", "8", "-w", "20", "-f", log}), dir);
        ASSERT_TRUE(job.replies(2)) << job.shown;
        if (typed)
            ASSERT_EQ(write(job.master, "\032", 1), 1);
        else
            kill(job.kurtoPid, SIGSTOP);
        ASSERT_TRUE(WIFSTOPPED(job.tell('z')));
        ASSERT_EQ(job.tell('b'), 0);
        const int ended = job.tell('e');
        ASSERT_TRUE(WIFEXITED(ended)) << (WIFSTOPPED(ended) ? WSTOPSIG(ended) : ended);
        EXPECT_EQ(WEXITSTATUS(ended), 0);
        job.replies(SIZE_MAX);
        EXPECT_EQ(linesStarting(job.shown, "Reply").size(), 8u) << job.shown;
        EXPECT_TRUE(keyModeRestored(job.slave));
        EXPECT_EQ(linesOf(readFile(dir + "/" + log + ".alg"), "\r\n").size(), 8u);
        EXPECT_FALSE(portHeld());
    }
}

// Under nohup a terminal that hangs up (a dropped ssh session) takes only the keys with it.
TEST_F(KurtoEndToEnd, AHungUpTerminalUnderNohupLeavesTheSamplesRunning) {
    startSim({});
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    // Only the test holds the master, so closing it hangs the terminal up.
    ASSERT_EQ(fcntl(master, F_SETFD, FD_CLOEXEC), 0);
    ignoredInKurto = {SIGHUP};
    const Run run = runKurto(withDevice({"-n", "8", "-w", "20", "-f", "nohup"}), slave,
                             [&](const std::string& out) {
                                 if (linesStarting(out, "Reply").size() < 2) return false;
                                 close(master); // the terminal hangs up
                                 return true;
                             });
    close(slave);
    EXPECT_TRUE(exitedWith(run, 0)) << run.status << "\n" << run.out;
    EXPECT_EQ(linesStarting(run.out, "Reply").size(), 8u) << run.out;
    EXPECT_EQ(linesOf(readFile(dir + "/nohup.alg"), "\r\n").size(), 8u);
}

} // namespace
