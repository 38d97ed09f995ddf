// SPDX-License-Identifier: MIT
#pragma once

// The seam between the link logic and the operating system: one backend file per OS
// (port_posix.cpp, port_win32.cpp) implements these. The backend also keeps the port's line
// settings record between reading it, changing it and writing it back, since its shape is the
// platform's own. A call that fails returns false (or -1, or `none`) and leaves the cause as
// the system's last error, or, where the system saw no error, as a text of the backend's own,
// for lastErrorText().

#include <cstddef>
#include <cstdint>

namespace platform {

// An fd on POSIX, a HANDLE on Windows; both fit.
using Handle = std::intptr_t;
inline constexpr Handle none = -1;

// The read and write timeouts, in milliseconds, as thTimeOut describes them.
struct Timeouts {
    int readInterval;
    int readMultiplier;
    int readConstant;
    int writeMultiplier;
    int writeConstant;
};

// The name of numbered port `number` (1 is the first port), cut to fit `size`.
void deviceName(int number, char* name, std::size_t size);

// Opens `device` for exclusive blocking use.
Handle open(const char* device);

bool setupQueues(Handle port, int inSize, int outSize);

// Reads the port's current line settings into the backend's record.
bool readLineSettings(Handle port);

// Changes the record as the device-control text says; keys absent from it keep their value.
// A null text (one the library could not take) fails like an unreadable one.
bool applySettingsText(const char* text);

// Flow control off, DTR and RTS raised while the port is open, whatever the text said.
void fixFlowControl();

// Writes the record to the port, raising the modem lines where the device has them, then empties
// the receive queue: what came before the line was set up (at the old speed, or from an
// interface powering up on DTR) is no part of the first reply. Settings the driver did not take
// as asked fail too, where the platform does not say so itself.
bool writeLineSettings(Handle port);

bool readTimeouts(Handle port, Timeouts& timeouts);
bool writeTimeouts(Handle port, const Timeouts& timeouts);

// One transfer bounded by the timeouts: the byte count (0 to count), or -1 on failure.
int read(Handle port, unsigned char* buffer, int count);
int write(Handle port, const unsigned char* buffer, int count);

// How many received bytes wait to be read, without waiting; -1 on failure.
int inQueue(Handle port);

// Asks the read or write under way, or else the next one, to end at once with what it moved; the
// transfer that ends so takes the request. Async-signal-safe: thInterrupt calls it from a signal
// handler (or, on Windows, a console control handler), so a stop that comes just before a
// transfer begins still ends it.
void interrupt();

// Gives up the exclusive hold taken by open, then closes the port.
void close(Handle port);

// The text of the last failure, cut to fit `size`: the backend's own account when the failing
// call left one (handed out once), otherwise the system's text of its last error; false when
// there is neither.
bool lastErrorText(char* text, std::size_t size);

} // namespace platform
