#pragma once

// The read timeouts of a run, in milliseconds, as thTimeOut takes them.
struct Timeouts {
    int interval = 20;   // t1: the longest gap between two bytes of a reply
    int multiplier = 10; // t2 and t3: a read of n bytes ends after t2 * n + t3
    int constant = 50;
};

// Reads "t1,t2,t3" from `text` (cutting it into tokens in place). Empty fields are skipped, so
// ",5" sets t1; absent fields keep their defaults; a field that is no number gives 0.
Timeouts parseTimeouts(char* text);

// Runs the samples the settings ask for: opens the port, sends, reads, shows and logs replies.
// Returns the exit status: 0 whatever the link did, non-zero only when the run refused bad input
// before sending (a request that is not what the operator wrote, a log name that does not fit)
// or lost log lines. A run stopped by SIGINT, SIGTERM or SIGHUP cleans up, then ends by that
// signal and does not return.
int runSampling();
