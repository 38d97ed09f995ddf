// SPDX-License-Identifier: MIT
// Runs the built aldlsim and talks to it over its pseudo-terminal, as a tool would.
#pragma once

#include "run_program.h"

#include <cstdint>
#include <string>
#include <vector>

// Owns the process: one still running when this goes away (a failed assertion) is killed.
struct SimProcess {
    int pid = -1;
    int stdoutFd = -1;
    std::string path; // the first line it printed

    SimProcess() = default;
    SimProcess(SimProcess&& other) noexcept;
    SimProcess& operator=(SimProcess&& other) noexcept;
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;
    ~SimProcess();
};

// Starts aldlsim with `args` and reads the device path. The path is empty on failure.
SimProcess startSim(const std::vector<std::string>& args);

// Sends SIGTERM (unless `signo` says otherwise) and returns the exit status, or -1.
int stopSim(SimProcess& sim, int signo = 15);

// Waits for the process to end by itself (up to `timeoutMs`) and returns its exit status, or -1
// after killing it when it did not end in time.
int waitSim(SimProcess& sim, int timeoutMs);

// Opens the device raw, the way a tool does. Returns the descriptor or -1.
int openLine(const std::string& path);

struct Received {
    std::vector<std::uint8_t> bytes;
    std::vector<std::int64_t> atUs; // arrival time of each byte, CLOCK_MONOTONIC
    bool hangup = false;            // the read ended on a hangup
};

// Reads until no byte comes for `gapMs`, `count` bytes are in, or `totalMs` have passed.
Received readLine(int fd, int gapMs, std::size_t count = SIZE_MAX, int totalMs = 5000);

// Writes hex bytes ("f4 56 01 b5").
bool writeHex(int fd, const std::string& hex);

std::vector<std::uint8_t> hexBytes(const std::string& hex);
std::uint8_t sum8(const std::vector<std::uint8_t>& bytes, std::size_t from = 0,
                  std::size_t to = SIZE_MAX);

// Runs aldlsim to completion (for "--" runs and option errors), with stdout and stderr captured.
struct Finished {
    int status = -1;
    std::string out;
    std::string err;
};
Finished runSim(const std::vector<std::string>& args, int timeoutMs = 20000);

std::string tempPath(const std::string& name);
