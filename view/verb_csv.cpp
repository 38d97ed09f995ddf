// SPDX-License-Identifier: MIT
// aldlview csv: every reply as a row, for spreadsheets, pandas and log viewers.
#include "output.h"
#include "reply_scan.h"
#include "verb.h"
#include "where.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace {

enum class Format { Csv, Msl };

struct Style {
    char separator;
    const char* lineEnd;
};

// RFC 4180 wants CR LF; the tab-separated viewers' logs end lines as the system they come from
// does, and all of them read a plain LF.
constexpr Style kCsvStyle{',', "\r\n"};
constexpr Style kMslStyle{'\t', "\n"};

// A header cell. In CSV a comma, quote or line end puts it in quotes, a quote doubled; a
// tab-separated log has no quoting, so a tab or line end there becomes a space.
void appendText(std::string& row, std::string_view text, Format format) {
    if (format == Format::Msl) {
        for (char c : text)
            row += c == '\t' || c == '\r' || c == '\n' ? ' ' : c;
        return;
    }
    // A loop of its own: find_first_of looks each character up in the set with a call, which a
    // text column of every row pays for.
    bool plain = true;
    for (const char c : text)
        plain = plain && c != ',' && c != '"' && c != '\r' && c != '\n';
    if (plain) {
        row += text;
        return;
    }
    row += '"';
    for (char c : text) {
        if (c == '"') row += '"';
        row += c;
    }
    row += '"';
}

// The log's own time of day after Time, as its lines stamp it: Time stays first, where the log
// viewers look for the time axis.
void addHeader(const Definition& def, Format format, const Style& style, bool clock,
               std::string& row) {
    row += "Time";
    if (clock) {
        row += style.separator;
        row += "Clock";
    }
    row += style.separator;
    row += "Run";
    for (const ValueDef& value : def.values) {
        row += style.separator;
        appendText(row, value.name, format);
    }
    for (const FlagDef& flag : def.flags) {
        row += style.separator;
        appendText(row, flag.name, format);
    }
    for (const TextDef& text : def.texts) {
        row += style.separator;
        appendText(row, text.name, format);
    }
    row += style.separator;
    row += "Codes";
    row += style.separator;
    row += "Checksum";
    row += style.lineEnd;

    row += "s";
    if (clock) row += style.separator;
    row += style.separator;
    for (const ValueDef& value : def.values) {
        row += style.separator;
        appendText(row, value.units, format);
    }
    for (std::size_t i = 0; i < def.flags.size() + def.texts.size(); ++i)
        row += style.separator;
    row += style.separator;
    row += style.separator;
    row += style.lineEnd;
}

// Rows gather in `rows` and go out a block at a time; it keeps its capacity, so a reply costs no
// allocation.
constexpr std::size_t kRowsBlock = 1 << 16;

void writeRows(std::string& rows, Output& out) {
    out.write(rows.data(), rows.size());
    rows.clear();
}

struct RowStyle {
    Style style;
    Format format;
    bool names; // values with states by their names (some have them, and no --raw)
    bool clock; // the Clock column
};

