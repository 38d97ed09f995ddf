// SPDX-License-Identifier: MIT
// Replies built from data stream definitions (--definition): the engine model's state written
// into each definition's reply through the inverse of its formulas, so any stream a definition
// describes can be rehearsed. Built only where the definitions can be read (toml++); elsewhere
// loading says so.
#pragma once

#include "engine_model.h"
#include "frame.h"

#include <cstddef>
#include <vector>

struct DefinedStreams; // the definitions loaded, each with the request it answers

// Loads the definitions `names` name: files, or short names found as aldlview finds them
// ("a274", "a223-lt1-corvette-msg2"). Null with a one-line reason in `error` on the first that
// cannot be read or that answers the same request as one before it.
DefinedStreams* loadDefinedStreams(const std::vector<const char*>& names, char* error,
                                   std::size_t errorSize);
void freeDefinedStreams(DefinedStreams* streams);

// The reply of the definition that answers `request` (a well-formed frame, checksum included):
// its id, mode and message number (the byte behind the mode; a request without one asks for
// message 0). False when no definition answers it.
bool definedReply(const DefinedStreams& streams, const Frame& request, double seconds, Frame& out);

// Whether some definition answers requests to `id`: the simulator then repeats that id's modes
// 8, 9 and 0 back, as the unit does.
bool definedId(const DefinedStreams& streams, unsigned id);

// What --help says of the definitions, one line each; empty without them.
const char* definedStreamsNote();
