#pragma once

// Runs the samples the settings ask for: opens the port, sends, reads, shows and logs replies.
// Returns the exit status: 0 whatever the link did, non-zero only when the run refused bad input
// before sending (a request that is not what the operator wrote) or lost log lines.
int runSampling();
