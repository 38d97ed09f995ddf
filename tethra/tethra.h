// SPDX-License-Identifier: MIT
/* tethra: a serial link for the ALDL diagnostic bus.
 *
 * Principles of operation
 * - One port per process. thInit() or thInitDevice() opens it, thDone() closes it. Every other
 *   port call (thBuffers, thTimeOut, thRead, thWrite) works on that port and fails with
 *   TH_ERR_NOT_INITIALISED while none is open. Opening again closes the earlier port first.
 * - Results: 0 or a byte count on success, -1 on failure. A failing call records its cause
 *   once in errCode and errText (the code's message, then "\nWindows error: " and the system's
 *   own description when it has one, the name kept from the platform this tool began on; where
 *   the system saw no error, such as line settings the driver did not take, the library's own
 *   account of what went wrong takes its place).
 *   Successful calls leave the record alone, so it always holds the last failure.
 * - Reads are bounded by three timeouts set with thTimeOut(interval, multiplier, constant), in
 *   milliseconds. A read of n bytes returns as soon as n bytes are in; otherwise it returns what
 *   came when no byte follows the previous one within `interval` (the gap is measured from the
 *   first byte on; 0 means no gap limit), or when multiplier * n + constant have passed since the
 *   read began (both 0 means no total limit). A read that ends by a timeout is no failure.
 *   A write of n bytes is bounded by 10 * n + 100 ms. On Linux the opening thread's timer
 *   slack is 1 us while the port is open (thDone gives the caller's back), so those limits end
 *   a read on time rather than up to 50 us late.
 * - A port that goes away (an unplugged USB adapter) fails the next read or write at once; a
 *   read that got bytes before it hands them over first (see thRead).
 * - Signals during a read or write (POSIX): one caught by a handler installed without SA_RESTART
 *   ends the transfer early with the bytes moved so far, so a program can stop cleanly; after
 *   one caught with SA_RESTART (a timer, a job stop and continue) the transfer goes on with the
 *   time it has left, as a restarted system call would. Signals the caller blocks stay blocked
 *   and pending for it. The handlers run during the transfer's waits; between its system calls
 *   the library holds signals off, so one that comes there is seen by the next wait. A stop
 *   that may come just before a transfer begins is made certain with thInterrupt(). On Windows,
 *   where a Ctrl+C runs its handler on a thread of its own, a transfer already under way ends
 *   by its timeouts.
 * - The port is this process's alone while open: a second opener, in this process or another,
 *   fails with TH_ERR_OPEN.
 * - The checksum calls need no port: the 8-bit sum of a whole ALDL frame is 0.
 * - Not thread-safe: one port and one error record per process.
 */
#ifndef TETHRA_TETHRA_H
#define TETHRA_TETHRA_H

#include "tethra_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Error codes; errText begins with the message shown for each. */
enum {
    TH_ERR_NOT_INITIALISED = 20000, /* "Com port is not initialised, call thInit() first." */
    TH_ERR_READ = 20001,            /* "Can't read from COM port." */
    TH_ERR_WRITE = 20002,           /* "Can't write to COM port." */
    TH_ERR_OPEN = 20003,            /* "Can't create connection to com port." */
    TH_ERR_BUFFERS = 20004,         /* "Can't setup buffers for com port." */
    TH_ERR_GET_SETTINGS = 20005,    /* "Can't read com port settings." */
    TH_ERR_SET_SETTINGS = 20006,    /* "Can't write com port settings." */
    TH_ERR_SETTINGS_TEXT = 20007,   /* "Can't build Device Control Block." */
    TH_ERR_GET_TIMEOUTS = 20008,    /* "Can't read com port timeout settings." */
    TH_ERR_SET_TIMEOUTS = 20009     /* "Can't write com port timeout settings." */
};

enum { TH_ERR_TEXT_SIZE = 1024 };

/* The last error: 0 and "" until the first failure. Read directly or through the calls below. */
TETHRA_EXPORT extern int errCode;
TETHRA_EXPORT extern char errText[TH_ERR_TEXT_SIZE];

