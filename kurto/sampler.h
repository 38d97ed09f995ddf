// SPDX-License-Identifier: MIT
#pragma once

#include "framer.h"

// The read timeouts of a run, in milliseconds, as thTimeOut takes them.
struct Timeouts {
    int interval = 20;   // t1: the longest gap between two bytes of a reply
    int multiplier = 10; // t2 and t3: a read of n bytes ends after t2 * n + t3
    int constant = 50;
};

// Reads "t1,t2,t3" from `text` (cutting it into tokens in place). Empty fields are skipped, so
// ",5" sets t1; absent fields keep their defaults; a field that is no number gives 0.
Timeouts parseTimeouts(char* text);

// The exit statuses of a run, so that a script can tell what became of it.
inline constexpr int EXIT_DONE = 0;       // the samples ran (a reply may still have been bad)
inline constexpr int EXIT_REFUSED = 1;    // input refused before sending, or log lines or
                                          // standard output lost
inline constexpr int EXIT_NOT_OPENED = 2; // the port could not be opened or set up, or the log
                                          // could not be opened
inline constexpr int EXIT_LINK_LOST = 3;  // a send, echo or reply failed on the link mid-run
inline constexpr int EXIT_NOT_QUIET = 4;  // other modules kept talking after every silence
                                          // request (-s): nothing was sent to the unit

// Runs the samples the settings ask for: opens the port, sends, reads, shows and logs replies.
// Returns one of the exit statuses above; lost log lines outweigh a lost link. A run stopped by
// SIGINT, SIGQUIT, SIGTERM, SIGHUP or SIGPIPE cleans up, then ends by that signal and does not
// return.
int runSampling();
