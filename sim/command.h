// SPDX-License-Identifier: MIT
// The command run with "--": the device path put in for every {}.
#pragma once

#include <cstddef>

// Starts argv[0..argc) with each "{}" inside an argument replaced by `path`, with default signal
// handling and an empty signal mask. Returns the process id, or -1 with a reason in `error`. A
// command that cannot be executed exits with status 127 after a message on standard error.
// Each "{wb}" gets `widebandPath`, the wideband's line (nullptr: none, and "{wb}" stays as it is).
long commandStart(char** argv, int argc, const char* path, const char* widebandPath, char* error,
                  std::size_t errorSize);
