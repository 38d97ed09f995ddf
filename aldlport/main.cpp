// SPDX-License-Identifier: MIT
// aldlport: which serial port is the ALDL cable, can its chip make 8192 baud, does the
// interface echo, and how fast does it hand bytes over. One verb per job, each in
// verb_<name>.cpp.
#include "verb.h"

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
    const VerbProgram program{
        "aldlport", ALDLPORT_VERSION,
        "Finds the serial port of an ALDL cable and says whether it will work:\n"
        "its chip, whether that makes 8192 baud, its latency, its echo.\n\n",
        "\naldlport VERB --help says more of each; aldlport(1) has it all.\n"
        "Exit status 0, 1 when the port will not do (the reason is said), 2 for a\n"
        "wrong command line, 3 when the port could not be opened.\n",
        kVerbs};
    return runVerbProgram(program, argc, argv);
}
