// SPDX-License-Identifier: MIT
#include "watch_screen.h"

#include <cstdio>

int runWatchScreen(const Definition&, const WatchOptions&) {
    // A build without a terminal library for the live view: the Windows one, or one made where
    // ncurses' headers were not installed.
    std::fputs("aldlview watch: not available on this build (it has no terminal library); use "
               "aldlview show, csv or plot on the log\n",
               stderr);
    return 1;
}
