// SPDX-License-Identifier: MIT
// A plot of a log: the gnuplot script that draws one panel per value on a shared time axis, and
// the one data table every panel plots from.
//
// The data goes to gnuplot once, as a table of rows "time bad v1 v2 ...": time in seconds since
// the log's first line, bad 1 for a reply whose checksum is wrong, then one column per panel.
// A blank line where replies are missing ends gnuplot's line there, so no line crosses a gap.
#pragma once

#include "definition.h"

#include <array>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

enum class PlotFormat { Png, Svg };

struct PlotLayout {
    PlotFormat format = PlotFormat::Png;
    int width = 0;
    int height = 0;
    std::vector<int> columns; // per panel, top to bottom: a columnIndex of the definition
    double fromSeconds = 0;   // the time axis' range
    double toSeconds = 0;
    bool anyBad = false; // a bad-checksum reply falls in the range: mark them and say so
    // Per panel, the lowest and highest value drawn: a panel whose value never moves gets a
    // range of its own around it, where gnuplot would find its range empty and say so.
    std::vector<double> lowest;
    std::vector<double> highest;
    // Moments drawn as labelled lines across every panel (--mark): a code becoming active, a mark
    // the driver set; seconds on the time axis.
    std::vector<std::pair<double, std::string>> marks;
    // Written across the top left: the log's name, the definition, the conditions (plotTitle).
    std::string title;
    // --target: the AFR the wideband's panel draws as a dashed line; NaN for none.
    double afrTarget = std::numeric_limits<double>::quiet_NaN();
};

// The marks' lines.
constexpr const char* kMarkColour = "#2ca02c";

// Where panel `panel` (0 at the top) of `count` sits in a picture of `width` by `height` pixels,
// as fractions of the picture from its bottom-left corner: fixed margins in pixels for the labels
// and the key, the rest shared evenly. The script places its panels with these.
struct PanelBox {
    double left, right, bottom, top;
};
PanelBox panelBox(int panel, int count, int width, int height);

// The default height of a picture of `panels` panels at the default width.
constexpr int kPlotDefaultWidth = 1000;
int defaultPlotHeight(int panels);

// "RPM (rpm)", or the name alone for a value without units or a flag.
std::string panelLabel(const Definition& def, int column);

// The picture's title: the log's file name (without its folders; "-" is standard input), the
// definition's name, and what chose the replies (each --where, --run, --from and --to), cut
// with "..." to `maxChars`.
std::string plotTitle(const std::string& logPath, const std::string& definitionName,
                      const std::vector<std::string>& conditions, std::size_t maxChars);

// The gnuplot command that writes `title` at the top left, `left` the fraction of the width
// from the left, in a picture `height` pixels high; empty for no title.
std::string titleCommand(const std::string& title, double left, int height);

// Quotes a text for a gnuplot script: single quotes, a quote doubled.
std::string gnuplotQuoted(const std::string& text);

// The script's head: terminal and output file. `outputPath` is written by gnuplot.
std::string plotPreamble(const PlotLayout& layout, const std::string& outputPath);
// The commands that draw every panel from `dataRef`, the data file's name quoted for gnuplot.
std::string plotCommands(const Definition& def, const PlotLayout& layout,
                         const std::string& dataRef);

// The panels' values of one reply, `values` and `flags` as decodeFrame gives them.
void panelValues(const Definition& def, const std::vector<int>& columns,
                 const std::vector<double>& values, const std::vector<int>& flags,
                 std::vector<double>& out);

// Writes the data table's rows, in order, to `out`.
class PlotDataWriter {
  public:
    PlotDataWriter(const Definition& def, const std::vector<int>& columns, std::FILE* out);
    // One reply: the panels' values, as panelValues gives them.
    void row(double seconds, bool bad, const std::vector<double>& panels);
    // Replies are missing here: the next row starts a new line in every panel.
    void gap();
    // Sets `layout`'s lowest and highest of each panel to those of the rows written.
    void rangeInto(PlotLayout& layout) const;

  private:
    const Definition& def_;
    const std::vector<int>& columns_;
    std::FILE* out_;
    bool gapPending_ = false;
    bool anyRow_ = false;
    std::string line_;
    std::vector<double> lowest_;
    std::vector<double> highest_;
};

// Hands the writer only the replies that show in the picture. Time is cut into slices of
// `sliceSeconds` (half a pixel of the time axis); of each slice's replies, the first, the last and
// those with each panel's lowest and highest value go on, with every bad-checksum reply, in their
// order. Each pixel column then still spans what all its replies spanned, so the picture is the
// same, and gnuplot draws a few thousand points instead of hundreds of thousands. A slice of 0
// hands on every reply.
class PlotThinner {
  public:
    PlotThinner(PlotDataWriter& writer, int panels, double originSeconds, double sliceSeconds);
    void row(double seconds, bool bad, const std::vector<double>& panels);
    void gap();
    // Hands on what the last slice holds; call once after the last row.
    void finish();

  private:
    struct Kept {
        long order = -1; // -1: empty
        double seconds = 0;
        bool bad = false;
        std::vector<double> panels;
    };
    void keep(Kept& slot, long order, double seconds, bool bad, const std::vector<double>& panels);
    void flush();

    PlotDataWriter& writer_;
    double origin_;
    double slice_;
    long long current_ = -1; // the slice being gathered
    long order_ = 0;
    Kept first_, last_;
    std::vector<Kept> lowest_, highest_; // per panel
    std::vector<Kept> bad_;
    std::size_t badCount_ = 0;
    std::vector<const Kept*> sorted_;
};

// Tells a missing reply from the usual pause between two: a reply more than kGapFactor times
// the typical interval after the one before leaves a gap. The typical interval is the median of
// the last few, so a log whose sample rate changes (another -w, a faster adapter) is judged by
// its own recent pace, and one reading of the log is enough.
class RecentIntervals {
  public:
    static constexpr double kGapFactor = 1.6;
    // Whether `intervalMs` since the reply before is a gap; then counts it among the recent.
    bool isGap(long long intervalMs);

  private:
    static constexpr int kKept = 31;
    std::array<long long, kKept> kept_{};
    int head_ = 0;
    int count_ = 0;
};
