// SPDX-License-Identifier: MIT
// Quieting a bus that other modules keep busy: the body or instrument computers of many cars
// send frames all the time, and a request sent over one of them collides and goes unanswered.
// Such a module keeps quiet for some seconds after a mode 8 request to its id (the silence
// request), and talks again at once after mode 9 or mode 0 (the resume request). These are the
// rules the sampling loop follows for them, on byte strings: no port and no clock inside.
#pragma once

#include "framer.h"

// The resume request that goes with `silence` (its own `count` bytes, checksum not counted):
// the same bytes with mode 9 in the mode byte, the third. False when it has no mode byte.
bool resumeFor(const unsigned char* silence, int count, unsigned char* resume);

// What came after a silence request: bytes[0, count), framed for that request.
struct SilenceHeard {
    int copies = 0;            // frames that are the request itself: its echo, the module's answer
    bool othersTalked = false; // anything else: another module's frame, bytes in no frame
    unsigned char ids[8] = {}; // the first bytes of the frames among those, each once
    int idCount = 0;
};

// Sorts what came after the silence request `request` (`length` bytes, checksum included), as
// `framing` split it, into copies of it and the rest. The module answered when there is one copy
// more than the echo (when one is read).
SilenceHeard silenceHeard(const unsigned char* bytes, const Framing& framing,
                          const unsigned char* request, int length);

// Whether a piece shown while sampling is another module talking: a sound frame that begins
// with none of the data requests' ids (`ids`, `idCount`). Its chatter is then back: the
// silence request goes out again before the next sample.
bool anotherModule(const unsigned char* bytes, const Piece& piece, const unsigned char* ids,
                   int idCount);
