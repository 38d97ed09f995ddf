// SPDX-License-Identifier: MIT
#include "defined_reply.h"

#include "definition_folders.h"
#include "engine_reply.h"

#include <cstdio>
#include <string>

namespace {

// What a definition answers: its request's id, mode and message number (-1: none given, so any
// request of that id and mode without one, or with message 0).
struct Asked {
    unsigned id = 0;
    unsigned mode = 0;
    int message = -1;
};

struct Stream {
    EngineReplyPlan plan;
    Asked asked;
};

// The request a definition names ("f4 57 01 00"), or its own id and mode when it names none.
Asked askedOf(const Definition& def) {
    Asked asked{static_cast<unsigned>(def.id), static_cast<unsigned>(def.mode), -1};
    Frame request;
    const std::string text = def.request.substr(0, def.request.find(';'));
    if (parseHexLine(text, request) >= 3) {
        asked.id = request.bytes[0];
        asked.mode = request.bytes[2];
        if (request.size >= 4) asked.message = request.bytes[3];
    }
    return asked;
}

bool sameAsk(const Asked& a, const Asked& b) {
    const int am = a.message < 0 ? 0 : a.message;
    const int bm = b.message < 0 ? 0 : b.message;
    return a.id == b.id && a.mode == b.mode && am == bm;
}

} // namespace

struct DefinedStreams {
    std::vector<Stream> streams;
};

DefinedStreams* loadDefinedStreams(const std::vector<const char*>& names, char* error,
                                   std::size_t errorSize) {
    auto* loaded = new DefinedStreams;
    for (const char* name : names) {
        std::vector<std::string> candidates;
        std::string why;
        std::string path;
        // Of a stream's several messages the short name means its first, as with aldlview and
        // no log to choose by.
        if (!findDefinition(name, candidates, why) ||
            (candidates.size() == 1 ? (path = candidates[0], false)
                                    : !chooseByLog(name, candidates, "-", path, why))) {
            std::snprintf(error, errorSize, "--definition %s: %s", name, why.c_str());
            delete loaded;
            return nullptr;
        }
        Definition def;
        if (!loadDefinition(path, def, why)) {
            std::snprintf(error, errorSize, "--definition %s: %s", name, why.c_str());
            delete loaded;
            return nullptr;
        }
        Stream stream{planEngineReply(def), askedOf(def)};
        for (const Stream& before : loaded->streams)
            if (sameAsk(before.asked, stream.asked)) {
                std::snprintf(error, errorSize,
                              "--definition %s: %s answers the same request as %s (id %02X, mode "
                              "%u, message %d)",
                              name, path.c_str(), before.plan.def.path.c_str(), stream.asked.id,
                              stream.asked.mode,
                              stream.asked.message < 0 ? 0 : stream.asked.message);
                delete loaded;
                return nullptr;
            }
        loaded->streams.push_back(std::move(stream));
    }
    return loaded;
}

void freeDefinedStreams(DefinedStreams* streams) {
    delete streams;
}

bool definedReply(const DefinedStreams& streams, const Frame& request, double seconds, Frame& out) {
    if (request.size < 4) return false;
    // Behind the mode comes the message number, unless the checksum follows at once.
    const Asked heard{request.bytes[0], request.bytes[2],
                      request.size > 4 ? static_cast<int>(request.bytes[3]) : -1};
    for (const Stream& stream : streams.streams) {
        if (!sameAsk(stream.asked, heard)) continue;
        writeEngineReply(stream.plan, engineStateAt(seconds), out);
        return true;
    }
    return false;
}

bool definedId(const DefinedStreams& streams, unsigned id) {
    for (const Stream& stream : streams.streams)
        if (stream.asked.id == id) return true;
    return false;
}

const char* definedStreamsNote() {
    return "  --definition DEF         answer the request of the data stream definition DEF\n"
           "                           (a file, or a name as aldlview finds it: a274,\n"
           "                           a223-lt1-corvette-msg2) with the engine written into\n"
           "                           its reply by its formulas; again for more messages\n";
}
