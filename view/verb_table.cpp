// SPDX-License-Identifier: MIT
// aldlview table: a statistic of one value in each cell of a grid over two others, the way tuners
// read the block learn by engine speed and manifold pressure, counted only where it means
// something (conditions, replies settled in their cell).
#include "meaning.h"
#include "output.h"
#include "reply_scan.h"
#include "verb.h"
#include "where.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// A grid with more cells than this is no table anyone reads.
constexpr long kAxisCellsMax = 1000;
// A pause longer than this between two replies is no time spent in a cell: the log stopped.
constexpr long long kTimeGapMs = 1000;

std::string shortest(double x) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, x);
    return std::string(text, result.ptr);
}

double tidy(double x) {
    char text[32];
    std::snprintf(text, sizeof text, "%.12g", x);
    return std::strtod(text, nullptr);
}

// A value as it is shown, rounded to its decimals, so a reading written 0.3 falls in the cell
// from 0.3 whatever the last bits of its scale left behind.
double shown(const Definition& def, int column, double v) {
    if (column >= static_cast<int>(def.values.size())) return v;
    const double rounding = std::pow(10.0, def.values[static_cast<std::size_t>(column)].decimals);
    return std::round(v * rounding) / rounding;
}

struct Axis {
    std::string name;
    int column = -1; // columnIndex of the value or flag
    double from = 0, to = 0, step = 0;
    long cells = 0;

