// SPDX-License-Identifier: MIT
// aldlview watch: the live view of a log while kurto appends to it, or of a finished one played
// again in its own time.
#include "verb.h"
#include "watch_screen.h"

#include <string>
#include <vector>

namespace {

int runWatch(const Verb& verb, int argc, char** argv) {
    std::vector<std::string> words = withReplaySpeed(argc, argv);
    std::vector<char*> args8;
    for (std::string& word : words)
        args8.push_back(word.data());
    VerbArgs args;
    if (const int status = startDefinitionAndLogVerb(
            verb, static_cast<int>(args8.size()), args8.data(),
            {{"--from-start", false}, {"--values", true}, {"--replay", true}}, args);
        status != kVerbGoesOn)
        return status;
    WatchOptions options;
    options.logPath = args.positional[1];
    options.fromStart = args.has("--from-start");
    if (const std::string* speed = args.value("--replay")) {
        if (!isReplaySpeed(speed->c_str(), options.speed) || options.speed <= 0 ||
            options.speed > 1000)
            return usageError(verb, "--replay plays at a speed above 0 and up to 1000, not '" +
                                        *speed + "'");
        if (options.logPath == "-")
            return usageError(verb, "--replay plays a log file, not standard input");
        options.replay = true;
    }
    if (args.run != 0 && !options.replay)
        return usageError(verb, "--run plays a run of a finished log: it goes with --replay");
    options.run = args.run;
    if (options.logPath != "-" && !followedLogOrSay(options.logPath, options.replay))
        return kExitFault;
    Definition def;
    if (!loadDefinitionOrSay(args, def)) return kExitFault;
    std::string why;
    if (!chooseShownValues(def, args.value("--values"), options.values, why, true))
        return usageError(verb, why);
    // A wideband log named that cannot be read is said now, before the screen takes the terminal.
    if (!args.wideband.path.empty()) {
        WidebandMerge probe(args.wideband);
        if (!probe.open(why)) {
            std::fprintf(stderr, "aldlview: %s\n", why.c_str());
            return kExitFault;
        }
        options.wideband = args.wideband;
    }
    return runWatchScreen(def, options);
}

} // namespace

extern const Verb watchVerb{
    "watch",
    "DEF LOG.alg [--from-start | --replay [SPEED]] [--values NAME,...]",
    "The values of a log as kurto writes it, redrawn in place until q or Ctrl+C.",
    "Follows the log as tail -f does, from its end: each value with its units, its lowest and\n"
    "highest so far and a trend of the last samples; the flags by state; the active codes with\n"
    "their text; the samples per second and the share of bad checksums. A log that is not there\n"
    "yet is waited for (its folder must be there; --replay wants the log); one replaced or cut\n"
    "short (a new run) is read again from its start. Fits 80x24 and more: values that do not\n"
    "fit are left out, with a line saying how many. q or Ctrl+C ends it with the terminal as it\n"
    "was; m writes a mark with the last reply's time to the log's side file (drive.marks for\n"
    "drive.alg), which plot --mark draws. Not on the Windows build.\n"
    "\n"
    "  --from-start      read the log from its beginning instead of its end\n"
    "  --replay [SPEED]  play a finished log from its start in its own time, SPEED times as\n"
    "                    fast (default 1; pauses of more than 3 s play as 3 s): space pauses,\n"
    "                    the left and right arrow keys step a reply back or on; with\n"
    "                    --run N, that run of the log alone\n"
    "  --values LIST     the values shown, in this order, comma-separated (default: the\n"
    "                    definition's [watch] values; else engine speed, load, coolant, spark,\n"
    "                    knock retard, oxygen sensors, trims and idle air, those it has, first,\n"
    "                    then the rest); the line under them says how many are not shown\n",
    runWatch,
};
