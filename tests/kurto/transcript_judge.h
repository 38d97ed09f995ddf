// SPDX-License-Identifier: MIT
// kurto run by aldlsim as its command, and its log judged by the simulator's transcript: every
// log line must be one of the engine unit's answers, whole, or its head with a length byte
// announcing more than the line holds (a reply cut short, marked so); every answer that reached
// the tool whole (its bytes one after the other in what the simulator sent) must have its line.
#pragma once

#include "../support/output_lines.h"
#include "../support/run_program.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct SweepRun {
    std::string name;
    std::vector<std::string> simOptions;
    std::vector<std::string> kurtoOptions; // after -p <device>
    bool chatterInside = false;            // --chatter-inside-every is on
};

Bytes hexOf(std::istringstream& in) {
    Bytes bytes;
    for (std::string hex; in >> hex;)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex, nullptr, 16)));
    return bytes;
}

int announced(const Bytes& frame) {
    return frame.size() >= 2 && frame[1] >= 0x55 ? 3 + frame[1] - 0x55 : -1;
}

// The engine unit's frame in an answer as the simulator queued it, without what the faults put
// ahead of it (00 ff, an earlier reply's tail) or inside it (a poll of the chatter id after
// byte 20).
Bytes frameOf(Bytes answer, bool chatterInside) {
    if (answer.size() >= 2 && answer[0] == 0x00 && answer[1] == 0xff)
        answer.erase(answer.begin(), answer.begin() + 2);
    if (answer.size() >= 12 && answer[0] == 0x10 && answer[1] == 0x20)
        answer.erase(answer.begin(), answer.begin() + 12);
    if (chatterInside && answer.size() >= 24 && answer[20] == 0xf1 && answer[21] == 0x56 &&
        answer[22] == 0xf0)
        answer.erase(answer.begin() + 20, answer.begin() + 24);
    return answer;
}

struct Figures {
    int runs = 0;
    int lines = 0;
    int cut = 0;         // log lines shorter than their length byte announces
    int answers = 0;     // the engine unit's answers
    int cameWhole = 0;   // of them, whole frames that reached the tool as sent
    int wrong = 0;       // log lines that are no answer, whole or its head
    int missing = 0;     // answers that came whole and have no line
    int shortened = 0;   // answers that came whole and have only their head logged
    std::string details; // a line for each run with a fault, naming the first
};

void judge(const SweepRun& run, const std::string& transcript, const std::string& log,
           Figures& figures) {
    std::vector<Bytes> answers;
    Bytes sent;
    for (const std::string& line : linesOf(transcript)) {
        std::istringstream in(line);
        long long us = 0;
        std::string what;
        in >> us >> what;
        if (what == "answer") answers.push_back(frameOf(hexOf(in), run.chatterInside));
        if (what == "tx") {
            const Bytes bytes = hexOf(in);
            sent.insert(sent.end(), bytes.begin(), bytes.end());
        }
    }
    std::vector<int> logged(answers.size(), 0); // 2: whole, 1: its head
    std::size_t next = 0;
    const int wrongBefore = figures.wrong;
    const int missingBefore = figures.missing;
    std::string first;
    auto tell = [&](const std::string& what) {
        if (first.empty()) first = what;
    };
    for (const std::string& line : linesOf(log, "\r\n")) {
        if (line.empty()) continue;
        Bytes bytes;
        std::istringstream in(line.substr(line.find(',') + 1));
        for (std::string n; std::getline(in, n, ',');)
            bytes.push_back(static_cast<std::uint8_t>(std::stoi(n)));
        ++figures.lines;
        const bool cut = static_cast<int>(bytes.size()) < announced(bytes);
        if (cut) ++figures.cut;
        bool found = false;
        for (std::size_t i = next; i < answers.size() && !found; ++i) {
            const Bytes& answer = answers[i];
            const bool whole = bytes == answer;
            const bool head = cut && bytes.size() < answer.size() &&
                              std::equal(bytes.begin(), bytes.end(), answer.begin());
            if (!whole && !head) continue;
            found = true;
            logged[i] = whole ? 2 : 1;
            next = i + 1;
        }
        if (!found) {
            ++figures.wrong;
            tell("not an answer: " + line);
        }
    }
    auto from = sent.begin();
    for (std::size_t i = 0; i < answers.size(); ++i) {
        ++figures.answers;
        const Bytes& answer = answers[i];
        if (announced(answer) != static_cast<int>(answer.size())) continue;
        const auto at = std::search(from, sent.end(), answer.begin(), answer.end());
        if (at == sent.end()) continue;
        from = at + static_cast<long>(answer.size());
        ++figures.cameWhole;
        if (logged[i] == 0) {
            ++figures.missing;
            tell("answer " + std::to_string(i + 1) + " came whole and was not logged");
        } else if (logged[i] == 1) {
            ++figures.shortened;
        }
    }
    if (!first.empty())
        figures.details += "  [" + run.name + "] " + std::to_string(figures.wrong - wrongBefore) +
                           " lines wrong, " + std::to_string(figures.missing - missingBefore) +
                           " missing; the first: " + first + "\n";
}

// Runs aldlsim with kurto as its command in `dir`, standard output to a file there; killed
// after `limit`.
int runInSim(const SweepRun& run, const std::string& dir, const std::string& kurto = KURTO_EXE) {
    std::vector<std::string> args{ALDLSIM_EXE};
    args.insert(args.end(), run.simOptions.begin(), run.simOptions.end());
    args.insert(args.end(), {"--transcript", dir + "/transcript", "--", kurto, "-p", "{}"});
    args.insert(args.end(), run.kurtoOptions.begin(), run.kurtoOptions.end());
    std::vector<char*> argv = argvOf(args);
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        const int null = open("/dev/null", O_RDONLY);
        const int out = open((dir + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(null, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        if (chdir(dir.c_str()) != 0) _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int status = -1;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > giveUp) {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status;
}

} // namespace
