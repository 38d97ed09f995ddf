// SPDX-License-Identifier: MIT
// A body computer on the line: the module that keeps the bus busy on the Corvettes, Y- and
// B-bodies and Holdens. It sends frames of its own id to the instrument panel and the other
// modules all the time, until a mode 8 request to its id silences it for a while.
#pragma once

#include "frame.h"

#include <cstddef>
#include <cstdint>

struct BodyModule {
    std::uint8_t id = 0xF1;
    double silenceS = 5;     // how long mode 8 keeps it quiet; it then resumes by itself
    long ignoreSilences = 0; // the first this many mode 8 requests go unheeded and unanswered
    long silencesHeard = 0;
    double silentUntilS = -1;
    std::size_t nextFrame = 0;
};

enum class BodyHeard {
    notForIt, // another id, or a mode it does not take: the engine unit's business
    ignored,  // a mode 8 it lets pass (the fault switch): no answer, it goes on talking
    silenced, // mode 8: quiet until silentUntilS
    resumed,  // mode 9 or mode 0: talking again at once
};

// What the module makes of a well-formed request (checksum verified) heard at `nowS` seconds.
// Modes 8, 9 and 0 to its id are answered with the request itself, as the units do; `answer`
// holds it unless the result is notForIt or ignored.
BodyHeard bodyHear(BodyModule& body, const Frame& request, double nowS, Frame& answer);

bool bodySilenced(const BodyModule& body, double nowS);

// The module's next frame, with its id and checksum: in turn a three-byte heartbeat, a poll of
// the instrument panel, two frames to the panel and a longer status frame (3 to 20 bytes).
void bodyNextFrame(BodyModule& body, Frame& out);
