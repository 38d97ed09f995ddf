// SPDX-License-Identifier: MIT
// A simulator built without toml++ reads no definitions: --definition says so.
#include "defined_reply.h"

#include <cstdio>

struct DefinedStreams {};

DefinedStreams* loadDefinedStreams(const std::vector<const char*>&, char* error,
                                   std::size_t errorSize) {
    std::snprintf(error, errorSize,
                  "--definition: this aldlsim was built without toml++ (libtomlplusplus-dev), "
                  "so it reads no definitions");
    return nullptr;
}

void freeDefinedStreams(DefinedStreams*) {}

bool definedReply(const DefinedStreams&, const Frame&, double, Frame&) {
    return false;
}

bool definedId(const DefinedStreams&, unsigned) {
    return false;
}

const char* definedStreamsNote() {
    return "";
}
