// SPDX-License-Identifier: MIT
// Stop signals on POSIX: SIGINT, SIGQUIT (Ctrl+\), SIGTERM and SIGHUP, caught without SA_RESTART
// so a blocking read returns with EINTR and the loop sees the stop at once. SIGPIPE too: `kurto |
// head` closing its end must end the run with the log closed and the port given back.
#include "interrupt.h"

#include "keys.h"

#include <tethra.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <sys/select.h>

namespace {

constexpr int STOP_SIGNALS[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE};
constexpr int STOP_SIGNAL_COUNT = sizeof STOP_SIGNALS / sizeof STOP_SIGNALS[0];

volatile std::sig_atomic_t stopSignal = 0;
volatile std::sig_atomic_t requestOwed = 0;
volatile std::sig_atomic_t hurried = 0;
bool handlersInstalled = false;
struct sigaction previousActions[STOP_SIGNAL_COUNT];

void setAction(int signalNumber, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
}

// Ends the process by `signalNumber` with its default action, as an uncaught signal would, so a
// calling shell or script sees the interruption. Never a core file: the run was stopped on
// purpose and cleaned up, nothing crashed (SIGQUIT would otherwise dump one).
void endBy(int signalNumber) {
    const rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    setAction(signalNumber, SIG_DFL);
    raise(signalNumber);
}

void onStopSignal(int signalNumber) {
    if (stopSignal == 0) {
        stopSignal = signalNumber;
        // The loop may have looked at the flag just before this came, on its way into a read
        // with no total timeout: that read, or the one under way, ends at once all the same.
        thInterrupt();
        return;
    }
    // A closed output pipe raises SIGPIPE again at every line printed on the way out; only the
    // operator's own second signal cuts the cleanup short.
    if (signalNumber == SIGPIPE) return;
    // The resume request is still owed: the second signal hurries the run to it (the wait it is
    // in, cut by this signal, ends) and leaves the ending to the third. No thInterrupt here: the
    // transfer it would cut next is that very request.
    if (requestOwed != 0 && hurried == 0) {
        hurried = 1;
        return;
    }
    // The cleanup after the first signal is taking too long for the operator: end now, but not
    // with the terminal left in key-by-key mode nor the port's exclusive hold left on the tty.
    // The signal stays blocked until this returns.
    keysRestoreNow();
    thDone();
    endBy(signalNumber);
}

sigset_t stopSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signalNumber : STOP_SIGNALS)
        sigaddset(&set, signalNumber);
    return set;
}

long long monotonicMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

} // namespace

void stopSignalsBegin() {
    handlersInstalled = true;
    for (int i = 0; i < STOP_SIGNAL_COUNT; ++i) {
        sigaction(STOP_SIGNALS[i], nullptr, &previousActions[i]);
        // A signal the caller chose to ignore (nohup, a background job of a script) stays ignored.
        if (previousActions[i].sa_handler != SIG_IGN) setAction(STOP_SIGNALS[i], onStopSignal);
    }
}

bool stopRequested() {
    return stopSignal != 0;
}

void stopOwesRequest(bool owed) {
    requestOwed = owed ? 1 : 0;
}

bool stopHurried() {
    return hurried != 0;
}

const char* stopCause() {
    switch (stopSignal) {
    case 0:
        return "";
    case SIGINT:
        return "Ctrl+C";
    case SIGQUIT:
        return "Ctrl+\\";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "a hang-up (SIGHUP)";
    case SIGPIPE:
        return "a closed output pipe";
    default:
        return "a stop signal";
    }
}

void pauseMs(int milliseconds) {
    if (milliseconds <= 0) return;
    // The stop signals are let in only inside pselect, so one that comes just before the pause
    // still cuts it short instead of being noticed a whole pause later.
    const sigset_t stops = stopSignalSet();
    sigset_t allowed;
    sigprocmask(SIG_BLOCK, &stops, &allowed);
    const long long end = monotonicMs() + milliseconds;
    for (long long left = milliseconds; left > 0 && !stopRequested(); left = end - monotonicMs()) {
        timespec wait = {static_cast<time_t>(left / 1000),
                         static_cast<long>(left % 1000) * 1000000L};
        pselect(0, nullptr, nullptr, nullptr, &wait, &allowed);
    }
    sigprocmask(SIG_SETMASK, &allowed, nullptr);
}

long long clockMs() {
    return monotonicMs();
}

void stopSignalsEnd() {
    if (!handlersInstalled) return;
    handlersInstalled = false;
    for (int i = 0; i < STOP_SIGNAL_COUNT; ++i)
        sigaction(STOP_SIGNALS[i], &previousActions[i], nullptr);
    const int signalNumber = stopSignal;
    if (signalNumber == 0) return;
    std::fflush(nullptr);
    endBy(signalNumber);
}
