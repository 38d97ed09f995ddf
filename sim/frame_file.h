// SPDX-License-Identifier: MIT
// The --frames file: recorded replies to play back in turn.
#pragma once

#include "frame.h"

#include <cstddef>
#include <vector>

// Reads one frame a line in hex; blank lines and lines starting with '#' are skipped. The frames
// are replayed as they stand (a recorded bad checksum stays bad). Returns 0, or -1 with a reason
// in `error` (unreadable file, bad line, no frames).
int loadFrameFile(const char* path, std::vector<Frame>& out, char* error, std::size_t errorSize);
