// SPDX-License-Identifier: MIT
// aldlview: turns kurto's .alg logs into named values with units, by a definition of the data
// stream. One verb per job; each lives in verb_<name>.cpp.
#include "verb.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

// The verbs, one line each, in the order the usage page lists them; verb_<name>.cpp defines
// <name>Verb.
// clang-format off
#define ALDLVIEW_VERBS(VERB) \
    VERB(check)              \
    VERB(list)               \
    VERB(identify)           \
    VERB(show)               \
    VERB(csv)                \
    VERB(table)              \
    VERB(plot)               \
    VERB(watch)              \
    VERB(draft)              \
    /* a new verb goes above this line */
// clang-format on

#define DECLARE_VERB(name) extern const Verb name##Verb;
ALDLVIEW_VERBS(DECLARE_VERB)
#define LIST_VERB(name) &name##Verb,
constexpr const Verb* kVerbs[] = {ALDLVIEW_VERBS(LIST_VERB)};

namespace {

void printUsage(std::FILE* out) {
    std::fprintf(out, "usage: aldlview VERB ARGUMENTS...\n"
                      "       aldlview --help | --version\n\n"
                      "Reads kurto's .alg logs by a data stream definition (DEF, a TOML file)\n"
                      "and shows them as named values with their units.\n\n");
    for (const Verb* verb : kVerbs)
        std::fprintf(out, "  aldlview %s %s\n      %s\n", verb->name, verb->synopsis,
                     verb->summary);
    std::fprintf(out, "\naldlview VERB --help says more of each; aldlview(1) describes the\n"
                      "definition format. Data goes to standard output, complaints to standard\n"
                      "error; exit status 0, 1 when a definition, a file or a log line was bad,\n"
                      "2 for a wrong command line.\n");
}

// What the verbs print to standard output themselves (show's table, check's lines, the usage
// page) must have reached it, or the run failed: a full disk is no success.
int flushed(int status) {
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    std::fprintf(stderr, "aldlview: standard output: cannot write: %s\n",
                 errno != 0 ? std::strerror(errno) : "the system gave no reason");
    return kExitFault;
}

int run(int argc, char** argv) {
    if (argc < 2) {
        printUsage(stderr);
        return kExitUsage;
    }
    const char* first = argv[1];
    if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0 ||
        std::strcmp(first, "help") == 0) {
        printUsage(stdout);
        return kExitOk;
    }
    if (std::strcmp(first, "--version") == 0) {
        std::printf("aldlview %s\n", ALDLVIEW_VERSION);
        return kExitOk;
    }
    for (const Verb* verb : kVerbs)
        if (std::strcmp(first, verb->name) == 0) return verb->run(*verb, argc - 1, argv + 1);
    std::fprintf(stderr, "aldlview: '%s' is no verb of aldlview; see aldlview --help\n", first);
    return kExitUsage;
}

} // namespace

int main(int argc, char** argv) {
    return flushed(run(argc, argv));
}
