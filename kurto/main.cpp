// SPDX-License-Identifier: MIT
#include "options.h"
#include "sampler.h"
#include "standard_streams.h"

#include <cstdio>

namespace {

// Room for a few samples' lines: the buffer must never fill in the middle of one.
char outputBuffer[8192];

} // namespace

int main(int argc, char* argv[]) {
    // Before anything is printed or opened: a stream left closed would take the port's place.
    openMissingStandardStreams();
    // Fully buffered on every platform and into anything: the sampling loop writes out its lines
    // when nothing is due on the line (a request just sent, its echo just in), so `kurto | tee`
    // still shows each sample as it happens, yet no write lies between a reply and the next
    // request.
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    showBanner();
    // The option scanner's complaints go to standard error: after the banner, as on a terminal.
    std::fflush(stdout);
    switch (scanOptions(argc, argv)) {
    case ScanOutcome::usage:
        showUsage();
        return -1;
    case ScanOutcome::version:
        showVersion();
        return -1;
    case ScanOutcome::refused:
        return 1;
    case ScanOutcome::run:
        break;
    }
    return runSampling();
}