    // Bounds as a person writes them: 0 + 3 * 0.1 is 0.3, not 0.30000000000000004.
    double lowerBound(long i) const { return tidy(from + static_cast<double>(i) * step); }
    // The cell [from + k*step, from + (k+1)*step) that `x` falls into, the last one ending at
    // `to`; -1 outside [from, to). The division alone misplaces a value on a bound by a rounding
    // (0.3 / 0.1 is 2.9999...), so the bounds themselves decide.
    long cellOf(double x) const {
        if (!(x >= from) || !(x < to)) return -1;
        long i = static_cast<long>(std::floor((x - from) / step));
        if (i > 0 && x < lowerBound(i)) --i;
        if (i + 1 < cells && x >= lowerBound(i + 1)) ++i;
        return std::clamp(i, 0L, cells - 1);
    }
    // Each cell by its lower bound; the last by both of its bounds when `to` is not on a step,
    // so a 100 to 105 cell does not read as a whole step from 100.
    std::string label(long i) const {
        if (i == cells - 1 && lowerBound(cells) != to)
            return shortest(lowerBound(i)) + ".." + shortest(to);
        return shortest(lowerBound(i));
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
    // A TO a rounding above a step ((0.3 - 0) / 0.1 is 3.0000000000000004) makes no sliver cell.
    if (axis.cells > 1 && axis.lowerBound(axis.cells - 1) >= axis.to) --axis.cells;
    axis.column = findColumn(def, axis.name, why);
    if (axis.column < 0) return false;
    return true;
}

enum class Stat { Mean, Median, Min, Max, Count, Time, Delta };

struct StatName {
    const char* word;
    Stat stat;
};
constexpr StatName kStats[] = {
    {"mean", Stat::Mean},   {"median", Stat::Median}, {"min", Stat::Min},    {"max", Stat::Max},
    {"count", Stat::Count}, {"time", Stat::Time},     {"delta", Stat::Delta}};

// What one cell gathered. The median needs the values themselves: a value decodes from at most
// 2^16 raw numbers, so a cell keeps a count per distinct reading, which the length of the log
// does not grow.
struct Cell {
    long count = 0;
    double sum = 0;
    double low = 0;
    double high = 0;
    double increases = 0;
    long long timeMs = 0;
};

struct Grid {
    std::vector<Cell> cells;
    std::unordered_map<long, std::map<double, long>> readings; // per cell, for the median
};

double median(const std::map<double, long>& readings, long count) {
    // The middle reading, or the mean of the two middle ones.
    const long lower = (count - 1) / 2;
    const long upper = count / 2;
    long seen = 0;
    double low = 0;
    for (const auto& [reading, n] : readings) {
        if (seen <= lower && lower < seen + n) low = reading;
        if (seen <= upper && upper < seen + n) return (low + reading) / 2;
        seen += n;
    }
    return low;
}

// How much a value rose from `before` to `now`. A counter that wraps (an 8-bit knock count going
// from 254 to 3) rose by what it took to wrap; a fall of less than half its range is a reset
// (the unit started again), which is no rise.
double increase(const ValueDef* value, double before, double now) {
    const double rise = now - before;
    if (!(rise < 0)) return std::isnan(rise) ? 0 : rise;
    // Only a straight reading of the raw number wraps as the raw number does.
    if (value == nullptr || !value->table.empty() || value->divide != 0) return 0;
    const double span =
        std::ldexp(std::abs(value->scale), value->mask != 0 ? value->maskBits : value->bits);
    return rise + span < span / 2 ? rise + span : 0;
}

enum class Correction { None, BlockLearn, Afr };

struct Report {
    Stat stat = Stat::Mean;
    bool correction = false; // each cell holds a fuel change in %
    Correction kind = Correction::None;
    std::string targetText; // --correction afr: the target as the heading says it
    long minimum = 1;
    const ValueDef* shape = nullptr; // the value's own format; none for a flag
    std::string valueName;
};

// The stat of a cell as text; "" where none or too few replies fell.
std::string statText(const Report& report, const Grid& grid, long index) {
    const Cell& cell = grid.cells[static_cast<std::size_t>(index)];
    if (cell.count == 0 || cell.count < report.minimum) return "";
    double v = 0;
    switch (report.stat) {
    case Stat::Mean:
        v = cell.sum / static_cast<double>(cell.count);
        break;
    case Stat::Median:
        v = median(grid.readings.at(index), cell.count);
        break;
    case Stat::Min:
        v = cell.low;
        break;
    case Stat::Max:
        v = cell.high;
        break;
    case Stat::Count:
        return std::to_string(cell.count);
    case Stat::Time: {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", static_cast<double>(cell.timeMs) / 1000.0);
        return text;
    }
    case Stat::Delta:
        v = cell.increases;
        break;
    }
    char text[64];
    if (report.correction) {
        std::snprintf(text, sizeof text, "%+.1f", v);
        return std::string(text) == "-0.0" ? "+0.0" : text;
    }
    ValueDef format; // a flag's mean is the share of replies it was set in
    formatValue(report.shape != nullptr ? *report.shape : format, v, text, sizeof text);
    return text;
}

// The text before " by ...": what each cell holds.
std::string statHeading(const Report& report, const std::string& intName) {
    const std::string& v = report.valueName;
    std::string of = v;
    if (report.kind == Correction::BlockLearn)
        of = "the fuel correction in % (to bring " + v + " to 128" +
             (intName.empty() ? "" : ", with " + intName) + ")";
    else if (report.kind == Correction::Afr)
        of = "the fuel correction in % (to bring the measured " + v + " to " + report.targetText +
             ")";
    switch (report.stat) {
    case Stat::Mean:
        return "Mean of " + of;
    case Stat::Median:
        return "Median of " + of;
    case Stat::Min:
        return "Lowest of " + of;
    case Stat::Max:
        return "Highest of " + of;
    case Stat::Count:
        return "Replies";
    case Stat::Time:
        return "Seconds spent";
    case Stat::Delta:
        return "Increases of " + of;
    }
    return of;
}

void addToCell(Grid& grid, long index, double v, double rise, bool wantReadings) {
    Cell& cell = grid.cells[static_cast<std::size_t>(index)];
    cell.low = cell.count == 0 ? v : std::min(cell.low, v);
    cell.high = cell.count == 0 ? v : std::max(cell.high, v);
    cell.sum += v;
    cell.increases += rise;
    ++cell.count;
    if (wantReadings) ++grid.readings[index][v];
}

// The block learn that answers, in closed loop, what the wideband's correction answers
// everywhere: the first block learn value, its integrator, and the loop flag; -1 where none.
struct BesideLearn {
    int learn = -1;
    int integrator = -1;
    int loop = -1;
    std::string learnName, integratorName;
};

BesideLearn besideLearn(const Definition& def) {
    BesideLearn found;
    const std::vector<int> learns = valuesMeaning(def, Meaning::BlockLearn);
    const int loop = columnIndex(def, "Closed loop");
    if (learns.empty() || loop < static_cast<int>(def.values.size())) return found;
    found.learn = learns.front();
    found.loop = loop;
    found.learnName = def.values[static_cast<std::size_t>(found.learn)].name;
    std::string integrator = found.learnName;
    if (const std::size_t blm = integrator.find("BLM"); blm != std::string::npos) {
        integrator.replace(blm, 3, "INT");
        const int at = columnIndex(def, integrator);
        if (at >= 0 && at < static_cast<int>(def.values.size())) {
            found.integrator = at;
            found.integratorName = integrator;
        }
    }
    return found;
}

struct Layout {
    std::vector<std::string> rowLabels;
    std::vector<std::string> colLabels;
    std::string corner;
    std::vector<long> index; // per row and column, the cell's index in the grid, or -1
};

void writeCsvGrid(const Layout& layout, const std::string& corner,
                  const std::function<std::string(long)>& text, std::FILE* out) {
    std::fputs(corner.c_str(), out);
    for (const std::string& label : layout.colLabels)
        std::fprintf(out, ",%s", label.c_str());
    std::fputs("\r\n", out);
    const std::size_t cols = layout.colLabels.size();
    for (std::size_t r = 0; r < layout.rowLabels.size(); ++r) {
        std::fputs(layout.rowLabels[r].c_str(), out);
        for (std::size_t c = 0; c < cols; ++c) {
            const long i = layout.index[r * cols + c];
            std::fprintf(out, ",%s", i < 0 ? "" : text(i).c_str());
        }
        std::fputs("\r\n", out);
    }
}

void writeTextGrid(const Layout& layout, const std::function<std::string(long)>& text,
                   std::FILE* out) {
    // Every cell as text first, to size the columns.
    std::vector<std::string> texts(layout.index.size());
    std::size_t width = 1;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        texts[i] = layout.index[i] < 0 ? "-" : text(layout.index[i]);
        width = std::max(width, shownWidth(texts[i]));
    }
    // The names may hold characters beyond ASCII ("°"): padded by the columns a terminal shows.
    const std::size_t cornerWidth = shownWidth(layout.corner);
    std::size_t rowWidth = cornerWidth;
    for (const std::string& label : layout.colLabels)
        width = std::max(width, shownWidth(label));
    for (const std::string& label : layout.rowLabels)
        rowWidth = std::max(rowWidth, shownWidth(label));
    const auto pad = [](std::size_t n) { return std::string(n, ' '); };

