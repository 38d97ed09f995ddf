// SPDX-License-Identifier: MIT
// aldlview identify: which of the definitions aldlview knows a log's replies fit.
#include "definition_folders.h"
#include "frame_format.h"
#include "verb.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Fit {
    std::string file;
    Definition def;
    long replies = 0;
};

// The reply's first three bytes as a log shows them: id, length byte, mode.
std::string header(int id, int mode, int length) {
    char text[32];
    std::snprintf(text, sizeof text, "%02X %02X %02X", id,
                  (LENGTH_BASE + length - HEADER_LENGTH) & 0xFF, mode);
    return text;
}

std::string kindText(int id, int mode, int length) {
    char text[96];
    std::snprintf(text, sizeof text, "id 0x%02X mode %d, %d bytes (%s)", id, mode, length,
                  header(id, mode, length).c_str());
    return text;
}

// Definitions that read the same replies differ only in what the bytes mean: the replies
// cannot tell them apart, though the requests that bring them may.
void sayWhatTellsApart(const std::vector<const Fit*>& siblings) {
    std::string names;
    bool requestsDiffer = false;
    for (const Fit* fit : siblings) {
        names += (names.empty() ? "" : ", ") + fit->file;
        requestsDiffer = requestsDiffer || fit->def.request != siblings[0]->def.request;
    }
    std::printf(
        "\n%s read the same replies (%s): ", names.c_str(),
        kindText(siblings[0]->def.id, siblings[0]->def.mode, siblings[0]->def.length).c_str());
    if (!requestsDiffer) {
        std::printf("cannot tell from the replies; choose by the car\n");
        return;
    }
    std::printf("the request kurto sent tells them apart:\n");
    for (const Fit* fit : siblings)
        std::printf("  %s: kurto -r \"%s\"\n", fit->file.c_str(),
                    fit->def.request.empty() ? "?" : fit->def.request.c_str());
}

// A listen log: every id heard on the bus (a body computer's chatter is worth seeing), how
// often, and the lengths of its frames.
void sayHeard(const std::vector<ReplyKind>& kinds, const ListenSummary& listen) {
    std::printf("A listen log (kurto -l) from line %ld: %ld %s framed as kurto frames them, %ld "
                "%s, %ld stray %s in none. Ids heard:\n",
                listen.fromLine, listen.reads, listen.reads == 1 ? "read" : "reads", listen.frames,
                listen.frames == 1 ? "frame" : "frames", listen.strayBytes,
                listen.strayBytes == 1 ? "byte" : "bytes");
    std::vector<int> ids;
    for (const ReplyKind& kind : kinds)
        if (std::find(ids.begin(), ids.end(), kind.id) == ids.end()) ids.push_back(kind.id);
    std::sort(ids.begin(), ids.end());
    for (const int id : ids) {
        long frames = 0;
        std::vector<int> lengths;
        for (const ReplyKind& kind : kinds) {
            if (kind.id != id) continue;
            frames += kind.count;
            if (std::find(lengths.begin(), lengths.end(), kind.length) == lengths.end())
                lengths.push_back(kind.length);
        }
        std::sort(lengths.begin(), lengths.end());
        std::string text;
        for (std::size_t i = 0; i < lengths.size(); ++i)
            text += std::to_string(lengths[i]) + (i + 2 < lengths.size()    ? ", "
                                                  : i + 2 == lengths.size() ? " and "
                                                                            : "");
        std::printf("  id 0x%02X: %ld %s, %s bytes\n", id, frames, frames == 1 ? "frame" : "frames",
                    text.c_str());
    }
}

bool reads(const Definition& def, const ReplyKind& kind) {
    return def.id == kind.id && def.mode == kind.mode && def.length == kind.length;
}

// A log of several messages (kurto -r "f4 57 01 00; f4 57 01 02"): the definitions of each, and
// the streams that read every one, as DEF for a row a cycle.
void sayByMessage(const std::vector<ReplyKind>& kinds, const std::vector<Fit>& fits,
                  const std::string& logPath) {
    std::vector<const ReplyKind*> messages;
    for (const ReplyKind& kind : kinds)
        if (kind.mode >= 0 && std::any_of(fits.begin(), fits.end(),
                                          [&](const Fit& fit) { return reads(fit.def, kind); }))
            messages.push_back(&kind);
    if (messages.size() < 2) return;
    std::printf("\nBy message, in the log's order:\n");
    for (const ReplyKind* kind : messages) {
        std::string names;
        for (const Fit& fit : fits)
            if (reads(fit.def, *kind)) names += (names.empty() ? "" : ", ") + fit.file;
        std::printf("  %ld of %s: %s\n", kind->count,
                    kindText(kind->id, kind->mode, kind->length).c_str(), names.c_str());
    }
    // Streams with a definition for every message, first by the most lines read.
    std::vector<std::string> streams;
    for (const Fit& fit : fits) {
        const std::string stream = streamName(fit.def);
        if (std::find(streams.begin(), streams.end(), stream) != streams.end()) continue;
        std::string list;
        for (const ReplyKind* kind : messages) {
            const auto found = std::find_if(fits.begin(), fits.end(), [&](const Fit& f) {
                return streamName(f.def) == stream && reads(f.def, *kind);
            });
            if (found == fits.end()) {
                list.clear();
                break;
            }
            list += (list.empty() ? "" : ",") + found->file;
        }
        streams.push_back(stream);
        if (!list.empty())
            std::printf("One row a cycle, by %s: aldlview csv %s %s\n", stream.c_str(),
                        list.c_str(), logPath.c_str());
    }
}

