// SPDX-License-Identifier: MIT
// The built kurto for the hardening tests (bad input, long runs, faults on the line): started in
// a session of its own (no terminal, so no keys), standard input /dev/null, in a folder of the
// test's, and bounded in time, with both output streams and what the simulator received.
#pragma once

#include "../support/log_text.h"
#include "../support/output_lines.h"
#include "../support/run_program.h"
#include "../support/sim_harness.h"
#include "../support/temp_folder.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct KurtoProcess {
    pid_t pid = -1;
    int outFd = -1; // standard output, as it comes
    std::string errPath;
};

// Starts `program` (kurto unless said otherwise) with `args` in `dir`; standard error goes to a
// file there. With `terminal` (a pseudo-terminal's slave side) that is its controlling terminal.
inline KurtoProcess startKurto(const std::vector<std::string>& args, const std::string& dir,
                               const std::string& program = KURTO_EXE, int terminal = -1) {
    KurtoProcess kurto;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return kurto;
    static int runs = 0;
    kurto.errPath = dir + "/stderr." + std::to_string(++runs);
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv = argvOf(all);
    kurto.pid = fork();
    if (kurto.pid == 0) {
        setsid();
        if (terminal >= 0) ioctl(terminal, TIOCSCTTY, 0);
        const int null = open("/dev/null", O_RDONLY);
        const int err = open(kurto.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(null, STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        if (chdir(dir.c_str()) != 0) _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    kurto.outFd = out[0];
    return kurto;
}

struct KurtoRun {
    std::string out;
    std::string err;
    int status = -1;      // as waitpid gives it
    bool overran = false; // killed at the limit
    std::chrono::milliseconds took{};

    bool exitedWith(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
};

// Collects a started kurto's output until it ends; `during(pid, outSoFar)` is called as output
// comes (and at least every 100 ms). Killed when it runs past `limit`.
template <typename During>
KurtoRun finishKurto(KurtoProcess& kurto, std::chrono::milliseconds limit, During during) {
    using Clock = std::chrono::steady_clock;
    KurtoRun run;
    const auto start = Clock::now();
    for (;;) {
        pollfd p{kurto.outFd, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char chunk[4096];
            const ssize_t n = read(kurto.outFd, chunk, sizeof chunk);
            if (n <= 0) break;
            run.out.append(chunk, static_cast<std::size_t>(n));
        }
        during(kurto.pid, run.out);
        if (Clock::now() - start > limit) {
            run.overran = true;
            kill(kurto.pid, SIGKILL);
            break;
        }
    }
    close(kurto.outFd);
    waitpid(kurto.pid, &run.status, 0);
    run.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    run.err = readFile(kurto.errPath);
    return run;
}

inline KurtoRun runKurto(const std::vector<std::string>& args, const std::string& dir,
                         std::chrono::milliseconds limit = std::chrono::seconds(60),
                         const std::string& program = KURTO_EXE) {
    KurtoProcess kurto = startKurto(args, dir, program);
    return finishKurto(kurto, limit, [](pid_t, const std::string&) {});
}
