// SPDX-License-Identifier: MIT
// The settings of one run, filled from the command line and read by the sampling loop.
#pragma once

// Bytes asked for a reply when replies are not read by their length byte, and the size of the
// request byte buffer (the request's own bytes plus its checksum).
inline constexpr int FRAME_MAX = 80;
inline constexpr int DEFAULT_WAIT_MS = 200;
// Quieting a bus that other modules keep busy (-s): the pause the line must show before a
// silence request goes out, how long after it no other module may begin a frame, how many tries,
// and how often it is sent again while sampling, before the module would resume by itself.
inline constexpr int DEFAULT_QUIET_MS = 30;
inline constexpr int DEFAULT_CHECK_MS = 500;
inline constexpr int DEFAULT_SILENCE_TRIES = 5;
inline constexpr int DEFAULT_SILENCE_EVERY_MS = 2000;
// Their ranges: a module keeps quiet for seconds, so longer times only make a run that never
// starts or never silences again, and the waits built from them stay far from overflow.
inline constexpr int QUIET_MS_MAX = 10000;
inline constexpr int CHECK_MS_MAX = 60000;
inline constexpr int SILENCE_TRIES_MAX = 100;
inline constexpr int SILENCE_EVERY_MS_MAX = 600000;

// Longest text each field holds, terminator not counted.
inline constexpr int COM_SPEC_MAX = 64;
inline constexpr int REQUEST_TEXT_MAX = 240;
inline constexpr int LOG_PATH_MAX = 260;
inline constexpr int TIMEOUT_TEXT_MAX = 64;
inline constexpr int DEVICE_PATH_MAX = 260;

struct SamplerSettings {
    char comSpec[COM_SPEC_MAX + 1];
    char requestText[REQUEST_TEXT_MAX + 1];
    int portNumber;
    char devicePath[DEVICE_PATH_MAX + 1]; // set by -p when its argument names a device path
    int waitMs;
    int sampleCount;
    int echoExpected;
    char logPath[LOG_PATH_MAX + 1];
    char timeoutText[TIMEOUT_TEXT_MAX + 1];
    int exactReplies;
    int listenMode;
    char silenceText[REQUEST_TEXT_MAX + 1]; // -s; empty: the bus is not silenced
    char resumeText[REQUEST_TEXT_MAX + 1];  // -u; empty: the silence request with mode 09
    int resumeOff;                          // -u off: nothing is sent at the end
    int quietMs;                            // -i, its first field
    int checkMs;                            // -i, its second field
    int silenceTries;                       // -k
    int silenceEveryMs;                     // -a; 0: only when another module is heard
    char silenceOption;                     // the last of -u, -i, -k, -a given, or '\0'
    int logDated;                           // -d: the start's date and time in the log's name
};

// The one settings record of the process, initialised with the defaults.
extern SamplerSettings settings;