int runIdentify(const Verb& verb, int argc, char** argv) {
    VerbArgs args;
    if (!readVerbArgs(verb, argc, argv, {}, args)) return kExitUsage;
    if (args.help) {
        printVerbHelp(verb);
        return kExitOk;
    }
    if (args.positional.size() != 1) return usageError(verb, "give one log");
    const std::string& logPath = args.positional[0];
    std::vector<ReplyKind> kinds;
    long unreadable = 0;
    std::string error;
    std::string lookalike;
    ListenSummary listen;
    if (!replyKinds(logPath, kinds, unreadable, error, &lookalike, &listen)) {
        std::fprintf(stderr, "aldlview: %s\n", error.c_str());
        return kExitFault;
    }
    if (!lookalike.empty()) {
        std::fprintf(stderr, "aldlview: %s is not a .alg log (it looks like %s)\n",
                     logPath == "-" ? "standard input" : logPath.c_str(), lookalike.c_str());
        return kExitFault;
    }

    std::vector<Fit> fits;
    for (const DefinitionFolder& folder : definitionFolders())
        for (const std::string& path : definitionFiles(folder.path)) {
            Fit fit;
            fit.file = std::filesystem::path(path).filename().string();
            // A name found in an earlier folder hides the later one, as when it is looked for.
            const bool hidden = std::any_of(fits.begin(), fits.end(),
                                            [&](const Fit& f) { return f.file == fit.file; });
            if (hidden || !loadDefinition(path, fit.def, error)) continue;
            fit.replies = fittingReplies(fit.def, kinds);
            if (fit.replies > 0) fits.push_back(std::move(fit));
        }
    std::stable_sort(fits.begin(), fits.end(),
                     [](const Fit& a, const Fit& b) { return a.replies > b.replies; });

    long lines = unreadable;
    for (const ReplyKind& kind : kinds)
        lines += kind.count;
    if (lines == 0) {
        // As every verb says it: nothing to identify is no list of what fits.
        std::fprintf(stderr, "aldlview: %s: the log is empty\n", logPath.c_str());
        return kExitFault;
    }
    // A listen log's are frames of its byte stream, its lines' count in the line below.
    const char* unit =
        listen.listening ? (lines == 1 ? "frame" : "frames") : (lines == 1 ? "line" : "lines");
    std::printf("%s: %ld %s:", logPath.c_str(), lines, unit);
    for (const ReplyKind& kind : kinds) {
        if (kind.mode < 0)
            std::printf(" %ld of id 0x%02X, %d bytes;", kind.count, kind.id, kind.length);
        else
            std::printf(" %ld of %s;", kind.count,
                        kindText(kind.id, kind.mode, kind.length).c_str());
    }
    if (unreadable > 0) std::printf(" %ld no log line;", unreadable);
    std::printf("\n");
    if (listen.listening) sayHeard(kinds, listen);
    if (fits.empty()) {
        std::printf("no definition aldlview knows reads these replies (see aldlview list)\n");
        return kExitFault;
    }
    std::printf("\n");
    for (const Fit& fit : fits) {
        const std::string cars = coversText(fit.def);
        std::printf("%8ld  %s  %s%s%s\n", fit.replies, fit.file.c_str(), fit.def.name.c_str(),
                    cars.empty() ? "" : ": ", cars.c_str());
    }
    sayByMessage(kinds, fits, logPath);
    // Siblings: definitions of one id, mode and length.
    std::vector<bool> said(fits.size(), false);
    for (std::size_t i = 0; i < fits.size(); ++i) {
        if (said[i]) continue;
        std::vector<const Fit*> siblings{&fits[i]};
        for (std::size_t k = i + 1; k < fits.size(); ++k)
            if (!said[k] && fits[k].def.id == fits[i].def.id &&
                fits[k].def.mode == fits[i].def.mode && fits[k].def.length == fits[i].def.length) {
                siblings.push_back(&fits[k]);
                said[k] = true;
            }
        if (siblings.size() > 1) sayWhatTellsApart(siblings);
    }
    return kExitOk;
}

} // namespace

extern const Verb identifyVerb{
    "identify",
    "LOG.alg",
    "Which definitions a log's replies fit, most replies first.",
    "Counts the log's replies by id, mode and length (the length byte), and lists each\n"
    "definition aldlview knows (see aldlview list) whose replies those are, with how many of\n"
    "them there are, most first. Definitions that read replies of one id, mode and length\n"
    "cannot be told apart by their bytes: the line after the list says so, or names the\n"
    "request each answers where those differ. A log of several messages (kurto -r with a\n"
    "list of requests) gets the definitions of each message, in the log's order, and for each\n"
    "stream that reads them all the DEF that decodes them as one row a cycle. A listen log\n"
    "(kurto -l, each line what one read brought) is counted by the frames of its byte stream,\n"
    "and every id heard is listed with how many frames it sent and their lengths. The exit\n"
    "status is 1 when none fits.\n",
    runIdentify,
};