void addRow(const ReplyScan& scan, const RowStyle& how, std::string& row, std::string& text) {
    const Style& style = how.style;
    const Definition& def = scan.def;
    const Decoded& decoded = scan.decoded;
    char number[64];
    int stamp = std::max(formatSeconds(scan.elapsed, number, sizeof number), 0);
    if (how.clock) {
        // Time, Clock and Run in one append: the Clock, the line's own time of day, should cost
        // a row next to nothing.
        number[stamp] = style.separator;
        stamp += 1 + formatTimeOfDay(scan.line.msOfDay, number + stamp + 1,
                                     static_cast<int>(sizeof number) - stamp - 1);
    }
    // And the Run, a small number, by hand as well.
    number[stamp++] = style.separator;
    char run[12];
    int digits = 0;
    for (unsigned n = scan.run > 0 ? static_cast<unsigned>(scan.run) : 0; digits == 0 || n != 0;
         n /= 10)
        run[digits++] = static_cast<char>('0' + n % 10);
    while (digits > 0)
        number[stamp++] = run[--digits];
    row.append(number, static_cast<std::size_t>(stamp));
    // Held here, not read again after each append, which the compiler cannot tell from a
    // write to them.
    const bool names = how.names;
    const char separator = style.separator;
    const std::size_t valueCount = def.values.size();
    const ValueDef* values = def.values.data();
    const double* shown = decoded.values.data();
    // Each cell goes in with its separator in one append: a row is some sixty cells, and each
    // append checks the room.
    for (std::size_t i = 0; i < valueCount; ++i) {
        const ValueDef& value = values[i];
        if (names && !value.states.empty())
            if (const std::string* name = stateName(value, decoded.raws[i])) {
                row += separator;
                appendText(row, *name, how.format);
                continue;
            }
        number[0] = separator;
        const int length = formatValue(value, shown[i], number + 1, sizeof number - 1);
        row.append(number, static_cast<std::size_t>(length > 0 ? length + 1 : 1));
    }
    char flags[64];
    std::size_t used = 0;
    for (const int flag : decoded.flags) {
        if (used == sizeof flags) {
            row.append(flags, used);
            used = 0;
        }
        flags[used++] = separator;
        flags[used++] = flag != 0 ? '1' : '0';
    }
    // The separator before Codes goes with the flags where no text comes between.
    if (def.texts.empty()) {
        if (used == sizeof flags) {
            row.append(flags, used);
            used = 0;
        }
        flags[used++] = separator;
    }
    row.append(flags, used);
    for (std::size_t i = 0; i < def.texts.size(); ++i) {
        row += separator;
        text.clear();
        appendTextBytes(def.texts[i], scan.line.bytes.data(), text);
        appendText(row, text, how.format);
        if (i + 1 == def.texts.size()) row += separator;
    }
    // A number in two places (current and history) is named once.
    bool any = false;
    for (std::size_t i = 0; i < decoded.activePlaces.size(); ++i) {
        if (!firstOfItsNumber(def, decoded, i)) continue;
        if (any) row += ' ';
        appendText(row, def.codes[static_cast<std::size_t>(decoded.activePlaces[i])].number,
                   how.format);
        any = true;
    }
    // The Checksum and the line end in one append.
    char end[8];
    std::size_t at = 0;
    end[at++] = separator;
    // Bounded by the room as well, which the compiler cannot see the texts keep to.
    for (const char* c = decoded.checksumOk ? "ok" : "bad"; *c != '\0' && at < sizeof end; ++c)
        end[at++] = *c;
    for (const char* c = style.lineEnd; *c != '\0' && at < sizeof end; ++c)
        end[at++] = *c;
    row.append(end, at);
}

