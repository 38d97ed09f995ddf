// SPDX-License-Identifier: MIT
// aldlview table: the mean of one value in each cell of a grid over two others, the way tuners
// read the block learn by engine speed and manifold pressure.
#include "output.h"
#include "reply_scan.h"
#include "verb.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A grid with more cells than this is no table anyone reads.
constexpr long kAxisCellsMax = 1000;

struct Axis {
    std::string name;
    int column = -1; // columnIndex of the value or flag
    double from = 0, to = 0, step = 0;
    long cells = 0;

    double lowerBound(long i) const { return from + static_cast<double>(i) * step; }
    // The cell `x` falls into, or -1 outside [from, to).
    long cellOf(double x) const {
        if (!(x >= from) || !(x < to)) return -1;
        const long i = static_cast<long>(std::floor((x - from) / step));
        return i < cells ? i : cells - 1;
    }
};

bool readNumber(const std::string& text, double& out) {
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && std::isfinite(out);
}

// NAME:FROM:TO:STEP; the name may hold colons of its own, so the numbers are read from the right.
bool readAxis(const std::string& text, const Definition& def, Axis& axis, std::string& why) {
    std::size_t colons[3];
    std::size_t at = text.size();
    for (std::size_t& colon : colons) {
        colon = at == 0 ? std::string::npos : text.rfind(':', at - 1);
        if (colon == std::string::npos || colon == 0) {
            why = "'" + text + "' is not NAME:FROM:TO:STEP";
            return false;
        }
        at = colon;
    }
    axis.name = text.substr(0, colons[2]);
    if (!readNumber(text.substr(colons[2] + 1, colons[1] - colons[2] - 1), axis.from) ||
        !readNumber(text.substr(colons[1] + 1, colons[0] - colons[1] - 1), axis.to) ||
        !readNumber(text.substr(colons[0] + 1), axis.step)) {
        why = "'" + text + "': FROM, TO and STEP must be numbers";
        return false;
    }
    if (axis.step <= 0 || axis.to <= axis.from) {
        why = "'" + text + "': TO must be above FROM, and STEP above 0";
        return false;
    }
    const double cells = std::ceil((axis.to - axis.from) / axis.step);
    if (cells > kAxisCellsMax) {
        why = "'" + text + "' makes more than " + std::to_string(kAxisCellsMax) + " cells";
        return false;
    }
    axis.cells = static_cast<long>(cells);
    axis.column = columnIndex(def, axis.name);
    if (axis.column < 0) {
        why = "no value or flag '" + axis.name + "' in " + def.path;
        return false;
    }
    return true;
}

double columnOf(const Decoded& decoded, int column) {
    const auto values = static_cast<int>(decoded.values.size());
    return column < values ? decoded.values[static_cast<std::size_t>(column)]
                           : decoded.flags[static_cast<std::size_t>(column - values)];
}

std::string shortest(double x) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, x);
    return std::string(text, result.ptr);
}

struct Cell {
    double sum = 0;
    long count = 0;
};

std::string meanText(const Definition& def, int column, const Cell& cell) {
    if (cell.count == 0) return "";
    const double mean = cell.sum / static_cast<double>(cell.count);
    ValueDef format; // a flag's mean is the share of replies it was set in
    const ValueDef& shape = column < static_cast<int>(def.values.size())
                                ? def.values[static_cast<std::size_t>(column)]
                                : format;
    char text[64];
    formatValue(shape, mean, text, sizeof text);
    return text;
}

void writeCsv(const Definition& def, const Axis& rows, const Axis& cols, int column,
              const std::vector<Cell>& cells, std::FILE* out) {
    for (long c = 0; c < cols.cells; ++c)
        std::fprintf(out, ",%s", shortest(cols.lowerBound(c)).c_str());
    std::fputs("\r\n", out);
    for (long r = 0; r < rows.cells; ++r) {
        std::fputs(shortest(rows.lowerBound(r)).c_str(), out);
        for (long c = 0; c < cols.cells; ++c)
            std::fprintf(
                out, ",%s",
                meanText(def, column, cells[static_cast<std::size_t>(r * cols.cells + c)]).c_str());
        std::fputs("\r\n", out);
    }
}

