// SPDX-License-Identifier: MIT
// The Win32 backend: the serial calls of the Windows API, one for each step of the link, with
// the port opened for blocking, non-overlapped transfers that the driver's own timeouts bound.
#include "port.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace platform {
namespace {

// The record read, changed and written back by thInit.
DCB line{};
// Set by interrupt() from the console control handler's thread.
std::atomic<bool> interruptAsked{false};

HANDLE handleOf(Handle port) {
    return reinterpret_cast<HANDLE>(port);
}

// Win32 takes DWORD counts; a negative one would turn into a huge transfer or timeout.
bool refuseNegative(int value) {
    if (value >= 0) return false;
    SetLastError(ERROR_INVALID_PARAMETER);
    return true;
}

} // namespace

// "COM%d:" would reach only COM1 to COM9; the device namespace reaches every number, and USB
// adapters are often COM10 and up.
void deviceName(int number, char* name, std::size_t size) {
    std::snprintf(name, size, "\\\\.\\COM%d", number);
}

Handle open(const char* device) {
    // "COM12" and "\\.\COM12" name the same port; a bare name goes through the device namespace.
    char path[300];
    if (std::strchr(device, '\\') == nullptr)
        std::snprintf(path, sizeof path, "\\\\.\\%s", device);
    else
        std::snprintf(path, sizeof path, "%s", device);
    interruptAsked = false; // a stop asked for before this port opened was not meant for it
    const HANDLE port = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    // INVALID_HANDLE_VALUE is `none`: a failed open leaves the library closed.
    return reinterpret_cast<Handle>(port);
}

bool setupQueues(Handle port, int inSize, int outSize) {
    if (refuseNegative(inSize) || refuseNegative(outSize)) return false;
    return SetupComm(handleOf(port), static_cast<DWORD>(inSize), static_cast<DWORD>(outSize)) != 0;
}

bool readLineSettings(Handle port) {
    line = DCB{};
    line.DCBlength = sizeof line;
    return GetCommState(handleOf(port), &line) != 0;
}

bool applySettingsText(const char* text) {
    if (text == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return BuildCommDCBA(text, &line) != 0;
}

// In the flag word: clear 0x236C, then set 0x1010. The named fields say the same.
void fixFlowControl() {
    line.fOutxCtsFlow = 0;
    line.fOutxDsrFlow = 0;
    line.fDtrControl = DTR_CONTROL_ENABLE;
    line.fDsrSensitivity = 0;
    line.fOutX = 0;
    line.fInX = 0;
    line.fRtsControl = RTS_CONTROL_ENABLE;
}

bool writeLineSettings(Handle port) {
    if (SetCommState(handleOf(port), &line) == 0) return false;
    // DTR rises with the state: what the interface sends while it powers up is not a reply.
    return PurgeComm(handleOf(port), PURGE_RXCLEAR) != 0;
}

bool readTimeouts(Handle port, Timeouts& timeouts) {
    COMMTIMEOUTS record{};
    if (GetCommTimeouts(handleOf(port), &record) == 0) return false;
    timeouts.readInterval = static_cast<int>(record.ReadIntervalTimeout);
    timeouts.readMultiplier = static_cast<int>(record.ReadTotalTimeoutMultiplier);
    timeouts.readConstant = static_cast<int>(record.ReadTotalTimeoutConstant);
    timeouts.writeMultiplier = static_cast<int>(record.WriteTotalTimeoutMultiplier);
    timeouts.writeConstant = static_cast<int>(record.WriteTotalTimeoutConstant);
    return true;
}

bool writeTimeouts(Handle port, const Timeouts& timeouts) {
    // A negative interval would become MAXDWORD, which with zero totals means "never wait".
    if (refuseNegative(timeouts.readInterval) || refuseNegative(timeouts.readMultiplier) ||
        refuseNegative(timeouts.readConstant) || refuseNegative(timeouts.writeMultiplier) ||
        refuseNegative(timeouts.writeConstant))
        return false;
    COMMTIMEOUTS record{};
    record.ReadIntervalTimeout = static_cast<DWORD>(timeouts.readInterval);
    record.ReadTotalTimeoutMultiplier = static_cast<DWORD>(timeouts.readMultiplier);
    record.ReadTotalTimeoutConstant = static_cast<DWORD>(timeouts.readConstant);
    record.WriteTotalTimeoutMultiplier = static_cast<DWORD>(timeouts.writeMultiplier);
    record.WriteTotalTimeoutConstant = static_cast<DWORD>(timeouts.writeConstant);
    return SetCommTimeouts(handleOf(port), &record) != 0;
}

int read(Handle port, unsigned char* buffer, int count) {
    if (refuseNegative(count)) return -1;
    // A ReadFile already waiting is not cut short here: its timeouts bound it.
    if (interruptAsked.exchange(false)) return 0;
    DWORD got = 0;
    if (ReadFile(handleOf(port), buffer, static_cast<DWORD>(count), &got, nullptr) == 0) return -1;
    return static_cast<int>(got);
}

int write(Handle port, const unsigned char* buffer, int count) {
    if (refuseNegative(count)) return -1;
    if (interruptAsked.exchange(false)) return 0;
    DWORD sent = 0;
    if (WriteFile(handleOf(port), buffer, static_cast<DWORD>(count), &sent, nullptr) == 0)
        return -1;
    return static_cast<int>(sent);
}

int inQueue(Handle port) {
    DWORD errors = 0;
    COMSTAT status{};
    if (ClearCommError(handleOf(port), &errors, &status) == 0) return -1;
    return static_cast<int>(status.cbInQue);
}

void interrupt() {
    interruptAsked = true;
}

void close(Handle port) {
    CloseHandle(handleOf(port));
}

bool lastErrorText(char* text, std::size_t size) {
    const DWORD error = GetLastError();
    // No system call failed (a port call while none is open): "The operation completed
    // successfully" would only mislead.
    if (error == ERROR_SUCCESS || size == 0) return false;
    char* message = nullptr;
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                            FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                        nullptr, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                        reinterpret_cast<char*>(&message), 0, nullptr);
    if (length == 0 || message == nullptr) return false;
    std::snprintf(text, size, "%s", message);
    LocalFree(message);
    return text[0] != '\0';
}

} // namespace platform
