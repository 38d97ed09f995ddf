// SPDX-License-Identifier: MIT
// aldlview watch: the live view of a log while kurto appends to it, or of a finished one played
// again in its own time.
#include "meaning.h"
#include "verb.h"
#include "watch_screen.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

bool isSpeed(const char* text, double& speed) {
    char* end = nullptr;
    speed = std::strtod(text, &end);
    return end != text && *end == '\0' && std::isfinite(speed);
}

// The values shown, in order: --values, else the definition's [watch] values and then the rest,
// else what a tuner reads first and then the rest (see defaultWatchValues). Flags have lines of
// their own and are no values here.
bool chooseValues(const Definition& def, const std::string* list, std::vector<int>& out,
                  std::string& why) {
    std::vector<std::string> names = def.watchValues;
    if (list != nullptr) {
        names.clear();
        for (std::size_t start = 0; start <= list->size();) {
            std::size_t comma = list->find(',', start);
            if (comma == std::string::npos) comma = list->size();
            names.push_back(list->substr(start, comma - start));
            start = comma + 1;
        }
    }
    if (names.empty()) {
        out = defaultWatchValues(def);
        return true;
    }
    for (const std::string& name : names) {
        // As plot's --values: blanks after the commas taken, a name in another case hinted.
        const int column = findColumn(def, name, why);
        if (column < 0) return false;
        if (column >= static_cast<int>(def.values.size())) {
            why = "'" + def.flags[column - def.values.size()].name +
                  "' is a flag: the flags have lines of their own; --values names values";
            return false;
        }
        out.push_back(column);
    }
    // The definition's list is what comes first; the rest follow where the terminal has room,
    // so a tall one is not left with blank rows beside a count of values not shown. --values
    // shows those it names and no others.
    if (list == nullptr)
        for (int i = 0; i < static_cast<int>(def.values.size()); ++i)
            if (std::find(out.begin(), out.end(), i) == out.end()) out.push_back(i);
    return true;
}

int runWatch(const Verb& verb, int argc, char** argv) {
    // --replay takes its speed when a number follows it, and is 1 without one.
    std::vector<std::string> words(argv, argv + argc);
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (words[i] != "--replay") continue;
        double speed = 0;
        if (i + 1 < words.size() && isSpeed(words[i + 1].c_str(), speed)) {
            words[i] += "=" + words[i + 1];
            words.erase(words.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        } else {
            words[i] += "=1";
        }
    }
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
        if (!isSpeed(speed->c_str(), options.speed) || options.speed <= 0 || options.speed > 1000)
            return usageError(verb, "--replay plays at a speed above 0 and up to 1000, not '" +
                                        *speed + "'");
        if (options.logPath == "-")
            return usageError(verb, "--replay plays a log file, not standard input");
        options.replay = true;
    }
    if (args.run != 0 && !options.replay)
        return usageError(verb, "--run plays a run of a finished log: it goes with --replay");
    options.run = args.run;
    // A log kurto has yet to write is waited for; one that can never come is said now, before
    // the screen, with the status of a log that cannot be read.
    if (options.logPath != "-") {
        namespace fs = std::filesystem;
        std::error_code ec;
        const fs::path log(options.logPath);
        const fs::path folder = log.has_parent_path() ? log.parent_path() : fs::path(".");
        if (options.replay && !fs::exists(log, ec)) {
            std::fprintf(stderr, "aldlview: %s: cannot open: %s\n", options.logPath.c_str(),
                         std::strerror(ENOENT));
            return kExitFault;
        }
        if (!fs::is_directory(folder, ec)) {
            std::fprintf(stderr,
                         "aldlview: %s: cannot open: no folder %s, where kurto would write it\n",
                         options.logPath.c_str(), folder.string().c_str());
            return kExitFault;
        }
    }
    Definition def;
    if (!loadDefinitionOrSay(args, def)) return kExitFault;
    std::string why;
    if (!chooseValues(def, args.value("--values"), options.values, why))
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
