// SPDX-License-Identifier: MIT
// The live view's terminal: runs `aldlview watch` until q or a stop signal. One backend per
// platform: watch_screen_posix.cpp (ncurses), watch_screen_win32.cpp (not on this build).
#pragma once

#include "definition.h"
#include "wideband_merge.h"

#include <string>
#include <vector>

struct WatchOptions {
    std::string logPath;
    bool fromStart = false;
    std::vector<int> values;   // shown in this order (see WatchStatus::values)
    bool replay = false;       // play the finished log in its own time instead of following it
    double speed = 1;          // the replay's pace: log seconds per second
    WidebandSettings wideband; // merged into the replies when its path is not empty
    int run = 0;               // with replay, only the log's run N (0: all of it)
};

// Returns the exit status: 0 after q or Ctrl+C with the terminal as it was, 1 when the view
// could not run (no terminal, or none on this build), with the reason on standard error.
int runWatchScreen(const Definition& def, const WatchOptions& options);
