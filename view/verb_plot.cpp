// SPDX-License-Identifier: MIT
// aldlview plot: a picture of a log, one panel per value over the log's time, drawn by gnuplot.
#include "marks.h"
#include "meaning.h"
#include "open_file.h"
#include "plot.h"
#include "plotter.h"
#include "reply_scan.h"
#include "scatter.h"
#include "verb.h"
#include "where.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

bool readSeconds(const std::string& text, double& out) {
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return end != text.c_str() && *end == '\0' && std::isfinite(out);
}

bool readSize(const std::string& text, int& width, int& height) {
    int w = 0, h = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%dx%d%c", &w, &h, &tail) != 2) return false;
    if (w < 100 || h < 100 || w > 20000 || h > 20000) return false;
    width = w;
    height = h;
    return true;
}

bool endsWith(const std::string& text, const char* tail) {
    const std::size_t n = std::strlen(tail);
    if (text.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = text[text.size() - n + i];
        if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != tail[i]) return false;
    }
    return true;
}

// The panels' columns: those named, or the definition's choice (see defaultPlotPanels).
bool chooseColumns(const Definition& def, const std::string* list, std::vector<int>& columns,
                   std::string& error) {
    if (list == nullptr) {
        columns = defaultPlotPanels(def);
        if (columns.empty())
            error = def.path + " defines no values to draw; name flags with --values";
        return !columns.empty();
    }
    std::size_t start = 0;
    while (start <= list->size()) {
        std::size_t comma = list->find(',', start);
        if (comma == std::string::npos) comma = list->size();
        const std::string name = list->substr(start, comma - start);
        const int column = findColumn(def, name, error);
        if (column < 0) return false;
        columns.push_back(column);
        start = comma + 1;
    }
    return true;
}

// The script's data beside it: drive.gp reads drive.dat.
std::string dataPathFor(const std::string& scriptPath) {
    const std::size_t slash = scriptPath.find_last_of('/');
    const std::size_t dot = scriptPath.find_last_of('.');
    const bool hasExtension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash);
    if (!hasExtension || endsWith(scriptPath, ".dat")) return scriptPath + ".dat";
    return scriptPath.substr(0, dot) + ".dat";
}

bool writeFile(const std::string& path, const std::string& text) {
    std::FILE* out = openFile(path.c_str(), "wb");
    if (out == nullptr) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    return std::fclose(out) == 0 && written;
}

// Closes the data file; false when anything of it failed to be written, early or at the end.
bool closeData(std::FILE* data) {
    const bool failed = std::ferror(data) != 0;
    return std::fclose(data) == 0 && !failed;
}

// The times of the first and last of the definition's replies from `from` to `to` seconds, by a
// quiet first reading of a log that is a file (standard input cannot be read twice). The clock
// runs over every readable line, as the scan's does.
bool replyRange(const Definition& def, const std::string& path, double from, double to,
                double& first, double& last) {
    if (path == "-") return false;
    LogReader reader;
    reader.file = openFile(path.c_str(), "rb");
    if (reader.file == nullptr) return false;
    LogLine line;
    LogClock clock;
    std::string why;
    bool any = false;
    for (LogRead read; (read = readLogLine(reader, line, why)) != LogRead::End;) {
        if (read != LogRead::Reply) continue;
        ClockStep step = ClockStep::Forward;
        const double seconds = static_cast<double>(elapsedMs(clock, line.msOfDay, step)) / 1000.0;
        if (seconds < from || seconds > to ||
            matchFrame(def, line.bytes.data(), line.count) != FrameMatch::Ours)
            continue;
        if (!any) first = seconds;
        last = seconds;
        any = true;
    }
    std::fclose(reader.file);
    return any;
}

int fault(const std::string& why) {
    std::fprintf(stderr, "aldlview: %s\n", why.c_str());
    return kExitFault;
}

// The files a plot writes, and whether each was there before it began: one this run made and
// could not finish is removed, so no cut picture or empty file is left looking like a result;
// one that was there is the user's, and is not removed.
struct PlotFiles {
    std::string picture;
    PlotFormat format = PlotFormat::Png;
    std::string script, data; // "" without --script
    bool pictureWas = false, scriptWas = false, dataWas = false;

