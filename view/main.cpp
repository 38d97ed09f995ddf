// SPDX-License-Identifier: MIT
// aldlview: turns kurto's .alg logs into named values with units, by a definition of the data
// stream. One verb per job; each lives in verb_<name>.cpp.
#include "verb.h"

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
    VERB(serve)              \
    VERB(draft)              \
    /* a new verb goes above this line */
// clang-format on

#define DECLARE_VERB(name) extern const Verb name##Verb;
ALDLVIEW_VERBS(DECLARE_VERB)
#define LIST_VERB(name) &name##Verb,
constexpr const Verb* kVerbs[] = {ALDLVIEW_VERBS(LIST_VERB)};

int main(int argc, char** argv) {
    const VerbProgram program{
        "aldlview", ALDLVIEW_VERSION,
        "Reads kurto's .alg logs by a data stream definition (DEF, a TOML file)\n"
        "and shows them as named values with their units.\n\n",
        "\naldlview VERB --help says more of each; aldlview(1) describes the\n"
        "definition format. Data goes to standard output, complaints to standard\n"
        "error; exit status 0, 1 when a definition, a file or a log line was bad,\n"
        "2 for a wrong command line.\n",
        kVerbs};
    return runVerbProgram(program, argc, argv);
}
