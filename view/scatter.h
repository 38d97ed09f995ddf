// SPDX-License-Identifier: MIT
// A scatter plot of one value against another (manifold pressure against engine speed, coloured
// by the block learn), drawn by gnuplot from a data table of rows "x y" or "x y colour".
#pragma once

#include "definition.h"
#include "plot.h"

#include <string>

struct ScatterLayout {
    PlotFormat format = PlotFormat::Png;
    int width = 0;
    int height = 0;
    int x = -1, y = -1;  // columnIndex numbers
    int colour = -1;     // -1: one colour for every point
    double low[3] = {};  // the lowest x, y and colour drawn
    double high[3] = {}; // and the highest
    std::string title;   // plotTitle's, at the top left
};

// Where the points' area sits in the picture, as fractions from its bottom-left corner: fixed
// margins for the labels, and on the right room for the colour scale when there is one.
PanelBox scatterBox(int width, int height, bool colour);

// An axis' range for values from `low` to `high`: a twentieth of their span beyond each, so no
// point sits on the border (a span of nothing gets a range of its own around the value).
void scatterRange(double low, double high, double& from, double& to);

// The commands that draw the points from `dataRef`, after plotPreamble.
std::string scatterCommands(const Definition& def, const ScatterLayout& layout,
                            const std::string& dataRef);

// The picture's colours: points without a colour value, and the scale from lowest to highest.
constexpr const char* kScatterColour = "#1f5fa8";
constexpr const char* kScatterLowColour = "#1f5fa8";
constexpr const char* kScatterHighColour = "#d62728";
