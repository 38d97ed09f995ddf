// SPDX-License-Identifier: MIT
// aldlport: which serial port is the ALDL cable, can its chip make 8192 baud, does the
// interface echo, and how fast does it hand bytes over. One verb per job, each in
// verb_<name>.cpp.
#include "verb.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

// clang-format off
#define ALDLPORT_VERBS(VERB) \
    VERB(list)               \
    VERB(test)               \
    VERB(latency)            \
    /* a new verb goes above this line */
// clang-format on

#define DECLARE_VERB(name) extern const Verb name##Verb;
ALDLPORT_VERBS(DECLARE_VERB)
#define LIST_VERB(name) &name##Verb,
constexpr const Verb* kVerbs[] = {ALDLPORT_VERBS(LIST_VERB)};

namespace {

void printUsage(std::FILE* out) {
    std::fprintf(out, "usage: aldlport VERB ARGUMENTS...\n"
                      "       aldlport --help | --version\n\n"
                      "Finds the serial port of an ALDL cable and says whether it will work:\n"
                      "its chip, whether that makes 8192 baud, its latency, its echo.\n\n");
    for (const Verb* verb : kVerbs)
        std::fprintf(out, "  aldlport %s %s\n      %s\n", verb->name, verb->synopsis,
                     verb->summary);
    std::fprintf(out, "\naldlport VERB --help says more of each; aldlport(1) has it all.\n"
                      "Exit status 0, 1 when the port will not do (the reason is said), 2 for a\n"
                      "wrong command line, 3 when the port could not be opened.\n");
}

int flushed(int status) {
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    std::fprintf(stderr, "aldlport: standard output: cannot write: %s\n",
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
        std::printf("aldlport %s\n", ALDLPORT_VERSION);
        return kExitOk;
    }
    for (const Verb* verb : kVerbs)
        if (std::strcmp(first, verb->name) == 0) return verb->run(*verb, argc - 1, argv + 1);
    std::fprintf(stderr, "aldlport: '%s' is no verb of aldlport; see aldlport --help\n", first);
    return kExitUsage;
}

} // namespace

void printVerbHelp(const Verb& verb) {
    std::printf("usage: aldlport %s %s\n\n%s\n\n%s", verb.name, verb.synopsis, verb.summary,
                verb.help);
}

int usageError(const Verb& verb, const char* text) {
    std::fprintf(stderr, "aldlport %s: %s\nusage: aldlport %s %s\n", verb.name, text, verb.name,
                 verb.synopsis);
    return kExitUsage;
}

bool asksHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
    return false;
}

int main(int argc, char** argv) {
    return flushed(run(argc, argv));
}