void writeGrid(const Definition& def, const Axis& rows, const Axis& cols, int column,
               const std::vector<Cell>& cells, std::FILE* out) {
    // Every cell as text first, to size the columns.
    std::vector<std::string> texts(cells.size());
    std::size_t width = 1;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        texts[i] = cells[i].count == 0 ? "-"
                                       : meanText(def, column, cells[i]) + " (" +
                                             std::to_string(cells[i].count) + ")";
        width = std::max(width, texts[i].size());
    }
    const std::string corner = rows.name + "\\" + cols.name;
    // The names may hold characters beyond ASCII ("°"): padded by the columns a terminal shows.
    const std::size_t cornerWidth = shownWidth(corner);
    std::size_t rowWidth = cornerWidth;
    for (long c = 0; c < cols.cells; ++c)
        width = std::max(width, shortest(cols.lowerBound(c)).size());
    for (long r = 0; r < rows.cells; ++r)
        rowWidth = std::max(rowWidth, shortest(rows.lowerBound(r)).size());

    std::fprintf(out, "%s%*s", corner.c_str(), static_cast<int>(rowWidth - cornerWidth), "");
    for (long c = 0; c < cols.cells; ++c)
        std::fprintf(out, "  %*s", static_cast<int>(width), shortest(cols.lowerBound(c)).c_str());
    std::fputc('\n', out);
    for (long r = 0; r < rows.cells; ++r) {
        std::fprintf(out, "%-*s", static_cast<int>(rowWidth), shortest(rows.lowerBound(r)).c_str());
        for (long c = 0; c < cols.cells; ++c)
            std::fprintf(out, "  %*s", static_cast<int>(width),
                         texts[static_cast<std::size_t>(r * cols.cells + c)].c_str());
        std::fputc('\n', out);
    }
}

int runTable(const Verb& verb, int argc, char** argv) {
    VerbArgs args;
    if (const int status = startDefinitionAndLogVerb(verb, argc, argv,
                                                     {{"--rows", true},
                                                      {"--cols", true},
                                                      {"--value", true},
                                                      {"--where", true},
                                                      {"--csv", false}},
                                                     args);
        status != kVerbGoesOn)
        return status;
    if (!args.has("--rows") || !args.has("--cols") || !args.has("--value"))
        return usageError(verb, "--rows, --cols and --value are needed");

    Definition def;
    if (!loadDefinitionOrSay(args.positional[0], def)) return kExitFault;
    std::string error;
    Axis rows;
    Axis cols;
    if (!readAxis(*args.value("--rows"), def, rows, error) ||
        !readAxis(*args.value("--cols"), def, cols, error))
        return usageError(verb, error);
    const std::string& valueName = *args.value("--value");
    const int column = columnIndex(def, valueName);
    if (column < 0) return usageError(verb, "no value or flag '" + valueName + "' in " + def.path);
    int where = -1;
    if (const std::string* flag = args.value("--where")) {
        where = columnIndex(def, *flag);
        if (where < static_cast<int>(def.values.size()))
            return usageError(verb, "no flag '" + *flag + "' in " + def.path);
    }

    ReplyScan scan(def, args.positional[1]);
    if (!scan.open()) return kExitFault;
    std::vector<Cell> cells(static_cast<std::size_t>(rows.cells * cols.cells));
    long counted = 0;
    while (scan.next()) {
        if (where >= 0 && columnOf(scan.decoded, where) == 0) continue;
        const long r = rows.cellOf(columnOf(scan.decoded, rows.column));
        const long c = cols.cellOf(columnOf(scan.decoded, cols.column));
        if (r < 0 || c < 0) continue;
        const double v = columnOf(scan.decoded, column);
        if (std::isnan(v)) continue; // no value in this reply
        Cell& cell = cells[static_cast<std::size_t>(r * cols.cells + c)];
        cell.sum += v;
        ++cell.count;
        ++counted;
    }

    Output output;
    if (!output.open("")) return kExitFault;
    if (args.has("--csv")) {
        writeCsv(def, rows, cols, column, cells, output.file());
    } else {
        std::fprintf(output.file(), "Mean of %s (sample count) by %s (rows) and %s (columns)",
                     valueName.c_str(), rows.name.c_str(), cols.name.c_str());
        if (where >= 0)
            std::fprintf(output.file(), " where %s is 1", args.value("--where")->c_str());
        std::fprintf(output.file(), ": %ld of %ld replies\n\n", counted, scan.replies);
        writeGrid(def, rows, cols, column, cells, output.file());
    }
    const int written = output.close();
    const int read = scan.finish();
    return read != kExitOk ? read : written;
}

} // namespace

extern const Verb tableVerb{
    "table",
    "DEF LOG.alg --rows NAME:FROM:TO:STEP --cols NAME:FROM:TO:STEP --value NAME [--where FLAG] "
    "[--csv]",
    "The mean of a value in each cell of a grid over two others, with its sample count.",
    "  --rows NAME:FROM:TO:STEP   the rows: value NAME from FROM up to (not including) TO, a row\n"
    "                             per STEP, each named by its lower bound\n"
    "  --cols NAME:FROM:TO:STEP   the columns, likewise\n"
    "  --value NAME               the value (or flag) averaged in each cell\n"
    "  --where FLAG               only replies in which FLAG is 1\n"
    "  --csv                      the grid as CSV: first row an empty cell and each column's\n"
    "                             lower bound, then a row per row's lower bound with the cell\n"
    "                             means (empty where no sample fell)\n"
    "\n"
    "Without --csv: an aligned text grid, each cell's mean with its sample count in brackets.\n"
    "Replies whose values fall outside the grid are not counted. For example, the block learn\n"
    "in closed loop:\n"
    "  aldlview table DEF drive.alg --rows RPM:400:4800:400 --cols MAP:20:105:10 \\\n"
    "      --value \"BLM left\" --where \"Closed loop\"\n",
    runTable,
};
