// SPDX-License-Identifier: MIT
#include "verb_driver.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

void printUsage(const VerbProgram& program, std::FILE* out) {
    std::fprintf(out, "usage: %s VERB ARGUMENTS...\n       %s --help | --version\n\n%s",
                 program.name, program.name, program.about);
    for (const Verb* verb : program.verbs)
        std::fprintf(out, "  %s %s %s\n      %s\n", program.name, verb->name, verb->synopsis,
                     verb->summary);
    std::fputs(program.closing, out);
}

int dispatch(const VerbProgram& program, int argc, char** argv) {
    if (argc < 2) {
        printUsage(program, stderr);
        return kExitUsage;
    }
    const char* first = argv[1];
    if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0 ||
        std::strcmp(first, "help") == 0) {
        printUsage(program, stdout);
        return kExitOk;
    }
    if (std::strcmp(first, "--version") == 0) {
        std::printf("%s %s\n", program.name, program.version);
        return kExitOk;
    }
    for (const Verb* verb : program.verbs)
        if (std::strcmp(first, verb->name) == 0) return verb->run(*verb, argc - 1, argv + 1);
    std::fprintf(stderr, "%s: '%s' is no verb of %s; see %s --help\n", program.name, first,
                 program.name, program.name);
    return kExitUsage;
}

} // namespace

int runVerbProgram(const VerbProgram& program, int argc, char** argv) {
    const int status = dispatch(program, argc, argv);
    // What the verbs print to standard output themselves (a table, check's lines, the usage
    // page) must have reached it, or the run failed: a full disk is no success.
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    std::fprintf(stderr, "%s: standard output: cannot write: %s\n", program.name,
                 errno != 0 ? std::strerror(errno) : "the system gave no reason");
    return kExitFault;
}
