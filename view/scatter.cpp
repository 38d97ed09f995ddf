// SPDX-License-Identifier: MIT
#include "scatter.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr int kLeftPx = 90;
constexpr int kRightPx = 20;
constexpr int kScalePx = 110; // the colour scale, its tick labels and its name
constexpr int kTopPx = 20;
constexpr int kBottomPx = 48;

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

} // namespace

PanelBox scatterBox(int width, int height, bool colour) {
    const double w = width > 0 ? width : 1;
    const double h = height > 0 ? height : 1;
    PanelBox box{};
    box.left = kLeftPx / w;
    box.right = 1.0 - (kRightPx + (colour ? kScalePx : 0)) / w;
    box.bottom = kBottomPx / h;
    box.top = 1.0 - kTopPx / h;
    return box;
}

void scatterRange(double low, double high, double& from, double& to) {
    double room = (high - low) / 20;
    if (!(room > 0)) room = low != 0 ? std::abs(low) * 0.05 : 1.0;
    from = low - room;
    to = high + room;
}

std::string scatterCommands(const Definition& def, const ScatterLayout& layout,
                            const std::string& dataRef) {
    const bool colour = layout.colour >= 0;
    const PanelBox box = scatterBox(layout.width, layout.height, colour);
    std::string s;
    s += "set lmargin at screen " + number(box.left) + "\n";
    s += "set rmargin at screen " + number(box.right) + "\n";
    s += "set tmargin at screen " + number(box.top) + "\n";
    s += "set bmargin at screen " + number(box.bottom) + "\n";
    s += titleCommand(layout.title, box.left, layout.height);
    s += "set grid xtics ytics lc rgb '#d0d0d0'\n";
    s += "set border 3\nset xtics nomirror\nset ytics nomirror\nset key off\n";
    s += "set xlabel " + gnuplotQuoted(panelLabel(def, layout.x)) + "\n";
    s += "set ylabel " + gnuplotQuoted(panelLabel(def, layout.y)) + "\n";
    const char* axes[2] = {"x", "y"};
    for (int i = 0; i < 2; ++i) {
        double from = 0, to = 0;
        scatterRange(layout.low[i], layout.high[i], from, to);
        s += std::string("set ") + axes[i] + "range [" + number(from) + ":" + number(to) + "]\n";
    }
    if (!colour) {
        s += "plot " + dataRef + " using 1:2 with points pt 7 ps 0.5 lc rgb '" + kScatterColour +
             "' notitle\n";
        return s;
    }
    double from = layout.low[2], to = layout.high[2];
    if (!(to > from)) scatterRange(from, to, from, to);
    s += std::string("set palette defined (0 '") + kScatterLowColour + "', 1 '" +
         kScatterHighColour + "')\n";
    s += "set cbrange [" + number(from) + ":" + number(to) + "]\n";
    s += "set cblabel " + gnuplotQuoted(panelLabel(def, layout.colour)) + "\n";
    s += "set colorbox vertical user origin screen " + number(box.right + 20.0 / layout.width) +
         ", screen " + number(box.bottom) + " size screen " + number(14.0 / layout.width) +
         ", screen " + number(box.top - box.bottom) + "\n";
    s += "plot " + dataRef + " using 1:2:3 with points pt 7 ps 0.5 lc palette notitle\n";
    return s;
}
