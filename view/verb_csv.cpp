// SPDX-License-Identifier: MIT
// aldlview csv: every reply as a row, for spreadsheets, pandas and log viewers.
#include "output.h"
#include "reply_scan.h"
#include "verb.h"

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
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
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

void appendNumber(std::string& row, int n) {
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, n);
    row.append(digits, result.ptr);
}

void addHeader(const Definition& def, Format format, const Style& style, std::string& row) {
    row += "Time";
    for (const ValueDef& value : def.values) {
        row += style.separator;
        appendText(row, value.name, format);
    }
    for (const FlagDef& flag : def.flags) {
        row += style.separator;
        appendText(row, flag.name, format);
    }
    row += style.separator;
    row += "Codes";
    row += style.separator;
    row += "Checksum";
    row += style.lineEnd;

    row += "s";
    for (const ValueDef& value : def.values) {
        row += style.separator;
        appendText(row, value.units, format);
    }
    for (std::size_t i = 0; i < def.flags.size(); ++i)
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

void addRow(const ReplyScan& scan, const Style& style, std::string& row) {
    const Definition& def = scan.def;
    const Decoded& decoded = scan.decoded;
    char number[64];
    row.append(number,
               static_cast<std::size_t>(formatSeconds(scan.elapsed, number, sizeof number)));
    for (std::size_t i = 0; i < def.values.size(); ++i) {
        row += style.separator;
        const int length = formatValue(def.values[i], decoded.values[i], number, sizeof number);
        if (length > 0) row.append(number, static_cast<std::size_t>(length));
    }
    for (const int flag : decoded.flags) {
        row += style.separator;
        row += flag != 0 ? '1' : '0';
    }
    row += style.separator;
    for (std::size_t i = 0; i < decoded.activeCodes.size(); ++i) {
        if (i > 0) row += ' ';
        appendNumber(row, decoded.activeCodes[i]);
    }
    row += style.separator;
    row += decoded.checksumOk ? "ok" : "bad";
    row += style.lineEnd;
}

int runCsv(const Verb& verb, int argc, char** argv) {
    VerbArgs args;
    if (const int status =
            startDefinitionAndLogVerb(verb, argc, argv, {{"-o", true}, {"--format", true}}, args);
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
    // A log that comes down a pipe (`cat drive.alg | aldlview csv DEF - -o drive.alg`) cannot be
    // told from its file; no CSV begins with a log line, so a file that does is not written over.
    if (path != nullptr && *path != "-" && looksLikeLog(*path))
        return usageError(verb, "-o " + *path + " holds a log: it would be overwritten");

    Definition def;
    if (!loadDefinitionOrSay(args.positional[0], def)) return kExitFault;
    ReplyScan scan(def, args.positional[1]);
    if (!scan.open()) return kExitFault;
    Output output;
    if (!output.open(path != nullptr ? *path : "")) return kExitFault;

    std::string rows;
    rows.reserve(2 * kRowsBlock);
    addHeader(def, format, style, rows);
    while (scan.next()) {
        addRow(scan, style, rows);
        if (rows.size() >= kRowsBlock) writeRows(rows, output);
    }
    writeRows(rows, output);
    const int written = output.close();
    const int read = scan.finish();
    return read != kExitOk ? read : written;
}

} // namespace

extern const Verb csvVerb{
    "csv",
    "DEF LOG.alg [-o FILE] [--format csv|msl]",
    "Every reply as a row: CSV for spreadsheets and pandas, or msl for log viewers.",
    "Row 1 holds the column names and row 2 their units, then one row per reply. Time is the\n"
    "seconds since the log's first line, to the millisecond (midnight counts on; a run appended\n"
    "to the log counts on from the earlier run's last time, and is said on standard error).\n"
    "Then one column per value and flag of the definition, in its order, then Codes (the active\n"
    "trouble codes, space-separated) and Checksum (ok or bad).\n"
    "\n"
    "  -o FILE        write to FILE instead of standard output (never the log or DEF)\n"
    "  --format csv   comma-separated, quoted as RFC 4180 says, CR LF line ends (the default)\n"
    "  --format msl   tab-separated with the same two header rows (MegaLogViewer and the like)\n"
    "\n"
    "LOG.alg may be - for standard input. Lines that are replies of another kind are left out\n"
    "and counted; lines that are no log line are named on standard error and skipped, and the\n"
    "exit status is then 1.\n",
    runCsv,
};
