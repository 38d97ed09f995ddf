// SPDX-License-Identifier: MIT
// The pseudo-terminal pair that stands in for the serial port.
#pragma once

#include <cstddef>

struct Line {
    int master = -1;
    // Held open by the simulator itself, so the master never sees the tool's closes as a hangup.
    int slave = -1;
    char path[128] = {};
};

// Opens a pair, sets the slave side raw and the master non-blocking. Returns 0, or -1 with a
// reason in `error`.
int lineOpen(Line& line, char* error, std::size_t errorSize);

// How many bytes wait unread on the tool's side, or -1.
int lineUnread(const Line& line);

// Closes both ends: the tool's open descriptor sees a hangup, as with an unplugged adapter.
void lineClose(Line& line);