/* Opens serial port number `port` (1 is the first port: COM1 on Windows, /dev/ttyS0 on Linux)
 * and gives it the line settings in `settingsText`, for example
 * "baud=8192 parity=N data=8 stop=1" (also the positional "8192,n,8,1"). The text holds
 * space-separated key=value pairs, keys and values in any case: baud (any positive number, set
 * exactly), parity (n, e, o, m, s), data (5 to 8), stop (1, 1.5, 2) and the flow keys xon, odsr,
 * octs, dtr, rts, idsr, to; keys it leaves out keep the port's current value. It may be at most
 * 127 characters. Whatever the text says, flow control is off and DTR and RTS are raised; the
 * starting timeouts are 5, 1, 10. A port already open is closed first. Fails with TH_ERR_OPEN
 * (the library then has no port open; also for a device that is no serial port, a file or
 * /dev/null, and for one another program holds, errText saying which), TH_ERR_BUFFERS,
 * TH_ERR_GET_SETTINGS, TH_ERR_SETTINGS_TEXT (a text it cannot read; on Linux errText names the
 * part at fault, as in "Can't read \"parity=Q\" in the settings text."), TH_ERR_SET_SETTINGS
 * (settings the driver refuses, or does not take as asked: the settings are read back, and a
 * speed more than 1 % off or other data bits, parity, stop bits or flow control fail, errText
 * saying what the driver set instead) or a timeout error; a failure after the device opened
 * leaves the port open (thDone releases it). If the starting timeouts cannot be set, also prints
 * "Error %d: %s" on standard output. On POSIX the port is never descriptor 0, 1 or 2, even when
 * the caller has closed its standard streams: what it prints never goes onto the line. */
TETHRA_EXPORT int thInit(int port, const char* settingsText);

/* As thInit, naming the device by its path ("/dev/ttyUSB0", "/dev/serial/by-id/...", "COM3"). */
TETHRA_EXPORT int thInitDevice(const char* device, const char* settingsText);

/* Closes the open port, giving up its exclusive hold. Fails with TH_ERR_NOT_INITIALISED when none
 * is open. On an open port it is async-signal-safe on POSIX, so a handler that ends the process
 * may give the port back on its way out. */
TETHRA_EXPORT int thDone(void);

/* Asks the driver for receive and transmit queues (Linux sizes its own: there it only checks a
 * port is open). */
TETHRA_EXPORT int thBuffers(int inSize, int outSize);

/* Sets the read timeouts described above, in milliseconds, and the fixed write bound. Negative
 * values fail with TH_ERR_SET_TIMEOUTS. */
TETHRA_EXPORT int thTimeOut(int interval, int multiplier, int constant);

/* Reads up to `count` bytes into `buffer`; returns how many came (0 to count, 0 on a timeout
 * with nothing received) or -1 with TH_ERR_READ. A read that got bytes returns them even when the
 * line then hangs up (an unplugged adapter); the next read reports the hang-up. */
TETHRA_EXPORT int thRead(unsigned char* buffer, int count);

/* Writes `count` bytes from `buffer`; returns how many the driver took (0 to count) or -1 with
 * TH_ERR_WRITE. */
TETHRA_EXPORT int thWrite(const unsigned char* buffer, int count);

/* How many received bytes wait to be read (0 when none), without waiting, or -1 with
 * TH_ERR_READ. A program looks with it whether the line is clear before it sends. */
TETHRA_EXPORT int thInQueue(void);

/* Ends the thRead or thWrite under way at once with the bytes moved so far, or, when none is
 * under way, the next one before it moves any (it returns 0). Only the transfer that ends so takes
 * the request; opening a port forgets one that is still waiting. Async-signal-safe: call it from
 * the handler of a stop signal, so that a signal arriving just before a transfer begins, after the
 * program last looked at its own stop flag, still ends that transfer instead of leaving it to its
 * timeouts (or to no end at all when there is no total timeout). */
TETHRA_EXPORT void thInterrupt(void);

/* 1 when the 8-bit sum of the `count` bytes is 0 (a valid ALDL frame), else 0. */
TETHRA_EXPORT int thChkSum(const unsigned char* bytes, int count);

/* Stores the checksum of the `count` bytes at bytes[count] (room for count + 1 bytes needed)
 * and returns count + 1. */
TETHRA_EXPORT int thAddChkSum(unsigned char* bytes, int count);

TETHRA_EXPORT int thErrCode(void);
TETHRA_EXPORT const char* thErrText(void);

#ifdef __cplusplus
}
#endif

#endif
