// SPDX-License-Identifier: MIT
#include "plot.h"

#include "decode.h"
#include "plotter.h"
#include "wideband_merge.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Margins in pixels: the left one holds the value's label and its tick labels, the bottom one the
// time's ticks and label, the top one the key.
constexpr int kLeftPx = 90;
constexpr int kRightPx = 20;
constexpr int kTopPx = 28;
constexpr int kBottomPx = 48;
constexpr int kSpacingPx = 16;

constexpr const char* kLineColour = "#1f5fa8";
constexpr const char* kBadColour = "#d62728";
constexpr const char* kTargetColour = "#ff7f0e";

bool isFlag(const Definition& def, int column) {
    return column >= static_cast<int>(def.values.size());
}

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

std::string shortNumber(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// A tick step for `range` that leaves room for `ticks` labels at most: 1, 2 or 5 times a power
// of ten, as gnuplot's own steps are. gnuplot picks its step from the range alone, which crowds
// the labels of a short panel.
double tickStep(double range, int ticks) {
    const double rough = range / std::max(ticks, 1);
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (double nice : {1.0, 2.0, 5.0, 10.0})
        if (nice * power >= rough) return nice * power;
    return 10 * power;
}

} // namespace

PanelBox panelBox(int panel, int count, int width, int height) {
    const double w = std::max(width, 1);
    const double h = std::max(height, 1);
    const double top = 1.0 - kTopPx / h;
    const double bottom = kBottomPx / h;
    const double spacing = kSpacingPx / h;
    const double each = (top - bottom - spacing * (count - 1)) / count;
    PanelBox box{};
    box.left = kLeftPx / w;
    box.right = 1.0 - kRightPx / w;
    box.top = top - panel * (each + spacing);
    box.bottom = box.top - each;
    return box;
}

int defaultPlotHeight(int panels) {
    return kTopPx + kBottomPx + panels * 170;
}

std::string panelLabel(const Definition& def, int column) {
    if (isFlag(def, column)) return def.flags[column - def.values.size()].name;
    const ValueDef& value = def.values[column];
    if (value.units.empty()) return value.name;
    return value.name + " (" + value.units + ")";
}

std::string gnuplotQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') quoted += '\'';
        quoted += c;
    }
    return quoted + "'";
}

std::string plotPreamble(const PlotLayout& layout, const std::string& outputPath) {
    std::string script;
    // Names and units are shown as written: no enhanced-text markup reading "_" as a subscript.
    const std::string size = std::to_string(layout.width) + "," + std::to_string(layout.height);
    if (layout.format == PlotFormat::Png)
        script += "set terminal pngcairo size " + size + " font 'sans,10' noenhanced\n";
    else
        script += "set terminal svg size " + size + " font 'sans,10' noenhanced\n";
    script += "set output " + gnuplotQuoted(outputPath) + "\n";
    return script;
}

std::string plotTitle(const std::string& logPath, const std::string& definitionName,
                      const std::vector<std::string>& conditions, std::size_t maxChars) {
    std::string title = logPath == "-" ? std::string("standard input")
                                       : logPath.substr(logPath.find_last_of("/\\") + 1);
    title += ": " + definitionName;
    for (std::size_t i = 0; i < conditions.size(); ++i)
        title += (i == 0 ? "; " : ", ") + conditions[i];
    if (title.size() > maxChars && maxChars > 3) {
        title.resize(maxChars - 3);
        // Not inside a character of several bytes (a degree sign).
        while (!title.empty() && (static_cast<unsigned char>(title.back()) & 0xC0) == 0x80)
            title.pop_back();
        if (!title.empty() && static_cast<unsigned char>(title.back()) >= 0xC0) title.pop_back();
        title += "...";
    }
    return title;
}

std::string titleCommand(const std::string& title, double left, int height) {
    if (title.empty()) return "";
    return "set label 999 " + gnuplotQuoted(title) + " at screen " + number(left) + ", screen " +
           number(1.0 - 12.0 / height) + " left front\n";
}

