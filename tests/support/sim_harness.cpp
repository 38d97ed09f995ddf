// SPDX-License-Identifier: MIT
#include "sim_harness.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <utility>

namespace {

std::int64_t monoUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int spawnWith(const std::vector<std::string>& args, int outFd, int errFd) {
    std::vector<std::string> all{ALDLSIM_EXE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv = argvOf(all);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    if (errFd >= 0) posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

} // namespace

SimProcess::SimProcess(SimProcess&& other) noexcept
    : pid(other.pid), stdoutFd(other.stdoutFd), path(std::move(other.path)) {
    other.pid = -1;
    other.stdoutFd = -1;
}

SimProcess& SimProcess::operator=(SimProcess&& other) noexcept {
    if (this != &other) {
        this->~SimProcess();
        pid = other.pid;
        stdoutFd = other.stdoutFd;
        path = std::move(other.path);
        other.pid = -1;
        other.stdoutFd = -1;
    }
    return *this;
}

SimProcess::~SimProcess() {
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (stdoutFd >= 0) close(stdoutFd);
    pid = -1;
    stdoutFd = -1;
}

SimProcess startSim(const std::vector<std::string>& args) {
    SimProcess sim;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return sim;
    sim.pid = spawnWith(args, pipeFds[1], -1);
    close(pipeFds[1]);
    sim.stdoutFd = pipeFds[0];
    if (sim.pid < 0) return sim;
    // The path line comes at once; a generous bound only for a loaded machine.
    std::string line;
    std::int64_t endUs = monoUs() + 10000000;
    while (monoUs() < endUs) {
        pollfd p{sim.stdoutFd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char c;
        if (read(sim.stdoutFd, &c, 1) != 1) break;
        if (c == '\n') {
            sim.path = line;
            break;
        }
        line += c;
    }
    return sim;
}

int waitSim(SimProcess& sim, int timeoutMs) {
    if (sim.pid <= 0) return -1;
    std::int64_t endUs = monoUs() + static_cast<std::int64_t>(timeoutMs) * 1000;
    int status = 0;
    for (;;) {
        pid_t done = waitpid(sim.pid, &status, WNOHANG);
        if (done == sim.pid) break;
        if (monoUs() > endUs) {
            kill(sim.pid, SIGKILL);
            waitpid(sim.pid, &status, 0);
            sim.pid = -1;
            return -1;
        }
        usleep(5000);
    }
    sim.pid = -1;
    if (sim.stdoutFd >= 0) close(sim.stdoutFd);
    sim.stdoutFd = -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

int stopSim(SimProcess& sim, int signo) {
    if (sim.pid <= 0) return -1;
    kill(sim.pid, signo);
    return waitSim(sim, 10000);
}

int openLine(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    return fd;
}

Received readLine(int fd, int gapMs, std::size_t count, int totalMs) {
    Received got;
    std::int64_t endUs = monoUs() + static_cast<std::int64_t>(totalMs) * 1000;
    while (got.bytes.size() < count) {
        std::int64_t left = (endUs - monoUs()) / 1000;
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left, gapMs)));
        if (ready <= 0) break;
        std::uint8_t buf[512];
        std::size_t want = std::min(sizeof buf, count - got.bytes.size());
        ssize_t n = read(fd, buf, want);
        if (n <= 0) {
            got.hangup = true;
            break;
        }
        std::int64_t at = monoUs();
        for (ssize_t i = 0; i < n; ++i) {
            got.bytes.push_back(buf[i]);
            got.atUs.push_back(at);
        }
    }
    return got;
}

std::vector<std::uint8_t> hexBytes(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    std::istringstream in(hex);
    std::string token;
    while (in >> token)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(token, nullptr, 16)));
    return bytes;
}

bool writeHex(int fd, const std::string& hex) {
    std::vector<std::uint8_t> bytes = hexBytes(hex);
    return write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

std::uint8_t sum8(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t to) {
    unsigned sum = 0;
    for (std::size_t i = from; i < bytes.size() && i < to; ++i)
        sum += bytes[i];
    return static_cast<std::uint8_t>(sum);
}

Finished runSim(const std::vector<std::string>& args, int timeoutMs) {
    Finished result;
    std::string outPath = tempPath("run.out");
    std::string errPath = tempPath("run.err");
    int outFd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    SimProcess sim;
    sim.pid = spawnWith(args, outFd, errFd);
    close(outFd);
    close(errFd);
    result.status = waitSim(sim, timeoutMs);
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    return result;
}

std::string tempPath(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    std::string base = dir != nullptr && *dir != '\0' ? dir : "/tmp";
    return base + "/aldlsim_test_" + std::to_string(getpid()) + "_" + name;
}
