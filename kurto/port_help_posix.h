// SPDX-License-Identifier: MIT
// The Linux port help with its places as arguments, so the tests can point it at folders of
// their own instead of /dev/serial/by-id and /proc.
#pragma once

#include <cstdio>

// Writes the hint lines for `device`, which failed to open, to `out`. `byIdFolder` holds the
// stable names of the serial adapters plugged in, `procRoot` the processes (whose open files
// show who holds the device). `pseudoTerminal`: the device is a pseudo-terminal, whose one
// holder without kurto's lock is the program at its other end, no reason to end it.
void writePortHelp(std::FILE* out, const char* device, const char* byIdFolder, const char* procRoot,
                   bool pseudoTerminal = false);