int runCsv(const Verb& verb, int argc, char** argv) {
    VerbArgs args;
    if (const int status = startDefinitionAndLogVerb(verb, argc, argv,
                                                     {{"-o", true},
                                                      {"--format", true},
                                                      {"--raw", false},
                                                      {"--no-clock", false},
                                                      {"--bom", false},
                                                      {"--where", true}},
                                                     args);
        status != kVerbGoesOn)
        return status;
    Format format = Format::Csv;
    if (const std::string* name = args.value("--format")) {
        if (*name == "msl")
            format = Format::Msl;
        else if (*name != "csv")
            return usageError(verb, "--format is csv or msl, not '" + *name + "'");
    }
    const Style& style = format == Format::Csv ? kCsvStyle : kMslStyle;
    const std::string* path = args.value("-o");
    // Standard output too: `>> drive.alg` would feed the CSV back into the log it reads.
    const std::string out = path != nullptr ? *path : "-";
    if (const int status = refuseToOverwriteInputs(
            verb, out == "-" ? std::string("standard output") : "-o " + out, out, args);
        status != kVerbGoesOn)
        return status;

    Definition def;
    if (!loadDefinitionOrSay(args, def)) return kExitFault;
    std::vector<Condition> conditions;
    std::string error;
    if (!readConditions(def, args, conditions, error)) return usageError(verb, error);
    const bool clock = !args.has("--no-clock");
    ReplyScan scan(def, args.positional[1]);
    scan.onlyRun = args.run;
    scan.useWideband(args.wideband);
    if (!scan.open()) return kExitFault;
    Output output;
    if (!output.open(path != nullptr ? *path : "")) return kExitFault;

    std::string rows;
    rows.reserve(2 * kRowsBlock);
    // Excel takes a file without it for the system's code page, and "°C" shows as "Â°C".
    if (args.has("--bom")) rows += "\xEF\xBB\xBF";
    addHeader(def, format, style, clock, rows);
    bool anyStates = false;
    for (const ValueDef& value : def.values)
        anyStates = anyStates || !value.states.empty();
    const RowStyle how{style, format, anyStates && !args.has("--raw"), clock};
    std::string text;
    ConditionTally tally;
    while (scan.next()) {
        if (!conditions.empty() && !meetsAll(conditions, def, scan.decoded, tally)) continue;
        addRow(scan, how, rows, text);
        if (rows.size() >= kRowsBlock) writeRows(rows, output);
    }
    writeRows(rows, output);
    const int written = output.close();
    const int read = scan.finish() ? kExitOk : kExitFault;
    // A header and no row is no answer: the conditions that left nothing are said, as an empty
    // log is.
    if (const std::string none = nothingMetText(conditions, tally); !none.empty()) {
        std::fprintf(stderr, "aldlview: %s: %s\n", scan.logPath.c_str(), none.c_str());
        return kExitFault;
    }
    return read != kExitOk ? read : written;
}

} // namespace

extern const Verb csvVerb{
    "csv",
    "DEF LOG.alg [-o FILE] [--format csv|msl] [--raw] [--no-clock] [--bom] [--where EXPR]...",
    "Every reply as a row: CSV for spreadsheets and pandas, or msl for log viewers.",
    "Row 1 holds the column names and row 2 their units, then one row per reply. Time is the\n"
    "seconds since the log's first line, to the millisecond. The log has times of day only:\n"
    "a run goes on while each line follows the one before by at most 10 s, over midnight too\n"
    "(23:59:59.900 then 00:00:00.050 is 0.15 s on). A clock that goes back, or a pause longer\n"
    "than 10 s, begins another run (kurto appends each run to the log), said on standard\n"
    "error: after a pause Time counts the pause, after a step back it counts on from the\n"
    "earlier run's last line.\n"
    "Clock is the log's own time of day, HH:MM:SS.mmm, as its line has it; Run the reply's\n"
    "run, 1 for the log's first (--run N writes only run N's replies). Then one column per\n"
    "value, flag and text of the definition, in its order (a value with states by its state's\n"
    "name; a quotient of a raw 0 is an empty cell), then Codes (the active trouble codes,\n"
    "space-separated, each number once) and Checksum (ok or bad). With a wideband log merged\n"
    "(below), AFR, Lambda and WB status come after the definition's values, before its flags.\n"
    "\n"
    "  -o FILE        write to FILE instead of standard output (never the log or DEF)\n"
    "  --format csv   comma-separated, quoted as RFC 4180 says, CR LF line ends (the default)\n"
    "  --format msl   tab-separated with the same two header rows (MegaLogViewer and the like)\n"
    "  --raw          a value with states by its number, not its state's name\n"
    "  --no-clock     leave the Clock column out\n"
    "  --bom          begin with a UTF-8 byte-order mark, for Excel on Windows, which shows\n"
    "                 a degree sign in the units right only with it\n"
    "  --where EXPR   only the replies that meet EXPR; repeatable, all must hold (as in\n"
    "                 aldlview table: \"Closed loop\", \"!Closed loop\", \"Coolant>80\")\n"

    "\n"
    "LOG.alg may be - for standard input. Lines that are replies of another kind are left out\n"
    "and counted; lines that are no log line are named on standard error and skipped, and the\n"
    "exit status is then 1.\n",
    runCsv,
};