    std::fprintf(out, "%s%s", layout.corner.c_str(), pad(rowWidth - cornerWidth).c_str());
    for (const std::string& label : layout.colLabels)
        std::fprintf(out, "  %s%s", pad(width - shownWidth(label)).c_str(), label.c_str());
    std::fputc('\n', out);
    const std::size_t cols = layout.colLabels.size();
    for (std::size_t r = 0; r < layout.rowLabels.size(); ++r) {
        const std::string& label = layout.rowLabels[r];
        std::fprintf(out, "%s%s", label.c_str(), pad(rowWidth - shownWidth(label)).c_str());
        for (std::size_t c = 0; c < cols; ++c) {
            const std::string& cell = texts[r * cols + c];
            std::fprintf(out, "  %s%s", pad(width - shownWidth(cell)).c_str(), cell.c_str());
        }
        std::fputc('\n', out);
    }
}

int runTable(const Verb& verb, int argc, char** argv) {
    VerbArgs args;
    if (const int status = startDefinitionAndLogVerb(verb, argc, argv,
                                                     {{"--rows", true},
                                                      {"--cols", true},
                                                      {"--cells", true},
                                                      {"--value", true},
                                                      {"--where", true},
                                                      {"--settle", true},
                                                      {"--stat", true},
                                                      {"--min", true},
                                                      {"--csv", false},
                                                      {"--counts", false},
                                                      {"--correction", false, "blm afr"},
                                                      {"--target", true}},
                                                     args);
        status != kVerbGoesOn)
        return status;
    const bool byCells = args.has("--cells");
    if (byCells && (args.has("--rows") || args.has("--cols")))
        return usageError(verb, "--cells is instead of --rows and --cols");
    const std::string* correction = args.value("--correction");
    const bool afrCorrection = correction != nullptr && *correction == "afr";
    if (afrCorrection && !args.has("--target"))
        return usageError(verb, "--correction afr wants --target: the AFR to bring the measured "
                                "one to, a number (14.7) or a value of the definition");
    if (args.has("--target") && !afrCorrection)
        return usageError(verb, "--target is for --correction afr");
    if ((!args.has("--value") && !afrCorrection) ||
        (!byCells && (!args.has("--rows") || !args.has("--cols"))))
        return usageError(verb, "--rows, --cols and --value are needed (or --cells and --value)");

    Report report;
    if (const std::string* word = args.value("--stat")) {
        bool known = false;
        for (const StatName& s : kStats)
            if (*word == s.word) {
                report.stat = s.stat;
                known = true;
            }
        if (!known)
            return usageError(verb,
                              "--stat is mean, median, min, max, count, time or delta, not '" +
                                  *word + "'");
    }
    double settle = 0;
    if (const std::string* text = args.value("--settle");
        text != nullptr && (!readNumber(*text, settle) || settle < 0))
        return usageError(verb, "--settle wants seconds, 0 or more, not '" + *text + "'");
    if (const std::string* text = args.value("--min")) {
        char* end = nullptr;
        report.minimum = std::strtol(text->c_str(), &end, 10);
        if (text->empty() || *end != '\0' || report.minimum < 1 || report.minimum > 1000000000)
            return usageError(verb,
                              "--min wants a number of replies, 1 or more, not '" + *text + "'");
    }
    report.correction = correction != nullptr;
    report.kind = correction == nullptr ? Correction::None
                  : afrCorrection       ? Correction::Afr
                                        : Correction::BlockLearn;

    Definition def;
    if (!loadDefinitionOrSay(args, def)) return kExitFault;
    std::string error;
    Axis rows;
    Axis cols;
    int cellsColumn = -1;
    if (byCells) {
        cellsColumn = findColumn(def, *args.value("--cells"), error);
        if (cellsColumn < 0) return usageError(verb, error);
    } else if (!readAxis(*args.value("--rows"), def, rows, error) ||
               !readAxis(*args.value("--cols"), def, cols, error)) {
        return usageError(verb, error);
    }
    report.valueName = args.has("--value") ? *args.value("--value") : std::string(kWbAfrName);
    if (afrCorrection && widebandValuesAt(def) < 0)
        return usageError(verb, "--correction afr wants the wideband's AFR: a wideband log "
                                "(--wideband FILE.wbl, or NAME.wbl beside NAME.alg)");
    if (afrCorrection && report.valueName != kWbAfrName)
        return usageError(verb, "--correction afr is of the wideband's AFR, not '" +
                                    report.valueName + "'");
    const int column = findColumn(def, report.valueName, error);
    if (column < 0) return usageError(verb, error);
    // The target: a number, or a value of the definition (the unit's commanded ratio).
    double targetNumber = 0;
    int targetColumn = -1;
    if (afrCorrection) {
        const std::string& target = *args.value("--target");
        if (readNumber(target, targetNumber)) {
            if (!(targetNumber > 0))
                return usageError(verb, "--target wants an AFR above 0, not '" + target + "'");
            report.targetText = shortest(targetNumber);
        } else {
            targetColumn = findColumn(def, target, error);
            if (targetColumn < 0)
                return usageError(verb, "--target is a number or a value: " + error);
            if (targetColumn >= static_cast<int>(def.values.size()))
                return usageError(verb, "--target names a flag, not a value: '" + target + "'");
            report.targetText = def.values[static_cast<std::size_t>(targetColumn)].name;
        }
    }
    if (column < static_cast<int>(def.values.size()))
        report.shape = &def.values[static_cast<std::size_t>(column)];
    // The block learn's integrator is the value of the same name with INT for BLM ("BLM left"
    // and "INT left"), as the shipped definitions and the sheets name them.
    int intColumn = -1;
    std::string intName;
    if (report.kind == Correction::BlockLearn) {
        const std::size_t blm = report.valueName.find("BLM");
        if (report.shape == nullptr || blm == std::string::npos)
            return usageError(verb, "--correction wants a block learn value (BLM in its name), "
                                    "not '" +
                                        report.valueName + "'");
        intName = report.valueName;
        intName.replace(blm, 3, "INT");
        intColumn = columnIndex(def, intName);
        if (intColumn < 0 || intColumn >= static_cast<int>(def.values.size())) {
            intColumn = -1;
            intName.clear();
        }
    }
    std::vector<Condition> conditions;
    if (!readConditions(def, args, conditions, error)) return usageError(verb, error);
    // Beside the wideband's correction, in closed loop, the block learn's: the unit's own answer
    // to the same question, from its own sensors, where it has a block learn and a loop flag.
    BesideLearn beside;
    if (afrCorrection) beside = besideLearn(def);
    std::vector<long> leftBy(conditions.size()); // replies each condition left out
    long noMixture = 0;                          // replies without the wideband's AFR
    long noTarget = 0;                           // replies without the target's value

    ReplyScan scan(def, args.positional[1]);
    scan.onlyRun = args.run;
    scan.useWideband(args.wideband);
    if (!scan.open()) return kExitFault;
    Grid grid;
    std::map<double, long> cellIndex; // --cells: each cell number seen, to its place in the grid
    if (!byCells) grid.cells.resize(static_cast<std::size_t>(rows.cells * cols.cells));
    const bool wantReadings = report.stat == Stat::Median;
    const auto settleMs = static_cast<long long>(std::llround(settle * 1000));
    long counted = 0;
    Grid learnGrid; // the block learn beside the wideband, cell for cell
    if (beside.learn >= 0) learnGrid.cells.resize(grid.cells.size());
    long learnCounted = 0;
    ConditionTally tally;
    bool anyReply = false;
    double where = 0;        // the reply's place: its cell number, or its grid index (-1 off it)
    long long enteredMs = 0; // when it came into that place
    long pending = -1;       // the cell of the last counted reply: the time to the next is its
    long long pendingMs = 0; // the last counted reply's time
    double previous = 0;     // the value in the reply before, for its increases
    // Where the grid's axes ran in the replies that fell off it, to say so when none fell in:
    // a grid in other units than those shown (`--units us` with bounds in kPa) counts nothing.
    long offGrid = 0;
    double rowLow = 0, rowHigh = 0, colLow = 0, colHigh = 0;
    while (scan.next()) {
        const long long now = scan.elapsed;
        if (pending >= 0 && now - pendingMs >= 0 && now - pendingMs <= kTimeGapMs)
            grid.cells[static_cast<std::size_t>(pending)].timeMs += now - pendingMs;
        pending = -1;

        double v = columnValue(def, scan.decoded, column);
        if (report.kind == Correction::BlockLearn) {
            v = (v - 128) / 128 * 100;
            if (intColumn >= 0) v += (columnValue(def, scan.decoded, intColumn) - 128) / 128 * 100;
        } else if (afrCorrection) {
            const double target =
                targetColumn < 0 ? targetNumber : columnValue(def, scan.decoded, targetColumn);
            if (std::isnan(v))
                ++noMixture;
            else if (!(target > 0))
                ++noTarget;
            v = v / target - 1;
            v = target > 0 ? v * 100 : std::numeric_limits<double>::quiet_NaN();
            for (std::size_t i = 0; i < conditions.size(); ++i)
                leftBy[i] += !meetsAll({conditions[i]}, def, scan.decoded);
        }
        const double rise = anyReply && !scan.runAppended ? increase(report.shape, previous, v) : 0;
        previous = v;

        double place = -1;
        double rowAt = 0, colAt = 0;
        if (byCells) {
            place = columnValue(def, scan.decoded, cellsColumn);
        } else {
            rowAt = shown(def, rows.column, columnValue(def, scan.decoded, rows.column));
            colAt = shown(def, cols.column, columnValue(def, scan.decoded, cols.column));
            const long r = rows.cellOf(rowAt);
            const long c = cols.cellOf(colAt);
            if (r >= 0 && c >= 0) place = static_cast<double>(r * cols.cells + c);
        }
        // A new run appended to the log comes into its cell afresh, as does the first reply.
        if (!anyReply || place != where || scan.runAppended) {
            where = place;
            enteredMs = now;
        }
        anyReply = true;
        // The block learn beside the wideband: the replies in closed loop that pass the same
        // conditions, whether or not the wideband had a mixture for them.
        if (beside.learn >= 0 && !std::isnan(place) && place >= 0 &&
            now - enteredMs >= settleMs && columnValue(def, scan.decoded, beside.loop) != 0 &&
            meetsAll(conditions, def, scan.decoded)) {
            double learn = (columnValue(def, scan.decoded, beside.learn) - 128) / 128 * 100;
            if (beside.integrator >= 0)
                learn += (columnValue(def, scan.decoded, beside.integrator) - 128) / 128 * 100;
            if (!std::isnan(learn)) {
                long index = static_cast<long>(place);
                if (byCells) {
                    const auto [it, added] =
                        cellIndex.emplace(place, static_cast<long>(grid.cells.size()));
                    if (added) grid.cells.emplace_back();
                    index = it->second;
                }
                if (static_cast<std::size_t>(index) >= learnGrid.cells.size())
                    learnGrid.cells.resize(static_cast<std::size_t>(index) + 1);
                addToCell(learnGrid, index, learn, 0, wantReadings);
                ++learnCounted;
            }
        }
        // A reply without a value (a quotient of a raw 0) counts nowhere.
        if (std::isnan(v) || std::isnan(place) || !meetsAll(conditions, def, scan.decoded, tally))
            continue;
        if (!byCells && place < 0) {
            if (!std::isnan(rowAt) && !std::isnan(colAt)) {
                rowLow = offGrid == 0 ? rowAt : std::min(rowLow, rowAt);
                rowHigh = offGrid == 0 ? rowAt : std::max(rowHigh, rowAt);
                colLow = offGrid == 0 ? colAt : std::min(colLow, colAt);
                colHigh = offGrid == 0 ? colAt : std::max(colHigh, colAt);
                ++offGrid;
            }
            continue;
        }
        if (now - enteredMs < settleMs) continue;

        long index = static_cast<long>(place);
        if (byCells) {
            const auto [it, added] = cellIndex.emplace(place, static_cast<long>(grid.cells.size()));
            if (added) grid.cells.emplace_back();
            index = it->second;
        }
        addToCell(grid, index, v, rise, wantReadings);
        pending = index;
        pendingMs = now;
        ++counted;
    }

    Layout layout;
    if (byCells) {
        layout.corner = *args.value("--cells");
        for (const auto& [number, index] : cellIndex) {
            layout.rowLabels.push_back(shortest(number));
            layout.index.push_back(index);
        }
        for (const StatName& s : kStats)
            if (s.stat == report.stat) layout.colLabels.push_back(s.word);
    } else {
        layout.corner = rows.name + "\\" + cols.name;
        for (long r = 0; r < rows.cells; ++r)
            layout.rowLabels.push_back(rows.label(r));
        for (long c = 0; c < cols.cells; ++c)
            layout.colLabels.push_back(cols.label(c));
        for (long i = 0; i < rows.cells * cols.cells; ++i)
            layout.index.push_back(i);
    }
    const auto stat = [&](long i) { return statText(report, grid, i); };
    const auto count = [&](long i) {
        const long n = grid.cells[static_cast<std::size_t>(i)].count;
        return n == 0 ? std::string() : std::to_string(n);
    };
    const bool countsOnly = args.has("--counts") || report.stat == Stat::Count;
    learnGrid.cells.resize(grid.cells.size());
    Report learnReport = report;
    learnReport.kind = Correction::BlockLearn;
    learnReport.valueName = beside.learnName;
    learnReport.shape = beside.learn >= 0 ? &def.values[static_cast<std::size_t>(beside.learn)]
                                          : nullptr;
    const auto learnStat = [&](long i) { return statText(learnReport, learnGrid, i); };
    const auto learnCount = [&](long i) {
        const long n = learnGrid.cells[static_cast<std::size_t>(i)].count;
        return n == 0 ? std::string() : std::to_string(n);
    };

    Output output;
    if (!output.open("")) return kExitFault;
    std::FILE* out = output.file();
    if (args.has("--csv")) {
        if (countsOnly) {
            writeCsvGrid(layout, byCells ? layout.corner : "", count, out);
        } else {
            writeCsvGrid(layout, byCells ? layout.corner : "", stat, out);
            std::fputs("\r\n", out);
            Layout counts = layout;
            if (byCells) counts.colLabels = {"count"};
            writeCsvGrid(counts, byCells ? layout.corner : "count", count, out);
            // The block learn's grids after the wideband's, their corners saying which is which.
            if (beside.learn >= 0) {
                std::fputs("\r\n", out);
                writeCsvGrid(layout, "block learn", learnStat, out);
                std::fputs("\r\n", out);
                writeCsvGrid(counts, "block learn count", learnCount, out);
            }
        }
    } else {
        std::string heading = countsOnly ? "Replies" : statHeading(report, intName);
        if (!countsOnly) heading += " (sample count)";
        heading += byCells ? " by " + *args.value("--cells")
                           : " by " + rows.name + " (rows) and " + cols.name + " (columns)";
        if (!conditions.empty()) heading += " " + conditionsText(conditions);
        if (settle > 0)
            heading += (conditions.empty() ? ", " : "; ") + std::string("settled ") +
                       shortest(settle) + " s in the cell";
        if (report.minimum > 1)
            heading += "; cells of fewer than " + std::to_string(report.minimum) + " left empty";
        std::fprintf(out, "%s: %ld of %ld replies\n\n", heading.c_str(), counted, scan.replies);
        const auto cellText = [&](long i) {
            const long n = grid.cells[static_cast<std::size_t>(i)].count;
            if (n == 0) return std::string("-");
            if (countsOnly) return std::to_string(n);
            const std::string s = stat(i);
            return (s.empty() ? "-" : s) + " (" + std::to_string(n) + ")";
        };
        writeTextGrid(layout, cellText, out);
        if (report.kind == Correction::BlockLearn)
            std::fputs("\nA guide, not a calibration: the change of fuel each cell would want for "
                       "the block learn to settle at 128.\n",
                       out);
        if (afrCorrection) {
            std::fprintf(out,
                         "\nA guide, not a calibration: the change of fuel each cell would want "
                         "for the measured AFR to read %s (measured / target - 1; + is more "
                         "fuel).\n",
                         report.targetText.c_str());
            std::string left = std::to_string(noMixture) + " without the wideband's mixture";
            if (targetColumn >= 0)
                left += ", " + std::to_string(noTarget) + " without " + report.targetText;
            for (std::size_t i = 0; i < conditions.size(); ++i)
                left += ", " + std::to_string(leftBy[i]) + " by " + conditions[i].text;
            std::fprintf(out, "Replies left out: %s (one may fail more than one).\n",
                         left.c_str());
            if (beside.learn >= 0) {
                std::string learnHeading = statHeading(learnReport, beside.integratorName);
                learnHeading += " in closed loop, the same cells";
                if (!conditions.empty()) learnHeading += " " + conditionsText(conditions);
                std::fprintf(out,
                             "\nThe unit's own view of the same question: %s: %ld of %ld "
                             "replies\n\n",
                             learnHeading.c_str(), learnCounted, scan.replies);
                const auto learnText = [&](long i) {
                    const long n = learnGrid.cells[static_cast<std::size_t>(i)].count;
                    if (n == 0) return std::string("-");
                    const std::string t = learnStat(i);
                    return (t.empty() ? "-" : t) + " (" + std::to_string(n) + ")";
                };
                writeTextGrid(layout, learnText, out);
                std::fputs("\nIn closed loop the unit trims the mixture to its target: the wideband "
                           "there reads what the trims left over, and the block learn what they "
                           "took. The base fuel is off by both together.\n",
                           out);
            }
        }
    }
    const int written = output.close();
    if (counted == 0 && offGrid > 0) {
        const auto range = [&](const Axis& axis, double low, double high) {
            std::string text =
                axis.name + (low == high ? " at " + shortest(low)
                                         : " from " + shortest(low) + " to " + shortest(high));
            if (axis.column < static_cast<int>(def.values.size()) &&
                !def.values[static_cast<std::size_t>(axis.column)].units.empty())
                text += " " + def.values[static_cast<std::size_t>(axis.column)].units;
            return text;
        };
        std::fprintf(stderr,
                     "aldlview: %s: no reply fell inside the grid; the %ld off it had %s and %s "
                     "(the grid's bounds are in the units shown)\n",
                     args.positional[1].c_str(), offGrid, range(rows, rowLow, rowHigh).c_str(),
                     range(cols, colLow, colHigh).c_str());
    }
    const int read = scan.finish() ? kExitOk : kExitFault;
    if (const std::string none = nothingMetText(conditions, tally); !none.empty()) {
        std::fprintf(stderr, "aldlview: %s: %s\n", args.positional[1].c_str(), none.c_str());
        return kExitFault;
    }
    return read != kExitOk ? read : written;
}

} // namespace

