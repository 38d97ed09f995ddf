// SPDX-License-Identifier: MIT
// The entry that aldlview and aldlport share: a program of verbs (`aldlview csv DEF LOG`), one
// usage page listing them all, `--help` and `--version`, the dispatch to a verb, and the check
// that what went to standard output reached it. Each verb is a `const Verb` in a file of its own;
// the program lists them in a table and hands it to runVerbProgram.
#pragma once

#include <span>

struct Verb {
    const char* name;
    const char* synopsis; // its arguments, as the usage lines show them
    const char* summary;  // one line for the usage page
    const char* help;     // the rest of `PROGRAM NAME --help`: its arguments and options
    int (*run)(const Verb& verb, int argc, char** argv); // argv[0] is the verb's name
};

// Exit statuses every verb of either program shares; a program may add its own above them.
constexpr int kExitOk = 0;
constexpr int kExitFault = 1; // the reason is said
constexpr int kExitUsage = 2; // the command line itself was wrong

struct VerbProgram {
    const char* name;    // "aldlview"
    const char* version; // "1.6.0"
    const char* about;   // the usage page's paragraph before the verbs, ending in a blank line
    const char* closing; // the usage page's lines after the verbs
    std::span<const Verb* const> verbs;
};

// Runs `PROGRAM VERB ARGUMENTS...`: with no verb the usage page on standard error and
// kExitUsage; `--help`, `-h` or `help` the usage page on standard output; `--version` the name
// and version; a verb of the table its run; anything else said, kExitUsage. Whatever the verb
// returned, a standard output that could not be written (a full disk) makes it kExitFault, said.
int runVerbProgram(const VerbProgram& program, int argc, char** argv);