std::string plotCommands(const Definition& def, const PlotLayout& layout,
                         const std::string& dataRef) {
    const int count = static_cast<int>(layout.columns.size());
    std::string s;
    s += "set multiplot\n";
    // Drawn with the first panel; the marks' "unset label" before the second takes it away.
    if (count > 0)
        s += titleCommand(layout.title, panelBox(0, count, layout.width, layout.height).left,
                          layout.height);
    s += "set xrange [" + number(layout.fromSeconds) + ":" + number(layout.toSeconds) + "]\n";
    s += "set grid xtics ytics lc rgb '#d0d0d0'\n";
    s += "set border 3\nset xtics nomirror\nset ytics nomirror\n";
    s += "set key top right horizontal samplen 1 at screen 1, screen 1\n";
    // A mark is a dashed line through every panel (an arrow in the axes' own coordinates, which
    // each panel shares), its label at the top of the first.
    for (std::size_t i = 0; i < layout.marks.size(); ++i)
        s += "set arrow " + std::to_string(i + 1) + " from first " + number(layout.marks[i].first) +
             ", graph 0 to first " + number(layout.marks[i].first) +
             ", graph 1 nohead dt 2 lw 1.5 lc rgb '" + kMarkColour + "' front\n";
    for (int panel = 0; panel < count; ++panel) {
        const int column = layout.columns[panel];
        const PanelBox box = panelBox(panel, count, layout.width, layout.height);
        s += "\n# " + panelLabel(def, column) + "\n";
        s += "set lmargin at screen " + number(box.left) + "\n";
        s += "set rmargin at screen " + number(box.right) + "\n";
        s += "set tmargin at screen " + number(box.top) + "\n";
        s += "set bmargin at screen " + number(box.bottom) + "\n";
        s += "set ylabel " + gnuplotQuoted(panelLabel(def, column)) + "\n";
        if (panel == count - 1) {
            s += "set format x '%g'\nset xlabel 'Time (s)'\n";
        } else {
            s += "set format x ''\nunset xlabel\n";
        }
        if (isFlag(def, column)) {
            s += "set yrange [-0.25:1.25]\nset offsets 0, 0, 0, 0\nset ytics ('off' 0, 'on' 1)\n";
        } else if (panel < static_cast<int>(layout.lowest.size()) &&
                   layout.lowest[panel] == layout.highest[panel]) {
            const double v = layout.lowest[panel];
            const double room = v != 0 ? std::abs(v) * 0.05 : 1.0;
            s += "set yrange [" + number(v - room) + ":" + number(v + room) +
                 "]\nset offsets 0, 0, 0, 0\nset ytics autofreq\n";
        } else {
            // The line's own range, with a little room above and below so it never runs along
            // the border, and tick labels of neighbouring panels do not meet.
            s += "set yrange [*:*]\nset autoscale yfix\nset offsets 0, 0, graph 0.08, graph 0.08\n";
            // A label for every 16 pixels of the panel's height at most.
            const double px = (box.top - box.bottom) * layout.height;
            if (panel < static_cast<int>(layout.lowest.size()))
                s += "set ytics " +
                     number(tickStep((layout.highest[panel] - layout.lowest[panel]) * 1.16,
                                     static_cast<int>(px / 16))) +
                     "\n";
            else
                s += "set ytics autofreq\n";
        }
        // A value with states is labelled by their names, at the values they stand for.
        if (!isFlag(def, column) && !def.values[column].states.empty()) {
            const ValueDef& value = def.values[column];
            std::string tics;
            // Only the states within the panel's range: the wideband's status has a name for
            // every error code a maker may send, and a panel has room for those it drew.
            const bool ranged = panel < static_cast<int>(layout.lowest.size());
            for (const auto& [raw, name] : value.states) {
                const double at = valueOf(value, static_cast<double>(raw));
                if (std::isnan(at)) continue;
                if (ranged && (at < layout.lowest[panel] || at > layout.highest[panel])) continue;
                tics += (tics.empty() ? "" : ", ") + gnuplotQuoted(name) + " " + number(at);
            }
            if (!tics.empty()) s += "set ytics (" + tics + ")\n";
        }
        if (panel == 0)
            for (std::size_t i = 0; i < layout.marks.size(); ++i)
                s += "set label " + std::to_string(i + 1) + " " +
                     gnuplotQuoted(layout.marks[i].second) + " at first " +
                     number(layout.marks[i].first) +
                     ", graph 1 offset 0.4, -0.9 left front font ',8' tc rgb '#3a6e3a'\n";
        if (panel == 1) s += "unset label\n";
        // Column 1 is the time, 2 the checksum mark, then the panels in order.
        const std::string data = std::to_string(panel + 3);
        const char* style = isFlag(def, column) ? "steps" : "lines";
        s += "plot " + dataRef + " using 1:" + data + " with " + style + " lw 1.5 lc rgb '" +
             kLineColour + "' notitle";
        if (!std::isnan(layout.afrTarget) && column == widebandValuesAt(def))
            s += ", \\\n     " + number(layout.afrTarget) + " with lines dt 2 lw 1.2 lc rgb '" +
                 kTargetColour + "' title " +
                 gnuplotQuoted("target " + shortNumber(layout.afrTarget));
        if (layout.anyBad) {
            s += ", \\\n     " + dataRef + " using 1:($2 > 0 ? $" + data + " : NaN) with points" +
                 " pt 7 ps 0.6 lc rgb '" + kBadColour + "' " +
                 (panel == 0 ? "title 'bad checksum'" : "notitle");
        }
        s += "\n";
    }
    s += "unset multiplot\n";
    return s;
}

