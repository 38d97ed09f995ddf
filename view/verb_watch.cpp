// SPDX-License-Identifier: MIT
// aldlview watch: the live view of a log while kurto appends to it.
#include "definition.h"
#include "watch_screen.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: aldlview watch DEF LOG.alg [--from-start]\n"
    "\n"
    "Shows the values of a log as kurto appends to it (as tail -f does, from the log's end):\n"
    "each value with its units, its lowest and highest so far and a trend of the last samples,\n"
    "the flags, the active codes, the samples per second and the share of bad checksums. It\n"
    "waits for a log that is not there yet, and starts again when the log is replaced or cut\n"
    "short. q or Ctrl+C ends it.\n"
    "\n"
    "  --from-start     read the log from its beginning instead of its end\n";

} // namespace

int verbWatch(int argc, char** argv) {
    std::vector<std::string> positional;
    WatchOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--from-start") {
            options.fromStart = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "aldlview watch: unknown option %s (aldlview watch --help lists them)\n",
                         arg.c_str());
            return 1;
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    Definition def;
    std::string error;
    if (!loadDefinition(positional[0], def, error)) {
        std::fprintf(stderr, "aldlview watch: %s\n", error.c_str());
        return 1;
    }
    options.logPath = positional[1];
    return runWatchScreen(def, options);
}
