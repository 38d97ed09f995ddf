// SPDX-License-Identifier: MIT
// aldlwb: a wideband oxygen sensor's readings, shown and logged on kurto's clock.
#include "logger.h"
#include "options.h"
#include "standard_streams.h"

#include <cstdio>

namespace {

char outputBuffer[8192];

} // namespace

int main(int argc, char* argv[]) {
    // Before anything is opened: a closed standard stream would take the port's or the log's place.
    openMissingStandardStreams();
    // Written out after each reading (see showReading), so `aldlwb | tee` shows each as it comes.
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    WbSettings settings;
    switch (scanWbOptions(argc, argv, settings)) {
    case WbScan::usage:
        showWbUsage();
        return WB_EXIT_DONE;
    case WbScan::version:
        showWbVersion();
        return WB_EXIT_DONE;
    case WbScan::refused:
        return WB_EXIT_REFUSED;
    case WbScan::run:
        break;
    }
    return runWideband(settings);
}
