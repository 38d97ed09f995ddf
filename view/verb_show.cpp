// SPDX-License-Identifier: MIT
// aldlview show: one reply as a table of names, values, units and the bytes they come from.
#include "reply_scan.h"
#include "verb.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Row {
    std::string name, value, units, raw;
};

std::string hexBytes(const std::uint8_t* bytes, int at, int count) {
    std::string text;
    char hex[4];
    for (int i = 0; i < count; ++i) {
        std::snprintf(hex, sizeof hex, "%s%02x", i > 0 ? " " : "", bytes[at + i]);
        text += hex;
    }
    return text;
}

void printRows(const std::vector<Row>& rows) {
    std::size_t widths[3] = {};
    for (const Row& row : rows) {
        widths[0] = std::max(widths[0], shownWidth(row.name));
        widths[1] = std::max(widths[1], shownWidth(row.value));
        widths[2] = std::max(widths[2], shownWidth(row.units));
    }
    for (const Row& row : rows) {
        std::string line = row.name + std::string(widths[0] - shownWidth(row.name) + 2, ' ');
        line += std::string(widths[1] - shownWidth(row.value), ' ') + row.value + "  ";
        line += row.units + std::string(widths[2] - shownWidth(row.units) + 2, ' ') + row.raw;
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        std::printf("%s\n", line.c_str());
    }
}

// Where a reply's wideband values come from: the reading's line, or none.
struct WidebandSource {
    bool merged = false;
    bool found = false;
    WbLine reading;
    WidebandSettings settings;
};

// The reply chosen, as the scan had it.
struct Chosen {
    LogLine line;
    Decoded decoded;
    long long elapsed = 0;
    long number = 0;
    int run = 0;
    WidebandSource wideband;
};

void show(const Definition& def, const Chosen& chosen, int runs, const std::string& logPath) {
    const LogLine& line = chosen.line;
    const Decoded& decoded = chosen.decoded;
    const WidebandSource& wideband = chosen.wideband;
    char seconds[32];
    formatSeconds(chosen.elapsed, seconds, sizeof seconds);
    // The run is named where the log holds more than one.
    const std::string run =
        runs > 1 ? ", run " + std::to_string(chosen.run) + " of " + std::to_string(runs) : "";
    std::printf("%s: reply %ld, line %ld%s, at %s s: %s, checksum %s\n\n", logPath.c_str(),
                chosen.number, line.lineNumber, run.c_str(), seconds, def.name.c_str(),
                decoded.checksumOk ? "ok" : "bad");

    std::vector<Row> rows{{"Name", "Value", "Units", "Raw"}};
    for (std::size_t i = 0; i < def.values.size(); ++i) {
        const ValueDef& value = def.values[i];
        std::string raw;
        if (!value.external)
            raw = hexBytes(line.bytes.data(), value.byte + kFirstDataOffset, value.bits / 8);
        else if (wideband.found)
            raw = wideband.settings.path + ":" + std::to_string(wideband.reading.lineNumber);
        else
            raw = "no reading within " + std::to_string(wideband.settings.windowMs) + " ms";
        rows.push_back(
            {value.name, shownValue(value, decoded.values[i], decoded.raws[i]), value.units, raw});
    }
    for (std::size_t i = 0; i < def.flags.size(); ++i) {
        const FlagDef& flag = def.flags[i];
        rows.push_back({flag.name, decoded.flags[i] != 0 ? "on" : "off", "",
                        hexBytes(line.bytes.data(), flag.byte + kFirstDataOffset, 1) + " bit " +
                            std::to_string(flag.bit)});
    }
    for (const TextDef& text : def.texts) {
        std::string shown;
        appendTextBytes(text, line.bytes.data(), shown);
        rows.push_back({text.name, shown, "",
                        hexBytes(line.bytes.data(), text.byte + kFirstDataOffset, text.length)});
    }
    printRows(rows);

    // Each active place with its own text: a code current and in history shows twice.
    std::printf("\nCodes:");
    if (decoded.activePlaces.empty()) std::printf(" none");
    std::printf("\n");
    for (const int place : decoded.activePlaces) {
        const CodeDef& code = def.codes[static_cast<std::size_t>(place)];
        std::printf("  %s  %s\n", code.number.c_str(), code.text.c_str());
    }
}