    static bool there(const std::string& path) {
        std::error_code ignored;
        return !path.empty() && std::filesystem::exists(path, ignored);
    }
    void note() {
        pictureWas = there(picture);
        scriptWas = there(script);
        dataWas = there(data);
    }
    // Removes `path` when this run made it; says what became of it.
    static std::string unfinished(const std::string& path, bool was) {
        std::error_code ignored;
        if (!std::filesystem::is_regular_file(path, ignored)) return "";
        if (was) return "; " + path + " was there before, and is left as it is now";
        return std::remove(path.c_str()) == 0 ? "; the unfinished " + path + " is removed" : "";
    }
};

// gnuplot failed: why, in one line.
int drawFault(const PlotFiles& files, const PlotterProcess& plotter) {
    const std::string said = gnuplotComplaint(plotter.errors);
    const std::string removed = PlotFiles::unfinished(files.picture, files.pictureWas);
    return fault("gnuplot could not draw " + files.picture + (said.empty() ? "" : ": " + said) +
                 removed);
}

// gnuplot ends with status 0 when the disk fills as it writes, its picture cut where the disk
// ran out: a picture is whole when it ends as its format ends, a PNG with its IEND chunk, an SVG
// with its closing tag. "" when it does; otherwise what is wrong.
std::string pictureFault(const std::string& path, PlotFormat format) {
    std::FILE* file = openFile(path.c_str(), "rb");
    if (file == nullptr) return std::string("it is not there: ") + std::strerror(errno);
    char tail[64];
    std::size_t got = 0;
    long size = 0;
    if (std::fseek(file, 0, SEEK_END) == 0 && (size = std::ftell(file)) > 0) {
        const long from =
            size > static_cast<long>(sizeof tail) ? size - static_cast<long>(sizeof tail) : 0;
        if (std::fseek(file, from, SEEK_SET) == 0) got = std::fread(tail, 1, sizeof tail, file);
    }
    std::fclose(file);
    const std::string end(tail, got);
    bool whole = false;
    if (format == PlotFormat::Png) {
        static const std::string kEnd("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
        whole = end.size() >= kEnd.size() &&
                end.compare(end.size() - kEnd.size(), kEnd.size(), kEnd) == 0;
    } else {
        const std::size_t last = end.find_last_not_of(" \t\r\n");
        whole = last != std::string::npos && last >= 5 && end.compare(last - 5, 6, "</svg>") == 0;
    }
    if (whole) return "";
    return size <= 0 ? "it is empty (is the disk full?)"
                     : "it is cut short at " + std::to_string(size) + " bytes (is the disk full?)";
}

// The picture's place must take a file, or gnuplot would say so in a block of its own: tried
// here, as csv opens its -o, without changing a picture already there.
bool canWritePicture(const std::string& path) {
    std::error_code ignored;
    const bool existed = std::filesystem::exists(path, ignored);
    std::FILE* file = openFile(path.c_str(), "ab");
    if (file == nullptr) {
        std::fprintf(stderr, "aldlview: %s: cannot write: %s\n", path.c_str(),
                     std::strerror(errno));
        return false;
    }
    std::fclose(file);
    if (!existed) std::remove(path.c_str());
    return true;
}

// Why a log with replies of the definition gave nothing to draw: none in --from/--to, or the
// conditions that left nothing; a reply with no value for any panel is the last reason.
std::string nothingDrawn(const std::string& log, const Definition& def, double from, double to,
                         long inRange, const std::vector<Condition>& conditions,
                         const ConditionTally& tally) {
    if (inRange == 0) {
        char range[96] = "";
        if (std::isfinite(from) && std::isfinite(to))
            std::snprintf(range, sizeof range, " from %g to %g s", from, to);
        else if (std::isfinite(from))
            std::snprintf(range, sizeof range, " from %g s on", from);
        else if (std::isfinite(to))
            std::snprintf(range, sizeof range, " up to %g s", to);
        return log + ": no reply of \"" + def.name + "\"" + range;
    }
    if (const std::string none = nothingMetText(conditions, tally); !none.empty())
        return log + ": " + none;
    return log + ": no reply of \"" + def.name + "\" to draw: none has a value for the " +
           (conditions.empty() ? "" : "replies that meet --where and the ") + "axes chosen";
}

// --mark: the moments a code became active (not those active from the first reply on, which
// began before the log), and the marks of the log's side file, placed on the time axis by the
// reply at or just after each.
struct Onsets {
    static constexpr std::size_t kMost = 200; // more lines than this hide the panels
    std::vector<Mark> marks;                  // from the side file, in its order
    std::size_t nextMark = 0;
    std::vector<std::string> active; // the code numbers active in the reply before
    std::vector<std::string> now;
    bool started = false;
    long leftOut = 0;

    void add(std::vector<std::pair<double, std::string>>& out, double seconds,
             const std::string& label) {
        if (out.size() < kMost)
            out.emplace_back(seconds, label);
        else
            ++leftOut;
    }

    void see(const ReplyScan& scan, double from, double to,
             std::vector<std::pair<double, std::string>>& out) {
        const double seconds = static_cast<double>(scan.elapsed) / 1000.0;
        constexpr long kDayMs = 24L * 3600 * 1000;
        while (nextMark < marks.size()) {
            // How long before this reply the mark was, over midnight too; half a day or more
            // means it is still to come.
            const long before =
                ((scan.line.msOfDay - marks[nextMark].msOfDay) % kDayMs + kDayMs) % kDayMs;
            if (before >= kDayMs / 2) break;
            const double at = seconds - static_cast<double>(before) / 1000.0;
            if (at >= from && at <= to) add(out, at, marks[nextMark].label);
            ++nextMark;
        }
        now.clear();
        for (const int place : scan.decoded.activePlaces) {
            const std::string& number = scan.def.codes[static_cast<std::size_t>(place)].number;
            if (std::find(now.begin(), now.end(), number) != now.end()) continue;
            now.push_back(number);
            if (started && std::find(active.begin(), active.end(), number) == active.end() &&
                seconds >= from && seconds <= to)
                add(out, seconds, std::string("code ").append(number));
        }
        active.swap(now);
        started = true;
    }
};

// The data file gnuplot reads: beside the written script, or a temporary one.
std::FILE* openData(const std::string* scriptPath, std::string& dataPath, std::string& error) {
    if (scriptPath == nullptr) return createDataFile(dataPath, error);
    dataPath = dataPathFor(*scriptPath);
    std::FILE* data = std::fopen(dataPath.c_str(), "wb");
    if (data == nullptr) error = "cannot write " + dataPath + ": " + std::strerror(errno);
    return data;
}

// Hands gnuplot the commands (through the written script, with --script) and waits for it.
int drawWith(PlotterProcess& plotter, const std::string& commands, const VerbArgs& args,
             const PlotFiles& files, const std::string* scriptPath) {
    if (scriptPath != nullptr) {
        const std::string script = "# aldlview plot of " + args.positional[1] + " by " +
                                   args.positional[0] + "; draw it again with: gnuplot " +
                                   *scriptPath + "\n" + commands;
        if (!writeFile(*scriptPath, script)) {
            finishPlotter(plotter);
            return fault("cannot write " + *scriptPath +
                         PlotFiles::unfinished(*scriptPath, files.scriptWas));
        }
        std::fprintf(plotter.script, "load %s\n", gnuplotQuoted(*scriptPath).c_str());
    } else {
        std::fputs(commands.c_str(), plotter.script);
    }
    const bool sent = std::fflush(plotter.script) == 0;
    const int status = finishPlotter(plotter);
    if (!sent || status != 0) return drawFault(files, plotter);
    if (const std::string why = pictureFault(files.picture, files.format); !why.empty())
        return fault("gnuplot could not finish " + files.picture + ": " + why +
                     PlotFiles::unfinished(files.picture, files.pictureWas));
    return kExitOk;
}

constexpr int kScatterDefaultSize = 800;

// plot --x --y: a point per reply that meets the conditions (from --from to --to); replies that
// land on the same point, as decoded values often do, go to gnuplot once.
int drawScatter(const Verb& verb, const VerbArgs& args, const Definition& def,
                const std::vector<Condition>& conditions, ScatterLayout& layout, double from,
                double to, const PlotFiles& files) {
    const char* options[3] = {"--x", "--y", "--color"};
    int* columns[3] = {&layout.x, &layout.y, &layout.colour};
    for (int i = 0; i < 3; ++i) {
        const std::string* name = args.value(options[i]);
        if (name == nullptr) continue;
        std::string error;
        *columns[i] = findColumn(def, *name, error);
        if (*columns[i] < 0) return usageError(verb, error);
    }
    const int axes = layout.colour >= 0 ? 3 : 2;
    const std::string* output = args.value("-o");
    const std::string* scriptPath = args.value("--script");

    ReplyScan scan(def, args.positional[1]);
    scan.onlyRun = args.run;
    scan.useWideband(args.wideband);
    if (!scan.open()) return kExitFault;
    PlotterProcess plotter;
    std::string error;
    if (!startPlotter(plotter, error)) return fault(error);
    std::string dataPath;
    std::FILE* data = openData(scriptPath, dataPath, error);
    if (data == nullptr) {
        finishPlotter(plotter);
        return fault(error);
    }
    struct RemoveTemporary {
        const std::string* path;
        ~RemoveTemporary() {
            if (path != nullptr) removeDataFile(*path);
        }
    } removeTemporary{scriptPath == nullptr ? &dataPath : nullptr};
    std::fprintf(data, "# %s %s", gnuplotQuoted(panelLabel(def, layout.x)).c_str(),
                 gnuplotQuoted(panelLabel(def, layout.y)).c_str());
    if (axes == 3) std::fprintf(data, " %s", gnuplotQuoted(panelLabel(def, layout.colour)).c_str());
    std::fputc('\n', data);

    std::unordered_set<std::string> drawn;
    std::string row;
    long points = 0;
    long inRange = 0;
    ConditionTally tally;
    while (scan.next()) {
        const double seconds = static_cast<double>(scan.elapsed) / 1000.0;
        if (seconds < from || seconds > to) continue;
        ++inRange;
        if (!meetsAll(conditions, def, scan.decoded, tally)) continue;
        row.clear();
        bool complete = true;
        double v[3] = {};
        for (int i = 0; i < axes; ++i) {
            const int column = *columns[i];
            v[i] = columnValue(def, scan.decoded, column);
            if (std::isnan(v[i])) complete = false; // no value: no point
            char text[64];
            if (column >= static_cast<int>(def.values.size()))
                std::snprintf(text, sizeof text, "%d", static_cast<int>(v[i]));
            else
                formatValue(def.values[static_cast<std::size_t>(column)], v[i], text, sizeof text);
            if (i > 0) row += ' ';
            row += text;
        }
        if (!complete || !drawn.insert(row).second) continue;
        for (int i = 0; i < axes; ++i) {
            layout.low[i] = points == 0 ? v[i] : std::min(layout.low[i], v[i]);
            layout.high[i] = points == 0 ? v[i] : std::max(layout.high[i], v[i]);
        }
        row += '\n';
        std::fwrite(row.data(), 1, row.size(), data);
        ++points;
    }
    const int read = scan.finish() ? kExitOk : kExitFault;
    const bool dataWritten = closeData(data);
    if (points == 0) {
        finishPlotter(plotter);
        if (scriptPath != nullptr) PlotFiles::unfinished(dataPath, files.dataWas);
        if (scan.replies == 0) return kExitFault; // the scan said so
        return fault(nothingDrawn(args.positional[1], def, from, to, inRange, conditions, tally));
    }
    if (!dataWritten) {
        finishPlotter(plotter);
        return fault("cannot write the data file " + dataPath +
                     (scriptPath != nullptr ? PlotFiles::unfinished(dataPath, files.dataWas) : ""));
    }
    PlotLayout frame;
    frame.format = layout.format;
    frame.width = layout.width;
    frame.height = layout.height;
    const std::string commands =
        plotPreamble(frame, *output) + scatterCommands(def, layout, gnuplotQuoted(dataPath));
    const int drew = drawWith(plotter, commands, args, files, scriptPath);
    return drew != kExitOk ? drew : read;
}

int runPlot(const Verb& verb, int argc, char** argv) {
    VerbArgs args;
    if (const int status = startDefinitionAndLogVerb(verb, argc, argv,
                                                     {{"-o", true},
                                                      {"--values", true},
                                                      {"--from", true},
                                                      {"--to", true},
                                                      {"--size", true},
                                                      {"--script", true},
                                                      {"--where", true},
                                                      {"--mark", false},
                                                      {"--x", true},
                                                      {"--y", true},
                                                      {"--color", true},
                                                      {"--target", true}},
                                                     args);
        status != kVerbGoesOn)
        return status;
    const std::string* output = args.value("-o");
    if (output == nullptr) return usageError(verb, "-o names the picture to draw");

    PlotLayout layout;
    if (endsWith(*output, ".png"))
        layout.format = PlotFormat::Png;
    else if (endsWith(*output, ".svg"))
        layout.format = PlotFormat::Svg;
    else
        return usageError(verb, "-o " + *output + ": the picture is a .png or an .svg file");
    const std::string* scriptPath = args.value("--script");
    // The picture, the script and its data are all written: none may be a file this reads, nor
    // one of the others.
    std::vector<std::pair<std::string, std::string>> written{{"-o " + *output, *output}};
    if (scriptPath != nullptr) {
        const std::string data = dataPathFor(*scriptPath);
        written.emplace_back("--script " + *scriptPath, *scriptPath);
        written.emplace_back("--script " + *scriptPath + " writes its data to " + data, data);
    }
    for (std::size_t i = 0; i < written.size(); ++i) {
        const auto& [what, path] = written[i];
        if (const int status = refuseToOverwriteInputs(verb, what, path, args);
            status != kVerbGoesOn)
            return status;
        for (std::size_t j = 0; j < i; ++j)
            if (samePath(path, written[j].second))
                return usageError(verb, what + " and " + written[j].first +
                                            " are one file: give each its own name");
    }
    double from = -std::numeric_limits<double>::infinity();
    double to = std::numeric_limits<double>::infinity();
    if (const std::string* text = args.value("--from"); text && !readSeconds(*text, from))
        return usageError(verb, "--from wants seconds, not '" + *text + "'");
    if (const std::string* text = args.value("--to"); text && !readSeconds(*text, to))
        return usageError(verb, "--to wants seconds, not '" + *text + "'");
    if (from > to) return usageError(verb, "--from must not be after --to");
    int width = 0, height = 0;
    if (const std::string* text = args.value("--size"); text && !readSize(*text, width, height))
        return usageError(verb, "--size wants WIDTHxHEIGHT in pixels, 100 to 20000 each, not '" +
                                    *text + "'");
    PlotFiles files;
    files.picture = *output;
    files.format = layout.format;
    if (scriptPath != nullptr) {
        files.script = *scriptPath;
        files.data = dataPathFor(*scriptPath);
    }
    files.note();
    if (!canWritePicture(*output)) return kExitFault;

    Definition def;
    if (!loadDefinitionOrSay(args, def)) return kExitFault;
    std::string error;
    std::vector<Condition> conditions;
    if (!readConditions(def, args, conditions, error)) return usageError(verb, error);
    // What chose the replies, for the title.
    std::vector<std::string> chose;
    for (const auto& [name, value] : args.options)
        if (name == "--where") chose.push_back("where " + value);
    if (args.run != 0) chose.push_back("run " + std::to_string(args.run));
    if (const std::string* text = args.value("--from")) chose.push_back("from " + *text + " s");
    if (const std::string* text = args.value("--to")) chose.push_back("to " + *text + " s");
    const auto titleFor = [&](int pictureWidth) {
        // About 7 pixels a character of the 10-point sans; the key keeps the right quarter.
        return plotTitle(args.positional[1], def.name, chose,
                         static_cast<std::size_t>(pictureWidth * 3 / 4 / 7));
    };
    if (args.has("--x") || args.has("--y") || args.has("--color")) {
        if (!args.has("--x") || !args.has("--y"))
            return usageError(verb, "a scatter plot wants both --x and --y");
        if (args.has("--values") || args.has("--mark"))
            return usageError(verb, "--values and --mark are for panels over time, not --x/--y");
        ScatterLayout scatter;
        scatter.format = layout.format;
        scatter.width = width > 0 ? width : kScatterDefaultSize;
        scatter.height = height > 0 ? height : kScatterDefaultSize * 3 / 4;
        scatter.title = titleFor(scatter.width);
        return drawScatter(verb, args, def, conditions, scatter, from, to, files);
    }
    if (!chooseColumns(def, args.value("--values"), layout.columns, error))
        return usageError(verb, error);
    if (const std::string* text = args.value("--target")) {
        const int afr = widebandValuesAt(def);
        if (afr < 0)
            return usageError(verb, "--target is drawn in the wideband's AFR panel: merge a "
                                    "wideband log (--wideband FILE.wbl)");
        if (!readSeconds(*text, layout.afrTarget) || !(layout.afrTarget > 0))
            return usageError(verb, "--target wants an AFR above 0, not '" + *text +
                                        "' (a value of the definition is a panel of its own: "
                                        "--values AFR,NAME)");
        if (std::find(layout.columns.begin(), layout.columns.end(), afr) == layout.columns.end())
            layout.columns.push_back(afr);
    }
    Onsets onsets;
    if (args.has("--mark") && args.positional[1] != "-") {
        std::vector<std::string> warnings;
        if (!readMarks(marksPathFor(args.positional[1]), onsets.marks, warnings, error))
            return fault(error);
        for (const std::string& warning : warnings)
            std::fprintf(stderr, "aldlview: %s\n", warning.c_str());
    }
    const int panels = static_cast<int>(layout.columns.size());
    layout.width = width > 0 ? width : kPlotDefaultWidth;
    layout.height = height > 0 ? height : defaultPlotHeight(panels);
    layout.title = titleFor(layout.width);

    ReplyScan scan(def, args.positional[1]);
    scan.onlyRun = args.run;
    scan.useWideband(args.wideband);
    if (!scan.open()) return kExitFault;
    PlotterProcess plotter;
    if (!startPlotter(plotter, error)) return fault(error);

    // The data goes to gnuplot once, as one file every panel plots from: the temporary one, or
    // the one beside the written script. (A datablock through the pipe would do as well, but
    // gnuplot stores one line at a time in it, which takes twice as long for a long log.)
    std::string dataPath;
    std::FILE* data = nullptr;
    if (scriptPath != nullptr) {
        dataPath = dataPathFor(*scriptPath);
        data = openFile(dataPath.c_str(), "wb");
        if (data == nullptr) error = "cannot write " + dataPath + ": " + std::strerror(errno);
    } else {
        data = createDataFile(dataPath, error);
    }
    if (data == nullptr) {
        finishPlotter(plotter);
        return fault(error);
    }
    std::fputs("# Time(s) bad-checksum", data);
    for (int column : layout.columns)
        std::fprintf(data, " '%s'", panelLabel(def, column).c_str());
    std::fputc('\n', data);

    // Half a pixel of the time axis: what is drawn of a long log's replies (see PlotThinner).
    double origin = 0, end = 0, slice = 0;
    if (replyRange(def, args.positional[1], from, to, origin, end)) {
        const PanelBox box = panelBox(0, panels, layout.width, layout.height);
        const double pixels = (box.right - box.left) * layout.width;
        slice = (std::min(end, to) - std::max(origin, from)) / (2 * pixels);
        origin = std::max(origin, from);
    }
    PlotDataWriter writer(def, layout.columns, data);
    PlotThinner thinner(writer, panels, origin, slice);
    std::vector<double> panelRow;
    RecentIntervals intervals;
    long rows = 0;
    long inRange = 0;
    ConditionTally tally;
    long long lastMs = 0;
    long skippedBefore = 0;
    double first = 0, last = 0;
    bool leftOutBefore = false; // the reply before met not every condition
    while (scan.next()) {
        const double seconds = static_cast<double>(scan.elapsed) / 1000.0;
        if (args.has("--mark")) onsets.see(scan, from, to, layout.marks);
        // Lines that were no reply of ours mean missing replies, as does another run appended
        // (its clock went back: the CSV's Time counts on, but the runs are not one line).
        const long skipped = scan.skipped();
        bool gap = skipped != skippedBefore || scan.runAppended;
        skippedBefore = skipped;
        if (seconds < from || seconds > to) continue;
        // The replies that meet not every condition are left out as missing ones are.
        ++inRange;
        if (!meetsAll(conditions, def, scan.decoded, tally)) {
            leftOutBefore = true;
            continue;
        }
        if (leftOutBefore) gap = true;
        leftOutBefore = false;
        if (rows > 0 && intervals.isGap(scan.elapsed - lastMs)) gap = true;
        lastMs = scan.elapsed;
        if (rows == 0) first = seconds;
        if (gap) thinner.gap();
        panelValues(def, layout.columns, scan.decoded.values, scan.decoded.flags, panelRow);
        thinner.row(seconds, !scan.decoded.checksumOk, panelRow);
        if (!scan.decoded.checksumOk) layout.anyBad = true;
        last = seconds;
        ++rows;
    }
    thinner.finish();
    if (onsets.leftOut > 0)
        std::fprintf(stderr, "aldlview: %s: %ld more marks not drawn: %zu at most\n",
                     args.positional[1].c_str(), onsets.leftOut, Onsets::kMost);
    const int read = scan.finish() ? kExitOk : kExitFault;
    const bool dataWritten = closeData(data);
    // Whatever becomes of the drawing, a temporary data file goes when this ends.
    struct RemoveTemporary {
        const std::string* path;
        ~RemoveTemporary() {
            if (path != nullptr) removeDataFile(*path);
        }
    } removeTemporary{scriptPath == nullptr ? &dataPath : nullptr};
    if (rows == 0) {
        finishPlotter(plotter);
        if (scriptPath != nullptr) PlotFiles::unfinished(dataPath, files.dataWas);
        if (scan.replies == 0) return kExitFault; // the scan said so
        return fault(nothingDrawn(args.positional[1], def, from, to, inRange, conditions, tally));
    }
    if (!dataWritten) {
        finishPlotter(plotter);
        return fault("cannot write the data file " + dataPath +
                     (scriptPath != nullptr ? PlotFiles::unfinished(dataPath, files.dataWas) : ""));
    }
    writer.rangeInto(layout);
    // The target's line stays within the AFR panel's range.
    for (std::size_t i = 0; i < layout.columns.size() && !std::isnan(layout.afrTarget); ++i)
        if (layout.columns[i] == widebandValuesAt(def) && i < layout.lowest.size()) {
            layout.lowest[i] = std::min(layout.lowest[i], layout.afrTarget);
            layout.highest[i] = std::max(layout.highest[i], layout.afrTarget);
        }
    layout.fromSeconds = from > first ? from : first;
    layout.toSeconds = to < last ? to : last;
    if (layout.toSeconds <= layout.fromSeconds) layout.toSeconds = layout.fromSeconds + 1;

    const std::string commands =
        plotPreamble(layout, *output) + plotCommands(def, layout, gnuplotQuoted(dataPath));
    const int drew = drawWith(plotter, commands, args, files, scriptPath);
    return drew != kExitOk ? drew : read;
}

} // namespace

