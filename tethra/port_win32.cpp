// SPDX-License-Identifier: MIT
// The Win32 backend: the serial calls of the Windows API, one for each step of the link, with
// the port opened for blocking, non-overlapped transfers that the driver's own timeouts bound.
#include "line_check.h"
#include "port.h"
#include "settings_text.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace platform {
namespace {

// The record read, changed and written back by thInit, and the settings the port had before.
DCB line{};
LineSettings portHad{};
// A failure's account of our own, where the driver reported none (settings it did not take);
// lastErrorText() hands it out once, in place of the system's text.
char ownErrorText[256] = "";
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

Parity parityOf(BYTE parity) {
    switch (parity) {
    case ODDPARITY:
        return Parity::odd;
    case EVENPARITY:
        return Parity::even;
    case MARKPARITY:
        return Parity::mark;
    case SPACEPARITY:
        return Parity::space;
    default:
        return Parity::none;
    }
}

StopBits stopBitsOf(BYTE stopBits) {
    switch (stopBits) {
    case ONE5STOPBITS:
        return StopBits::oneAndHalf;
    case TWOSTOPBITS:
        return StopBits::two;
    default:
        return StopBits::one;
    }
}

// What a line record says, in the terms the comparison with the settings asked for uses.
LineSettings settingsOf(const DCB& record) {
    LineSettings settings{};
    settings.baud = record.BaudRate;
    settings.parity = parityOf(record.Parity);
    settings.dataBits = record.ByteSize;
    settings.stopBits = stopBitsOf(record.StopBits);
    settings.xonXoff = record.fOutX != 0 || record.fInX != 0;
    settings.outCtsFlow = record.fOutxCtsFlow != 0;
    settings.outDsrFlow = record.fOutxDsrFlow != 0;
    settings.dsrSensitivity = record.fDsrSensitivity != 0;
    return settings;
}

// Wine 8 sets a speed it has no termios constant for through the device's custom divisor, on
// B38400, and then reads it back as 38400 whatever the divisor made of it (nothing, on a
// pseudo-terminal). That 38400 says nothing about the line; every other speed it reads back
// is the one set.
bool wineReadsBackItsCustomSpeed(std::uint32_t asked, std::uint32_t got) {
    static const bool underWine =
        GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
    if (!underWine || got != 38400) return false;
    constexpr std::uint32_t named[] = {
        0,       50,      75,      110,     134,     150,     200,    300,
        600,     1200,    1800,    2400,    4800,    9600,    19200,  38400,
        57600,   115200,  230400,  460800,  500000,  576000,  921600, 1000000,
        1152000, 1500000, 2000000, 2500000, 3000000, 3500000, 4000000};
    for (const std::uint32_t speed : named)
        if (speed == asked) return false;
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
    if (GetCommState(handleOf(port), &line) == 0) return false;
    portHad = settingsOf(line);
    return true;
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
    // BuildCommDCB changes only what the text names: the rest is what the last program to use
    // the port left. A transparent line passes every byte as it came: no bytes 0x00 dropped
    // (fNull; ALDL replies are full of them), none replaced on a parity error (fErrorChar), no
    // transfer refused after a line error until it is cleared (fAbortOnError), no send held back
    // by the receive side's XOFF (fTXContinueOnXoff).
    line.fBinary = TRUE;
    line.fParity = line.Parity != NOPARITY;
    line.fNull = FALSE;
    line.fErrorChar = FALSE;
    line.fAbortOnError = FALSE;
    line.fTXContinueOnXoff = TRUE;
    if (SetCommState(handleOf(port), &line) == 0) return false;
    // Success only says the driver took the call: what it made of it shows in the read-back.
    DCB made{};
    made.DCBlength = sizeof made;
    if (GetCommState(handleOf(port), &made) == 0) return false;
    const LineSettings asked = settingsOf(line);
    LineSettings got = settingsOf(made);
    if (wineReadsBackItsCustomSpeed(asked.baud, got.baud)) got.baud = asked.baud;
    if (!lineAsAsked(asked, portHad, got, ownErrorText, sizeof ownErrorText)) {
        SetLastError(ERROR_SUCCESS);
        return false;
    }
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
    // One ReadFile is the whole transfer: its bytes come with its success, and no earlier part
    // of the transfer holds bytes a failure could throw away. A failure's count is not used: on
    // an error the system does not copy a buffered driver's bytes out to the buffer.
    DWORD got = 0;
    if (ReadFile(handleOf(port), buffer, static_cast<DWORD>(count), &got, nullptr) == 0) return -1;
    // Some drivers end a read of a line that hung up as a success with nothing (Wine's, on a
    // pseudo-terminal whose far end closed); the line's state then cannot be read either, and
    // that failure is the read's. A read that timed out finds the line answering.
    if (got == 0 && count > 0) {
        DWORD errors = 0;
        COMSTAT status{};
        if (ClearCommError(handleOf(port), &errors, &status) == 0) return -1;
    }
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
    if (ownErrorText[0] != '\0') {
        std::snprintf(text, size, "%s", ownErrorText);
        ownErrorText[0] = '\0';
        return size > 0 && text[0] != '\0';
    }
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
    // The system's texts end with CR LF, which would leave a blank line after the message.
    std::size_t end = std::strlen(message);
    while (end > 0 &&
           (message[end - 1] == '\r' || message[end - 1] == '\n' || message[end - 1] == ' '))
        --end;
    std::snprintf(text, size, "%.*s", static_cast<int>(end), message);
    LocalFree(message);
    return text[0] != '\0';
}

} // namespace platform
