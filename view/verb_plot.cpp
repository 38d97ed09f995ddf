// SPDX-License-Identifier: MIT
// aldlview plot: a picture of a log, one panel per value over the log's time, drawn by gnuplot.
#include "decode.h"
#include "definition.h"
#include "log_clock.h"
#include "log_reader.h"
#include "plot.h"
#include "plotter.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: aldlview plot DEF LOG.alg -o FILE.png|FILE.svg [--values NAME,...] [--from S]\n"
    "                     [--to S] [--size WxH] [--script FILE]\n"
    "\n"
    "Draws the log's values, one panel each, over the time since its first line (seconds, as\n"
    "the CSV's Time), with gnuplot. Flags are drawn as steps, replies with a bad checksum as red\n"
    "dots, and where replies are missing the line stops.\n"
    "\n"
    "  -o FILE          the picture: .png or .svg\n"
    "  --values LIST    the values and flags to draw, by name, comma-separated\n"
    "                   (default: the definition's first four values)\n"
    "  --from S, --to S only the replies from S to S seconds\n"
    "  --size WxH       the picture's size in pixels (default 1000 wide, 170 per panel)\n"
    "  --script FILE    also write the gnuplot script, and its data beside it (FILE with the\n"
    "                   extension .dat), to edit and run again with gnuplot FILE\n";

struct PlotOptions {
    std::string definitionPath;
    std::string logPath;
    std::string outputPath;
    std::string scriptPath;
    std::string values;
    double from = -std::numeric_limits<double>::infinity();
    double to = std::numeric_limits<double>::infinity();
    int width = 0;
    int height = 0;
};

int refuse(const std::string& why) {
    std::fprintf(stderr, "aldlview plot: %s\n", why.c_str());
    return 1;
}

bool readSeconds(const char* text, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end != text && *end == '\0';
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

// Returns -1 to go on, else the exit status (usage shown or a refusal).
int readOptions(int argc, char** argv, PlotOptions& options) {
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "-o" || arg == "--output" || arg == "--values" || arg == "--from" ||
            arg == "--to" || arg == "--size" || arg == "--script") {
            if (!hasValue) return refuse(arg + " needs an argument");
            const char* value = argv[++i];
            if (arg == "-o" || arg == "--output") {
                options.outputPath = value;
            } else if (arg == "--values") {
                options.values = value;
            } else if (arg == "--script") {
                options.scriptPath = value;
            } else if (arg == "--size") {
                if (!readSize(value, options.width, options.height))
                    return refuse(std::string("--size wants WIDTHxHEIGHT in pixels, 100 to "
                                              "20000 each, not \"") +
                                  value + "\"");
            } else if (!readSeconds(value, arg == "--from" ? options.from : options.to)) {
                return refuse(arg + " wants seconds, not \"" + value + "\"");
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            return refuse("unknown option " + arg + " (aldlview plot --help lists them)");
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2 || options.outputPath.empty()) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    options.definitionPath = positional[0];
    options.logPath = positional[1];
    return -1;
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

bool chooseColumns(const Definition& def, const std::string& list, std::vector<int>& columns,
                   std::string& error) {
    if (list.empty()) {
        for (int i = 0; i < static_cast<int>(def.values.size()) && i < 4; ++i)
            columns.push_back(i);
        if (columns.empty()) error = def.path + " defines no values to draw";
        return !columns.empty();
    }
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        const std::string name = list.substr(start, comma - start);
        const int column = columnIndex(def, name);
        if (column < 0) {
            error = "no value or flag \"" + name + "\" in " + def.path;
            return false;
        }
        columns.push_back(column);
        start = comma + 1;
    }
    return true;
}

// What the first reading of the log found: the range to draw and what a gap is.
struct LogSurvey {
    long replies = 0;  // of this definition, in the range
    long notOurs = 0;  // log lines of other replies
    long unreadable = 0;
    bool anyBad = false;
    double first = 0;
    double last = 0;
    IntervalMedian intervals;
};

// One reading of the log: calls `onReply(seconds, decoded, gapBefore)` for each of the
// definition's replies in the range, in order. Missing replies before it (a long pause, lines
// that were no reply of ours, another run appended) set `gapBefore`.
template <typename OnReply>
void readLog(std::FILE* file, const Definition& def, const PlotOptions& options,
             long long gapThresholdMs, LogSurvey& survey, bool report, OnReply onReply) {
    LogReader reader;
    reader.file = file;
    LogLine line;
    Decoded decoded;
    LogClock clock;
    std::string why;
    bool gap = false;
    bool haveLast = false;
    long long lastMs = 0;
    for (;;) {
        const LogRead got = readLogLine(reader, line, why);
        if (got == LogRead::End) break;
        if (got == LogRead::Unreadable) {
            if (report)
                std::fprintf(stderr, "%s:%ld: %s: left out\n", options.logPath.c_str(),
                             line.lineNumber, why.c_str());
            ++survey.unreadable;
            gap = true;
            continue;
        }
        ClockStep step = ClockStep::Forward;
        const long long ms = elapsedMs(clock, line.msOfDay, step);
        if (step == ClockStep::AppendedRun) {
            if (report)
                std::fprintf(stderr,
                             "%s:%ld: the clock goes back: another run appended to the log; "
                             "its time counts on from the run before\n",
                             options.logPath.c_str(), line.lineNumber);
            gap = true;
        }
        if (matchFrame(def, line.bytes.data(), line.count) != FrameMatch::Ours) {
            ++survey.notOurs;
            gap = true;
            continue;
        }
        const double seconds = ms / 1000.0;
        if (seconds < options.from || seconds > options.to) continue;
        if (haveLast && gapThresholdMs > 0 && ms - lastMs > gapThresholdMs) gap = true;
        decodeFrame(def, line.bytes.data(), line.count, decoded);
        onReply(seconds, decoded, gap, haveLast ? ms - lastMs : -1);
        haveLast = true;
        lastMs = ms;
        gap = false;
    }
}

std::string dataPathFor(const std::string& scriptPath) {
    const std::size_t slash = scriptPath.find_last_of('/');
    const std::size_t dot = scriptPath.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    if (!hasExtension || endsWith(scriptPath, ".dat")) return scriptPath + ".dat";
    return scriptPath.substr(0, dot) + ".dat";
}

bool writeFile(const std::string& path, const std::string& text) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    return std::fclose(out) == 0 && written;
}

} // namespace

