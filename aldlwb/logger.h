// SPDX-License-Identifier: MIT
// A run of aldlwb: the port opened, the stream read and parsed, each reading shown and logged.
#pragma once

#include "options.h"

// The exit statuses, kurto's where they mean the same.
inline constexpr int WB_EXIT_DONE = 0;
inline constexpr int WB_EXIT_REFUSED = 1;    // input refused, or log lines or output lost
inline constexpr int WB_EXIT_NOT_OPENED = 2; // the port or the log could not be opened
inline constexpr int WB_EXIT_LINK_LOST = 3;  // a read failed mid-run
inline constexpr int WB_EXIT_NOT_FOUND = 4;  // --detect heard no protocol

// Runs the readings or the detection the settings ask for. A run stopped by a stop signal
// cleans up, then ends by that signal and does not return.
int runWideband(const WbSettings& settings);
