// SPDX-License-Identifier: MIT
// One verb of aldlport (`aldlport test PORT`): its usage lines and its entry. Each verb is in
// its own file, verb_<name>.cpp, which defines `const Verb <name>Verb`; main.cpp lists them.
#pragma once

struct Verb {
    const char* name;
    const char* synopsis; // its arguments, as the usage lines show them
    const char* summary;  // one line for the usage page
    const char* help;     // the rest of `aldlport NAME --help`
    int (*run)(const Verb& verb, int argc, char** argv); // argv[0] is the verb's name
};

// Exit statuses every verb shares.
constexpr int kExitOk = 0;
constexpr int kExitFault = 1;     // the port will not do: the reason is said
constexpr int kExitUsage = 2;     // the command line itself was wrong
constexpr int kExitNotOpened = 3; // the port could not be opened or set up

// `aldlport NAME --help` on standard output.
void printVerbHelp(const Verb& verb);

// Says `text` about the command line on standard error, with the verb's usage line; kExitUsage.
int usageError(const Verb& verb, const char* text);

// Whether argv[1..] asks for the verb's help.
bool asksHelp(int argc, char** argv);
