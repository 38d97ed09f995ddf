// SPDX-License-Identifier: MIT
// aldlview serve in a build without the dashboard (no cpp-httplib or no npm at build time): the
// verb is listed, and says what the build lacked.
#include "verb.h"

#include <cstdio>

namespace {

int runServe(const Verb& verb, int argc, char** argv) {
    VerbArgs args;
    if (readVerbArgs(verb, argc, argv, {}, args) && args.help) {
        printVerbHelp(verb);
        return kExitOk;
    }
    std::fputs("aldlview serve: not in this build: it needs cpp-httplib and npm (for uPlot) when "
               "aldlview is built; see README.md\n",
               stderr);
    return kExitFault;
}

} // namespace

extern const Verb serveVerb{
    "serve",
    "DEF LOG.alg [--listen HOST:PORT] [...]",
    "The dashboard in a browser (not in this build: it needs cpp-httplib and npm).",
    "This aldlview was built without cpp-httplib or npm, which the dashboard needs; README.md\n"
    "says what to install before building.\n",
    runServe,
};