extern const Verb tableVerb{
    "table",
    "DEF LOG.alg (--rows NAME:FROM:TO:STEP --cols NAME:FROM:TO:STEP | --cells NAME) --value NAME "
    "[--where EXPR]... [--settle S] [--stat STAT] [--min N] [--correction [blm|afr] "
    "[--target AFR|NAME]] [--csv] [--counts]",
    "A statistic of a value in each cell of a grid over two others, with its sample count.",
    "  --rows NAME:FROM:TO:STEP   the rows: value NAME from FROM up to (not including) TO, a row\n"
    "                             per STEP, each covering [its lower bound, the next) and named\n"
    "                             by its lower bound (the last by both bounds, 100..105, when TO\n"
    "                             is not on a step)\n"
    "  --cols NAME:FROM:TO:STEP   the columns, likewise\n"
    "  --cells NAME               instead of --rows and --cols: a row per number NAME takes (a\n"
    "                             value that is itself a cell number, such as the BLM cell)\n"
    "  --value NAME               the value (or flag) each cell's statistic is of\n"
    "  --where EXPR               only replies that meet EXPR; repeatable, all must hold: a flag\n"
    "                             (\"Closed loop\"), its negation (\"!Closed loop\"), or a value\n"
    "                             compared with a number: \"Coolant>80\", \"TPS <= 5\" (< <= > >=\n"
    "                             == !=; the value as shown, at its decimals). A name may be in\n"
    "                             double quotes, as one holding ! < > = must be.\n"
    "  --settle S                 leave out the replies in the first S seconds after the reply's\n"
    "                             cell changed (default 0; 2 suits the block learn)\n"
    "  --stat STAT                mean (the default), median, min, max, count, time (seconds\n"
    "                             spent in the cell, pauses of more than 1 s not counted) or\n"
    "                             delta (the sum of the value's increases: new knocks per cell;\n"
    "                             a counter's wrap counts as a rise)\n"
    "  --min N                    cells with fewer than N replies are left empty (default 1)\n"
    "  --correction [blm]         the value is a block learn (BLM): each cell's fuel change in %\n"
    "                             that would bring it to 128, (BLM - 128) / 128, with the\n"
    "                             integrator's (INT, the same name with INT for BLM) added where\n"
    "                             the definition has one. A guide, not a calibration.\n"
    "  --correction afr --target AFR|NAME\n"
    "                             the wideband's AFR (--wideband): each cell's fuel change in %\n"
    "                             that would bring the measured AFR to the target, (measured /\n"
    "                             target - 1); the target a number (12.5 under power) or a value\n"
    "                             of the definition (a commanded ratio). Says the replies each\n"
    "                             condition left out, and, where the definition has a block learn\n"
    "                             and a Closed loop flag, the block learn's correction in closed\n"
    "                             loop in the same cells: two views of one question\n"
    "  --csv                      CSV: the statistic's grid (first row an empty cell and each\n"
    "                             column's label, then a row per row with the cells, empty where\n"
    "                             none fell), an empty line, and the count grid the same way\n"
    "  --counts                   the count grid alone\n"
    "\n"
    "Without --csv: an aligned text grid, each cell's statistic with its sample count in "
    "brackets,\n"
    "under a line saying every condition and how many replies passed. Replies whose values fall\n"
    "outside the grid are not counted; when none falls inside, standard error says where they\n"
    "were (the bounds are in the units shown). For example, the block learn in closed loop, warm:\n"
    "  aldlview table DEF drive.alg --rows RPM:400:4800:400 --cols MAP:20:105:10 \\\n"
    "      --value \"BLM left\" --where \"Closed loop\" --where \"Coolant>80\" --settle 2\n",
    runTable,
};
