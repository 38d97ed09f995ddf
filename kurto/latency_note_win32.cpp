// SPDX-License-Identifier: MIT
// Windows keeps an FTDI port's latency timer in its driver's settings; kurto does not look.
#include "latency_note.h"

void showLatencyNote(int, const char*) {}