int runShow(const Verb& verb, int argc, char** argv) {
    VerbArgs args;
    if (const int status =
            startDefinitionAndLogVerb(verb, argc, argv, {{"--sample", true}, {"--at", true}}, args);
        status != kVerbGoesOn)
        return status;
    long wanted = 0; // the last
    if (const std::string* text = args.value("--sample")) {
        char* end = nullptr;
        wanted = std::strtol(text->c_str(), &end, 10);
        if (text->empty() || *end != '\0' || wanted < 1)
            return usageError(verb, "--sample takes a reply's number, 1 for the first");
    }
    long long atMs = -1; // --at: the reply nearest this time
    if (const std::string* text = args.value("--at")) {
        char* end = nullptr;
        const double seconds = std::strtod(text->c_str(), &end);
        if (text->empty() || *end != '\0' || !(seconds >= 0) || seconds > 1e9)
            return usageError(verb, "--at takes seconds since the log's first line, as Time "
                                    "counts them (12.5)");
        if (wanted != 0) return usageError(verb, "--sample and --at exclude each other");
        atMs = std::llround(seconds * 1000);
    }

    Definition def;
    if (!loadDefinitionOrSay(args, def)) return kExitFault;
    ReplyScan scan(def, args.positional[1]);
    scan.onlyRun = args.run;
    scan.useWideband(args.wideband);
    if (!scan.open()) return kExitFault;
    Chosen chosen;
    chosen.wideband.merged = scan.wideband != nullptr;
    chosen.wideband.settings = args.wideband;
    bool found = false;
    long long nearest = 0;
    // To the end of the log, whatever is chosen: the header names the run among the log's runs.
    while (scan.next()) {
        bool take = false;
        if (atMs >= 0) {
            const long long off = std::llabs(scan.elapsed - atMs);
            take = !found || off < nearest; // the first of two as near
            if (take) nearest = off;
        } else {
            take = wanted == 0 || scan.replies == wanted;
        }
        if (!take) continue;
        found = true;
        chosen.line = scan.line;
        chosen.decoded = scan.decoded;
        chosen.elapsed = scan.elapsed;
        chosen.number = scan.replies;
        chosen.run = scan.run;
        const WbLine* reading = chosen.wideband.merged ? scan.wideband->last() : nullptr;
        chosen.wideband.found = reading != nullptr;
        if (reading != nullptr) chosen.wideband.reading = *reading;
    }
    if (found) show(def, chosen, scan.clock.run, scan.logPath);
    const int status = scan.finish() ? kExitOk : kExitFault;
    if (!found && scan.replies > 0)
        std::fprintf(stderr, "aldlview: %s: reply %ld asked for, the log has %ld\n",
                     scan.logPath.c_str(), wanted, scan.replies);
    return found ? status : kExitFault;
}

} // namespace

extern const Verb showVerb{
    "show",
    "DEF LOG.alg [--sample N | --at SECONDS]",
    "One reply as a table: each value with its units and raw bytes, each flag, the active codes.",
    "  --sample N   the Nth reply of the definition in the log, 1 for the first (default: the\n"
    "               last); with --run N, the Nth of that run\n"
    "  --at SECONDS the reply nearest that time, in seconds since the log's first line as\n"
    "               csv's Time counts them\n"
    "\n"
    "The first line names the reply's number, its line, its run where the log holds more\n"
    "than one (\"run 2 of 3\"), its time and whether its checksum is right.\n"
    "\n"
    "LOG.alg may be - for standard input. The exit status is 1 when the log has no such reply\n"
    "or a line of it was no log line.\n",
    runShow,
};
