// SPDX-License-Identifier: MIT
// aldlwb's command line: the settings of one run.
#pragma once

#include "parser.h"

inline constexpr int WB_TEXT_MAX = 260;

struct WbSettings {
    int portNumber = 1;
    char devicePath[WB_TEXT_MAX + 1] = ""; // set when -p names a device
    const WbProtocolInfo* protocol = nullptr;
    char comSpec[WB_TEXT_MAX + 1] = ""; // empty: the protocol's own
    char logPath[WB_TEXT_MAX + 1] = "";
    int readingCount = 0; // 0: until stopped
    int sensor = 1;
    bool detect = false;
};

enum class WbScan { run, usage, version, refused };

// Fills `settings` from the command line. Complaints go to standard error, a line each, ending
// "nothing is logged" where the run is refused.
WbScan scanWbOptions(int argc, char* argv[], WbSettings& settings);

void showWbUsage();
void showWbVersion();