PlotDataWriter::PlotDataWriter(const Definition& def, const std::vector<int>& columns,
                               std::FILE* out)
    : def_(def), columns_(columns), out_(out) {}

void panelValues(const Definition& def, const std::vector<int>& columns,
                 const std::vector<double>& values, const std::vector<int>& flags,
                 std::vector<double>& out) {
    out.resize(columns.size());
    for (std::size_t panel = 0; panel < columns.size(); ++panel) {
        const int column = columns[panel];
        out[panel] = isFlag(def, column) ? flags[column - def.values.size()] : values[column];
    }
}

void PlotDataWriter::row(double seconds, bool bad, const std::vector<double>& panels) {
    if (gapPending_ && anyRow_) std::fputc('\n', out_);
    gapPending_ = false;
    anyRow_ = true;
    if (lowest_.size() < columns_.size()) {
        lowest_.assign(columns_.size(), HUGE_VAL);
        highest_.assign(columns_.size(), -HUGE_VAL);
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.3f %d", seconds, bad ? 1 : 0);
    line_ = text;
    for (std::size_t panel = 0; panel < columns_.size(); ++panel) {
        const int column = columns_[panel];
        const double v = panels[panel];
        lowest_[panel] = std::min(lowest_[panel], v);
        highest_[panel] = std::max(highest_[panel], v);
        if (isFlag(def_, column)) {
            std::snprintf(text, sizeof text, " %d", static_cast<int>(v));
        } else if (std::isnan(v)) {
            std::snprintf(text, sizeof text, " NaN"); // no value: gnuplot leaves a gap
        } else {
            text[0] = ' ';
            formatValue(def_.values[column], v, text + 1, sizeof text - 1);
        }
        line_ += text;
    }
    line_ += '\n';
    std::fwrite(line_.data(), 1, line_.size(), out_);
}

void PlotDataWriter::gap() {
    gapPending_ = true;
}

void PlotDataWriter::rangeInto(PlotLayout& layout) const {
    layout.lowest = lowest_;
    layout.highest = highest_;
}

PlotThinner::PlotThinner(PlotDataWriter& writer, int panels, double originSeconds,
                         double sliceSeconds)
    : writer_(writer), origin_(originSeconds), slice_(sliceSeconds),
      lowest_(static_cast<std::size_t>(panels)), highest_(static_cast<std::size_t>(panels)) {}

void PlotThinner::keep(Kept& slot, long order, double seconds, bool bad,
                       const std::vector<double>& panels) {
    slot.order = order;
    slot.seconds = seconds;
    slot.bad = bad;
    slot.panels.assign(panels.begin(), panels.end()); // keeps its capacity: no allocation
}

void PlotThinner::row(double seconds, bool bad, const std::vector<double>& panels) {
    if (slice_ <= 0) {
        writer_.row(seconds, bad, panels);
        return;
    }
    const long long slice = static_cast<long long>(std::floor((seconds - origin_) / slice_));
    if (slice != current_) flush();
    current_ = slice;
    const long order = order_++;
    if (first_.order < 0) keep(first_, order, seconds, bad, panels);
    keep(last_, order, seconds, bad, panels);
    for (std::size_t p = 0; p < panels.size(); ++p) {
        if (lowest_[p].order < 0 || panels[p] < lowest_[p].panels[p])
            keep(lowest_[p], order, seconds, bad, panels);
        if (highest_[p].order < 0 || panels[p] > highest_[p].panels[p])
            keep(highest_[p], order, seconds, bad, panels);
    }
    if (bad) {
        if (badCount_ == bad_.size()) bad_.emplace_back();
        keep(bad_[badCount_++], order, seconds, bad, panels);
    }
}

void PlotThinner::gap() {
    flush();
    writer_.gap();
}

void PlotThinner::finish() {
    flush();
}

void PlotThinner::flush() {
    sorted_.clear();
    const auto gather = [&](const Kept& kept) {
        if (kept.order >= 0) sorted_.push_back(&kept);
    };
    gather(first_);
    gather(last_);
    for (const Kept& kept : lowest_)
        gather(kept);
    for (const Kept& kept : highest_)
        gather(kept);
    for (std::size_t i = 0; i < badCount_; ++i)
        gather(bad_[i]);
    std::sort(sorted_.begin(), sorted_.end(),
              [](const Kept* a, const Kept* b) { return a->order < b->order; });
    long written = -1;
    for (const Kept* kept : sorted_) {
        if (kept->order == written) continue;
        writer_.row(kept->seconds, kept->bad, kept->panels);
        written = kept->order;
    }
    first_.order = last_.order = -1;
    for (Kept& kept : lowest_)
        kept.order = -1;
    for (Kept& kept : highest_)
        kept.order = -1;
    badCount_ = 0;
    current_ = -1;
}

bool RecentIntervals::isGap(long long intervalMs) {
    bool gap = false;
    // Three intervals make a pace; before that nothing counts as missing.
    if (count_ >= 3) {
        std::array<long long, kKept> sorted{};
        std::copy(kept_.begin(), kept_.begin() + count_, sorted.begin());
        std::nth_element(sorted.begin(), sorted.begin() + count_ / 2, sorted.begin() + count_);
        // Replies a millisecond or two apart (a log written in a burst) would make any jitter a
        // gap: below 10 ms nothing counts as missing.
        const double typical = std::max<double>(static_cast<double>(sorted[count_ / 2]), 10.0);
        gap = static_cast<double>(intervalMs) > typical * kGapFactor;
    }
    kept_[static_cast<std::size_t>(head_)] = intervalMs;
    head_ = (head_ + 1) % kKept;
    count_ = std::min(count_ + 1, kKept);
    return gap;
}

std::string gnuplotComplaint(const std::string& errors) {
    std::string said;
    std::size_t start = 0;
    while (start < errors.size()) {
        std::size_t end = errors.find('\n', start);
        if (end == std::string::npos) end = errors.size();
        std::string line = errors.substr(start, end - start);
        start = end + 1;
        const std::size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos) continue;
        line.erase(0, first);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
            line.pop_back();
        // The script line it echoes, and the caret that points into it.
        if (line.rfind("gnuplot>", 0) == 0 || line.find_first_not_of("^ ") == std::string::npos)
            continue;
        // "line 0:", or "\"drive.gp\" line 12:": where in the script, which is ours.
        if (const std::size_t at = line.find("line "); at != std::string::npos) {
            std::size_t digits = at + 5;
            while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9')
                ++digits;
            if (digits > at + 5 && digits < line.size() && line[digits] == ':') {
                line.erase(0, digits + 1);
                line.erase(0, line.find_first_not_of(' '));
            }
        }
        if (!said.empty()) said += "; ";
        said += line;
    }
    return said;
}
