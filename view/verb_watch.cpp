// SPDX-License-Identifier: MIT
// aldlview watch: the live view of a log while kurto appends to it.
#include "verb.h"
#include "watch_screen.h"

#include <cstdio>

namespace {

int runWatch(const Verb& verb, int argc, char** argv) {
    VerbArgs args;
    if (const int status =
            startDefinitionAndLogVerb(verb, argc, argv, {{"--from-start", false}}, args);
        status != kVerbGoesOn)
        return status;
    Definition def;
    if (!loadDefinitionOrSay(args, def)) return kExitFault;
    WatchOptions options;
    options.logPath = args.positional[1];
    options.fromStart = args.has("--from-start");
    return runWatchScreen(def, options);
}

} // namespace

extern const Verb watchVerb{
    "watch",
    "DEF LOG.alg [--from-start]",
    "The values of a log as kurto writes it, redrawn in place until q or Ctrl+C.",
    "Follows the log as tail -f does, from its end: each value with its units, its lowest and\n"
    "highest so far and a trend of the last samples; the flags by state; the active codes with\n"
    "their text; the samples per second and the share of bad checksums. A log that is not there\n"
    "yet is waited for; one replaced or cut short (a new run) is read again from its start. Fits\n"
    "80x24 and more: values that do not fit are left out, with a line saying how many. q or\n"
    "Ctrl+C ends it with the terminal as it was. Not on the Windows build.\n"
    "\n"
    "  --from-start   read the log from its beginning instead of its end\n",
    runWatch,
};