int verbPlot(int argc, char** argv) {
    PlotOptions options;
    if (const int status = readOptions(argc, argv, options); status >= 0) return status;

    PlotLayout layout;
    if (endsWith(options.outputPath, ".png"))
        layout.format = PlotFormat::Png;
    else if (endsWith(options.outputPath, ".svg"))
        layout.format = PlotFormat::Svg;
    else
        return refuse("-o " + options.outputPath + ": the picture is a .png or an .svg file");

    Definition def;
    std::string error;
    if (!loadDefinition(options.definitionPath, def, error)) return refuse(error);
    if (!chooseColumns(def, options.values, layout.columns, error)) return refuse(error);
    const int panels = static_cast<int>(layout.columns.size());
    layout.width = options.width > 0 ? options.width : kPlotDefaultWidth;
    layout.height = options.height > 0 ? options.height : defaultPlotHeight(panels);

    std::FILE* log = std::fopen(options.logPath.c_str(), "rb");
    if (log == nullptr)
        return refuse("cannot open " + options.logPath + ": " + std::strerror(errno));

    // First the range and the usual pause between replies, then the data itself: two readings
    // of the file keep memory flat for a log of any length.
    LogSurvey survey;
    readLog(log, def, options, 0, survey, true,
            [&](double seconds, const Decoded& decoded, bool, long long intervalMs) {
                if (survey.replies == 0) survey.first = seconds;
                survey.last = seconds;
                ++survey.replies;
                if (!decoded.checksumOk) survey.anyBad = true;
                if (intervalMs >= 0) survey.intervals.add(intervalMs);
            });
    if (survey.notOurs > 0)
        std::fprintf(stderr, "aldlview plot: %ld lines of %s are no replies of %s: left out\n",
                     survey.notOurs, options.logPath.c_str(), def.name.c_str());
    if (survey.replies == 0) {
        std::fclose(log);
        return refuse("no replies of " + def.name + " in " + options.logPath +
                      (options.from > -1e300 || options.to < 1e300 ? " in the range asked" : ""));
    }
    layout.fromSeconds = options.from > -1e300 ? options.from : survey.first;
    layout.toSeconds = options.to < 1e300 ? options.to : survey.last;
    if (layout.toSeconds <= layout.fromSeconds) layout.toSeconds = layout.fromSeconds + 1;
    layout.anyBad = survey.anyBad;

    PlotterProcess plotter;
    if (!startPlotter(plotter, error)) {
        std::fclose(log);
        return refuse(error);
    }

    // The data goes to gnuplot once: inline as a datablock, or as the data file the written
    // script reads.
    std::FILE* dataOut = plotter.script;
    std::string dataPath;
    if (!options.scriptPath.empty()) {
        dataPath = dataPathFor(options.scriptPath);
        dataOut = std::fopen(dataPath.c_str(), "wb");
        if (dataOut == nullptr) {
            finishPlotter(plotter);
            std::fclose(log);
            return refuse("cannot write " + dataPath + ": " + std::strerror(errno));
        }
        std::fputs("# Time(s) bad-checksum", dataOut);
        for (int column : layout.columns)
            std::fprintf(dataOut, " %s", panelLabel(def, column).c_str());
        std::fputc('\n', dataOut);
    } else {
        std::fputs(plotPreamble(layout, options.outputPath).c_str(), plotter.script);
        std::fputs("$aldl << EOD\n", dataOut);
    }

    std::rewind(log);
    PlotDataWriter writer(def, layout.columns, dataOut);
    LogSurvey again;
    readLog(log, def, options, survey.intervals.gapThresholdMs(), again, false,
            [&](double seconds, const Decoded& decoded, bool gapBefore, long long) {
                if (gapBefore) writer.gap();
                writer.row(seconds, !decoded.checksumOk, decoded.values, decoded.flags);
            });
    std::fclose(log);

    bool written = true;
    if (!options.scriptPath.empty()) {
        written = std::fclose(dataOut) == 0;
        const std::string script = "# Drawn by aldlview plot from " + options.logPath + " with " +
                                   options.definitionPath + "; run again with gnuplot " +
                                   options.scriptPath + "\n" +
                                   plotPreamble(layout, options.outputPath) +
                                   plotCommands(def, layout, gnuplotQuoted(dataPath));
        if (!written || !writeFile(options.scriptPath, script)) {
            finishPlotter(plotter);
            return refuse("cannot write " + options.scriptPath + " and its data " + dataPath);
        }
        std::fprintf(plotter.script, "load %s\n", gnuplotQuoted(options.scriptPath).c_str());
    } else {
        std::fputs("EOD\n", plotter.script);
        std::fputs(plotCommands(def, layout, "$aldl").c_str(), plotter.script);
    }
    written = std::fflush(plotter.script) == 0;
    const int status = finishPlotter(plotter);
    if (!written || status != 0)
        return refuse("gnuplot could not draw " + options.outputPath);
    return again.unreadable > 0 ? 1 : 0;
}