extern const Verb plotVerb{
    "plot",
    "DEF LOG.alg -o FILE.png|FILE.svg [--values NAME,... | --x NAME --y NAME [--color NAME]] "
    "[--where EXPR]... [--mark] [--from S] [--to S] [--size WxH] [--script FILE]",
    "A picture of the log: one panel per value on one time axis, or one value against another.",
    "Each panel shows one value (or flag, drawn as steps) over the seconds since the log's first\n"
    "line, the CSV's Time, with its name and units. Replies with a bad checksum are red dots;\n"
    "where replies are missing the line stops. Needs gnuplot (Debian: gnuplot-nox).\n"
    "\n"
    "  -o FILE          the picture: .png or .svg\n"
    "  --values LIST    the values and flags to draw, by name, comma-separated (default: the\n"
    "                   definition's [plot] panels; else its engine speed, throttle, manifold\n"
    "                   pressure or air flow, coolant and first oxygen sensor, those it has;\n"
    "                   else its first four values)\n"
    "  --where EXPR     only the replies that meet EXPR, as in aldlview table (repeatable);\n"
    "                   the line stops where replies are left out\n"
    "  --mark           a dashed line across the panels where a code became active, and at\n"
    "                   each mark of the log's side file (drive.marks for drive.alg; watch's m\n"
    "                   key writes them), labelled at the top\n"
    "  --x NAME --y NAME  instead of panels: a point per reply, NAME against NAME (MAP against\n"
    "                   RPM, say), with --where and --from/--to choosing the replies\n"
    "  --color NAME     the points coloured by a third value, blue at its lowest to red at its\n"
    "                   highest, with the scale beside them\n"
    "  --from S         only replies from S seconds on\n"
    "  --to S           only replies up to S seconds\n"
    "  --size WxH       the picture in pixels (default 1000 wide, 170 high per panel; a\n"
    "                   scatter plot 800x600)\n"
    "  --script FILE    also write the gnuplot script, and its data beside it (FILE with the\n"
    "                   extension .dat), to edit and draw again with: gnuplot FILE\n",
    runPlot,
};
