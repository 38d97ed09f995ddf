// SPDX-License-Identifier: MIT
#include "stop_request.h"

#include <windows.h>

#include <atomic>

namespace {
std::atomic<bool> stopAsked{false};

BOOL WINAPI onConsoleEvent(DWORD) {
    stopAsked = true;
    return TRUE; // handled: the main loop ends the program
}
} // namespace

void catchStopRequests() {
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

bool stopRequested() {
    return stopAsked;
}
