// SPDX-License-Identifier: MIT
// The simulator's run: the line, the unit, the clock and the signals.
#pragma once

#include "defined_reply.h"
#include "frame.h"
#include "line.h"
#include "options.h"

#include <vector>

// Blocks SIGINT, SIGTERM and SIGCHLD outside the waits of serve() and ignores SIGPIPE. Call
// before starting a command so no signal is lost in between.
void serveTakeSignals();

// Serves the line until a stop signal, the time limit or the end of the command `childPid`
// (0: none); with `defined` (--definition), the unit answers by those definitions; with
// --wideband the wideband's frames stream on `widebandLine`. Returns the exit status: 0, or the
// command's (128 + signal if a signal ended it).
int serve(const SimOptions& options, const std::vector<Frame>& frames,
          const DefinedStreams* defined, Line& line, Line& widebandLine, long childPid);
