// SPDX-License-Identifier: MIT
// aldlview show: one reply as a table of names, values, units and the bytes they come from.
#include "reply_scan.h"
#include "verb.h"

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

void show(const Definition& def, const LogLine& line, const Decoded& decoded, long long elapsed,
          long number, const std::string& logPath, const WidebandSource& wideband) {
    char seconds[32];
    formatSeconds(elapsed, seconds, sizeof seconds);
    std::printf("%s: reply %ld, line %ld, at %s s: %s, checksum %s\n\n", logPath.c_str(), number,
                line.lineNumber, seconds, def.name.c_str(), decoded.checksumOk ? "ok" : "bad");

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
        rows.push_back({value.name, shownValue(value, decoded.values[i], decoded.raws[i]),
                        value.units, raw});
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
    if (const int status = startDefinitionAndLogVerb(verb, argc, argv, {{"--sample", true}}, args);
        status != kVerbGoesOn)
        return status;
    long wanted = 0; // the last
    if (const std::string* text = args.value("--sample")) {
        char* end = nullptr;
        wanted = std::strtol(text->c_str(), &end, 10);
        if (text->empty() || *end != '\0' || wanted < 1)
            return usageError(verb, "--sample takes a reply's number, 1 for the first");
    }

    Definition def;
    if (!loadDefinitionOrSay(args, def)) return kExitFault;
    ReplyScan scan(def, args.positional[1]);
    scan.useWideband(args.wideband);
    if (!scan.open()) return kExitFault;
    LogLine chosen;
    Decoded chosenDecoded;
    long long chosenElapsed = 0;
    WidebandSource wideband;
    wideband.merged = scan.wideband != nullptr;
    wideband.settings = args.wideband;
    while (scan.next()) {
        if (wanted == 0 || scan.replies == wanted) {
            chosen = scan.line;
            chosenDecoded = scan.decoded;
            chosenElapsed = scan.elapsed;
            const WbLine* reading = wideband.merged ? scan.wideband->last() : nullptr;
            wideband.found = reading != nullptr;
            if (reading != nullptr) wideband.reading = *reading;
        }
        if (scan.replies == wanted) break;
    }
    const bool found = wanted == 0 ? scan.replies > 0 : scan.replies == wanted;
    if (found)
        show(def, chosen, chosenDecoded, chosenElapsed, wanted == 0 ? scan.replies : wanted,
             scan.logPath, wideband);
    const int status = scan.finish() ? kExitOk : kExitFault;
    if (!found && scan.replies > 0)
        std::fprintf(stderr, "aldlview: %s: reply %ld asked for, the log has %ld\n",
                     scan.logPath.c_str(), wanted, scan.replies);
    return found ? status : kExitFault;
}

} // namespace

extern const Verb showVerb{
    "show",
    "DEF LOG.alg [--sample N]",
    "One reply as a table: each value with its units and raw bytes, each flag, the active codes.",
    "  --sample N   the Nth reply of the definition in the log, 1 for the first (default: the\n"
    "               last)\n"
    "\n"
    "LOG.alg may be - for standard input. The exit status is 1 when the log has no such reply\n"
    "or a line of it was no log line.\n",
    runShow,
};
