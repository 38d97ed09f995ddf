// SPDX-License-Identifier: MIT
#include "watch_screen.h"

#include <cstdio>

int runWatchScreen(const Definition&, const WatchOptions&) {
    // The Windows build has no terminal library for the live view.
    std::fputs("aldlview watch: not available on this build (Windows); use aldlview show, csv or "
               "plot on the log\n",
               stderr);
    return 1;
}
