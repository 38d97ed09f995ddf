// SPDX-License-Identifier: MIT
// Stops on Windows: Ctrl+C, Ctrl+Break and closing the console window reach a handler that the
// system runs on a thread of its own. The handler only raises a flag and an event; the samples
// end on the main thread, which closes the log and the port and then ends the process with the
// status a Ctrl+C gives (STATUS_CONTROL_C_EXIT).
#include "interrupt.h"

#include "keys.h"

#include <tethra.h>

#include <windows.h>

#include <atomic>
#include <cstdio>

namespace {

// The system ends a process this long after its close event: leave it time for the cleanup.
constexpr DWORD CLOSE_GRACE_MS = 4500;

std::atomic<bool> stopped{false};
std::atomic<bool> requestOwed{false};
std::atomic<bool> hurried{false};
std::atomic<DWORD> stopType{CTRL_C_EVENT};
HANDLE stopEvent = nullptr;
bool handlerInstalled = false;

BOOL WINAPI onControl(DWORD type) {
    switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        break;
    default:
        return FALSE; // log-off and shut-down: the default handling
    }
    if (stopped.load()) {
        // The resume request is still owed: the second stop hurries the run to it, the third
        // ends the process.
        if (requestOwed.load() && !hurried.exchange(true)) return TRUE;
        // The cleanup after the first stop takes too long for the operator: end now.
        keysRestoreNow();
        ExitProcess(CONTROL_C_EXIT);
    }
    stopType.store(type);
    // A transfer the main thread is about to begin ends at once instead of waiting out its
    // timeouts. Asked before the stop shows, so a main thread that sees the stop also finds the
    // interrupt waiting, and takes it (a read of none) before it reads what came before the stop.
    thInterrupt();
    stopped.store(true);
    SetEvent(stopEvent);
    // Returning from the close event ends the process at once; wait here for the main thread,
    // which ends the process itself once the log and the port are closed.
    if (type == CTRL_CLOSE_EVENT) Sleep(CLOSE_GRACE_MS);
    return TRUE;
}

} // namespace

void stopSignalsBegin() {
    stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    handlerInstalled = SetConsoleCtrlHandler(onControl, TRUE) != 0;
}

bool stopRequested() {
    return stopped.load();
}

void stopOwesRequest(bool owed) {
    requestOwed.store(owed);
}

bool stopHurried() {
    return hurried.load();
}

const char* stopCause() {
    if (!stopped.load()) return "";
    switch (stopType.load()) {
    case CTRL_BREAK_EVENT:
        return "Ctrl+Break";
    case CTRL_CLOSE_EVENT:
        return "the console closing";
    default:
        return "Ctrl+C";
    }
}

void pauseMs(int milliseconds) {
    if (milliseconds <= 0) return;
    if (stopEvent == nullptr) {
        Sleep(static_cast<DWORD>(milliseconds));
        return;
    }
    WaitForSingleObject(stopEvent, static_cast<DWORD>(milliseconds));
}

long long clockMs() {
    return static_cast<long long>(GetTickCount64());
}

void stopSignalsEnd() {
    if (!handlerInstalled) return;
    handlerInstalled = false;
    if (!stopped.load()) {
        SetConsoleCtrlHandler(onControl, FALSE);
        return;
    }
    // End as an unhandled Ctrl+C would, so a calling batch file or shell sees the interruption.
    std::fflush(nullptr);
    ExitProcess(CONTROL_C_EXIT);
}
