// SPDX-License-Identifier: MIT
// One verb of aldlport (`aldlport test PORT`): its usage lines and its entry. Each verb is in
// its own file, verb_<name>.cpp, which defines `const Verb <name>Verb`; main.cpp lists them.
#pragma once

#include "verb_driver.h"

// Beside the shared statuses (kExitFault: the port will not do, the reason said).
constexpr int kExitNotOpened = 3; // the port could not be opened or set up

// `aldlport NAME --help` on standard output.
void printVerbHelp(const Verb& verb);

// Says `text` about the command line on standard error, with the verb's usage line; kExitUsage.
int usageError(const Verb& verb, const char* text);

// Whether argv[1..] asks for the verb's help.
bool asksHelp(int argc, char** argv);
