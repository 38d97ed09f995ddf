// SPDX-License-Identifier: MIT
#include "stop_request.h"

#include <csignal>
#include <initializer_list>

namespace {
volatile std::sig_atomic_t stopSignal = 0;

void onStop(int signal) {
    stopSignal = signal;
}
} // namespace

void catchStopRequests() {
    struct sigaction action {};
    action.sa_handler = onStop;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaction(signal, &action, nullptr);
    // A page that goes away mid-write is a failed write, never the end of the server.
    std::signal(SIGPIPE, SIG_IGN);
}

bool stopRequested() {
    return stopSignal != 0;
}
