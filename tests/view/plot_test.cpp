// SPDX-License-Identifier: MIT
// aldlview plot, end to end: the built program draws with the real gnuplot, and the tests read
// the picture it made (tests/view/picture_probe.py decodes the PNG and parses the SVG).
#include "../support/output_lines.h"
#include "../support/run_program.h"
#include "../support/temp_folder.h"
#include "definition.h"
#include "plot.h"
#include "plotter.h"
#include "scatter.h"
#include "wideband_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

const std::string kDefinition = PLOT_STREAM;
constexpr const char* kLineColour = "1f5fa8";
constexpr const char* kBadColour = "d62728";

// A reply of the test stream: speed, temperature and load bytes, the flag byte, and the checksum
// that makes the sum 0 (or one off, for a bad one).
std::string logLine(long ms, int speed, int temp, int load, int flagByte, bool bad = false) {
    const int bytes[7] = {0xF4, 0x5A, 0x01, speed, temp, load, flagByte};
    int sum = 0;
    char text[96];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld.%03ld", ms / 3600000 % 24, ms / 60000 % 60,
                  ms / 1000 % 60, ms % 1000);
    std::string line = text;
    for (int b : bytes) {
        sum += b;
        line += ',';
        line += std::to_string(b);
    }
    line += ',';
    line += std::to_string((256 - sum % 256 + (bad ? 1 : 0)) % 256);
    line += "\r\n";
    return line;
}

// A log of `count` replies 100 ms apart from 10:00:00; `at(i, line)` may change reply i.
std::string writeLog(const std::string& path, int count,
                     const std::function<std::string(int)>& line) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += line(i);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
    return path;
}

constexpr long kStart = 10L * 3600 * 1000;

struct BoxSeen {
    long count = 0;
    double leftHalf = -1;  // the mean height of the line's pixels in the box's left half
    double rightHalf = -1; // and in its right half
};

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<BoxSeen> boxes;
};

std::string boxArg(const PanelBox& box) {
    char text[128];
    std::snprintf(text, sizeof text, "%.5f,%.5f,%.5f,%.5f", box.left, box.right, box.bottom,
                  box.top);
    return text;
}

Picture probePng(const std::string& png, const char* colour, const std::vector<PanelBox>& boxes) {
    std::vector<std::string> args{"png", png, colour};
    for (const PanelBox& box : boxes)
        args.push_back(boxArg(box));
    const ProgramRun run = runProgram(PICTURE_PROBE, args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    Picture picture;
    std::istringstream lines(run.out);
    std::string word;
    while (lines >> word) {
        if (word == "size") {
            lines >> picture.width >> picture.height;
        } else if (word == "box") {
            int n = 0;
            BoxSeen seen;
            lines >> n >> seen.count >> seen.leftHalf >> seen.rightHalf;
            picture.boxes.push_back(seen);
        }
    }
    return picture;
}

// The panels of a picture of `count` panels, inset a little so the axes are not counted.
std::vector<PanelBox> panels(int count, int width, int height) {
    std::vector<PanelBox> boxes;
    for (int i = 0; i < count; ++i) {
        PanelBox box = panelBox(i, count, width, height);
        box.left += 4.0 / width;
        box.bottom += 3.0 / height;
        boxes.push_back(box);
    }
    return boxes;
}

// The part of a panel between `from` and `to` seconds of an axis running `axisFrom` to `axisTo`.
PanelBox timeSlice(PanelBox box, double axisFrom, double axisTo, double from, double to) {
    const double span = box.right - box.left;
    const double left = box.left + (from - axisFrom) / (axisTo - axisFrom) * span;
    const double right = box.left + (to - axisFrom) / (axisTo - axisFrom) * span;
    box.left = left;
    box.right = right;
    return box;
}

ProgramRun plot(const std::vector<std::string>& args) {
    std::vector<std::string> all{"plot"};
    all.insert(all.end(), args.begin(), args.end());
    return runProgram(ALDLVIEW_EXE, all);
}

// Speed low for the first half and high for the second, the temperature climbing, closed loop
// from the middle on.
std::string stepLine(int i) {
    return logLine(kStart + i * 100L, i < 100 ? 32 : 160, 60 + i / 4, 50, i < 100 ? 0 : 0x80);
}

// Runs aldlview with files limited to a few kilobytes, as a full disk limits them: writes past
// that fail (EFBIG, the signal ignored), gnuplot's too, which still ends with status 0.
ProgramRun plotOnAFullDisk(const std::vector<std::string>& args) {
    std::vector<std::string> all{"-c", "trap '' XFSZ; ulimit -f 8 && exec \"$0\" plot \"$@\"",
                                 ALDLVIEW_EXE};
    all.insert(all.end(), args.begin(), args.end());
    return runProgram("/bin/sh", all);
}

TEST(Plot, APictureTheDiskCouldNotHoldIsAFailureAndNotLeftBehind) {
    TempFolder dir("aldlview_plot");
    const std::string log = writeLog(dir.path + "/drive.alg", 20, stepLine);
    for (const char* name : {"drive.png", "drive.svg"}) {
        const std::string picture = dir.path + "/" + name;
        const ProgramRun r = plotOnAFullDisk({kDefinition, log, "-o", picture});
        EXPECT_EQ(r.exitCode, 1) << name << ": " << r.err;
        const std::string cut =
            "aldlview: gnuplot could not finish " + picture + ": it is cut short at ";
        const std::string removed =
            " bytes (is the disk full?); the unfinished " + picture + " is removed\n";
        EXPECT_EQ(r.err.compare(0, cut.size(), cut), 0) << r.err;
        EXPECT_TRUE(r.err.size() > removed.size() &&
                    r.err.compare(r.err.size() - removed.size(), removed.size(), removed) == 0)
            << r.err;
        EXPECT_FALSE(std::filesystem::exists(picture)) << name;

        // Drawn whole, it passes the same check.
        const ProgramRun whole = plot({kDefinition, log, "-o", picture});
        EXPECT_EQ(whole.exitCode, 0) << name << ": " << whole.err;
        EXPECT_EQ(whole.err, "");
        // One that was there is the user's: said, not removed.
        const ProgramRun again = plotOnAFullDisk({kDefinition, log, "-o", picture});
        EXPECT_EQ(again.exitCode, 1) << name;
        const std::string left = "; " + picture + " was there before, and is left as it is now\n";
        EXPECT_TRUE(again.err.size() > left.size() &&
                    again.err.compare(again.err.size() - left.size(), left.size(), left) == 0)
            << again.err;
        EXPECT_TRUE(std::filesystem::exists(picture)) << name;
        std::filesystem::remove(picture);
    }
    // The script and its data are the run's files too; the data file here is what fills it.
    writeLog(dir.path + "/long.alg", 2000, [](int i) {
        return logLine(kStart + i * 100L, i % 200 < 100 ? 32 : 160, 60 + i % 200 / 4, 50, 0);
    });
    const ProgramRun data =
        plotOnAFullDisk({kDefinition, dir.path + "/long.alg", "-o", dir.path + "/long.png",
                         "--script", dir.path + "/long.gp"});
    EXPECT_EQ(data.exitCode, 1);
    EXPECT_EQ(data.err, "aldlview: cannot write the data file " + dir.path +
                            "/long.dat; the unfinished " + dir.path + "/long.dat is removed\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path + "/long.dat"));
    EXPECT_FALSE(std::filesystem::exists(dir.path + "/long.png"));
}

// A value with states is labelled by their names; a reply without a value (a quotient of a raw
// 0) is NaN in the data, which gnuplot leaves as a gap in the line.
TEST(Plot, StatesLabelThePanelAndNoValueIsAGap) {
    Definition def;
    std::string error;
    ASSERT_TRUE(parseDefinition("name = \"t\"\nid = 0xF4\nmode = 1\nlength = 8\n"
                                "[[value]]\nname = \"Gear\"\nbyte = 1\nscale = 2\n"
                                "states = { 0 = \"Park\", 1 = \"Drive\" }\n"
                                "[[value]]\nname = \"Speed\"\nbyte = 2\ndivide = 100\n",
                                "t.toml", def, error))
        << error;
    PlotLayout layout;
    layout.columns = {0, 1};
    layout.width = 1000;
    layout.height = 400;
    EXPECT_NE(plotCommands(def, layout, "'d'").find("set ytics ('Park' 0, 'Drive' 2)\n"),
              std::string::npos);

    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    PlotDataWriter writer(def, layout.columns, out);
    writer.row(0.5, false, {2, 4});
    writer.row(0.6, false, {2, std::nan("")});
    std::fclose(out);
    EXPECT_EQ(std::string(text, size), "0.500 0 2.00 4.00\n0.600 0 2.00 NaN\n");
    std::free(text);
    writer.rangeInto(layout);
    EXPECT_EQ(layout.highest[1], 4); // the gap is no value of the range
}

// The wideband's status names every error code a maker may send: its panel is labelled by the
// states within the range it drew, and the target AFR is a dashed line in the AFR panel.
TEST(Plot, TheWidebandsPanelsAreLabelledByWhatTheyDrew) {
    Definition def;
    std::string error;
    ASSERT_TRUE(parseDefinition("name = \"t\"\nid = 0xF4\nmode = 1\nlength = 8\n"
                                "[[value]]\nname = \"RPM\"\nbyte = 1\n",
                                "t.toml", def, error))
        << error;
    ASSERT_TRUE(addWidebandValues(def, error)) << error;
    PlotLayout layout;
    layout.columns = {1, 3};
    layout.width = 1000;
    layout.height = 400;
    layout.lowest = {12.5, 0};
    layout.highest = {15.5, 103};
    layout.afrTarget = 14.7;
    const std::string commands = plotCommands(def, layout, "'d'");
    EXPECT_NE(commands.find("set ytics ('ok' 0, 'warming' 1, 'heater-cal' 2, 'free-air-cal' 3, "
                            "'need-cal' 4, 'o2' 5, 'error' 6, 'unknown' 7, 'error-1' 101, "
                            "'error-2' 102, 'error-3' 103)\n"),
              std::string::npos)
        << commands;
    EXPECT_NE(commands.find("14.699999999999999 with lines dt 2 lw 1.2 lc rgb '#ff7f0e' title "
                            "'target 14.7'"),
              std::string::npos)
        << commands;
    EXPECT_EQ(commands.find("target", commands.find("# WB status")), std::string::npos);
}

TEST(Plot, PngOfTheAskedSizeHoldsEachValueWhereItIs) {
    TempFolder dir("aldlview_plot");
    const std::string log = writeLog(dir.path + "/drive.alg", 200, stepLine);
    const std::string png = dir.path + "/drive.png";
    // The data file gnuplot reads is a temporary one, gone when the picture is drawn.
    const std::string temporary = dir.path + "/tmp";
    ASSERT_TRUE(std::filesystem::create_directory(temporary));
    setenv("TMPDIR", temporary.c_str(), 1);
    const ProgramRun run = plot(
        {kDefinition, log, "-o", png, "--values", "Speed,Temp,Closed loop", "--size", "900x600"});
    unsetenv("TMPDIR");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(std::filesystem::is_empty(temporary));

    const Picture picture = probePng(png, kLineColour, panels(3, 900, 600));
    EXPECT_EQ(picture.width, 900);
    EXPECT_EQ(picture.height, 600);
    ASSERT_EQ(picture.boxes.size(), 3u);
    for (const BoxSeen& seen : picture.boxes)
        EXPECT_GT(seen.count, 300);
    // Speed steps up, the temperature climbs, the flag comes on: each line sits higher in the
    // right half of its panel than in the left.
    for (const BoxSeen& seen : picture.boxes)
        EXPECT_GT(seen.rightHalf, seen.leftHalf + 0.25);
}

TEST(Plot, NoLineCrossesWhereRepliesAreMissing) {
    TempFolder dir("aldlview_plot");
    // 20 s of replies with 6 s missing from 8 s on, at a constant speed.
    const std::string log = writeLog(dir.path + "/gap.alg", 140, [](int i) {
        const long at = i < 80 ? i * 100L : 14000 + (i - 80) * 100L;
        return logLine(kStart + at, 80, 100, 50, 0);
    });
    const std::string png = dir.path + "/gap.png";
    const ProgramRun run = plot({kDefinition, log, "-o", png, "--values", "Speed"});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const PanelBox panel = panels(1, kPlotDefaultWidth, defaultPlotHeight(1))[0];
    const Picture picture =
        probePng(png, kLineColour,
                 {timeSlice(panel, 0, 19.9, 2, 6), timeSlice(panel, 0, 19.9, 9, 13),
                  timeSlice(panel, 0, 19.9, 15, 19)});
    ASSERT_EQ(picture.boxes.size(), 3u);
    EXPECT_GT(picture.boxes[0].count, 100);
    EXPECT_EQ(picture.boxes[1].count, 0) << "a line drawn across the missing replies";
    EXPECT_GT(picture.boxes[2].count, 100);
}

TEST(Plot, RepliesThatMissAConditionAreLeftOutAsMissingOnes) {
    TempFolder dir("aldlview_plot");
    // 20 s at a constant speed, open loop from 8 s to 14 s.
    const std::string log = writeLog(dir.path + "/loop.alg", 200, [](int i) {
        return logLine(kStart + i * 100L, 80, 100, 50, i >= 80 && i < 140 ? 0x00 : 0x80);
    });
    const std::string png = dir.path + "/loop.png";
    const ProgramRun run =
        plot({kDefinition, log, "-o", png, "--values", "Speed", "--where", "Closed loop"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const PanelBox panel = panels(1, kPlotDefaultWidth, defaultPlotHeight(1))[0];
    const Picture picture =
        probePng(png, kLineColour,
                 {timeSlice(panel, 0, 19.9, 2, 6), timeSlice(panel, 0, 19.9, 9, 13),
                  timeSlice(panel, 0, 19.9, 15, 19)});
    ASSERT_EQ(picture.boxes.size(), 3u);
    EXPECT_GT(picture.boxes[0].count, 100);
    EXPECT_EQ(picture.boxes[1].count, 0) << "a line drawn across the replies left out";
    EXPECT_GT(picture.boxes[2].count, 100);
}

TEST(Plot, AnotherRunAppendedBreaksTheLineWhereverTheClockWentBack) {
    // A second run 12 h earlier by the clock is an appended run, as the CSV counts it, not a new
    // day: the line stops between the runs (a blank line in gnuplot's data).
    TempFolder dir("aldlview_plot");
    const std::string log = writeLog(dir.path + "/runs.alg", 20, [](int i) {
        const long at = i < 10 ? 12L * 3600 * 1000 + i * 100L : 900 + (i - 10) * 100L;
        return logLine(kStart + at, 80, 100, 50, 0);
    });
    const std::string script = dir.path + "/runs.gp";
    const ProgramRun run = plot(
        {kDefinition, log, "-o", dir.path + "/runs.png", "--values", "Speed", "--script", script});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("run 2 begins"), std::string::npos) << run.err;
    const std::vector<std::string> rows = linesOf(readFile(dir.path + "/runs.dat"));
    ASSERT_EQ(rows.size(), 22u); // the heading, 20 replies and the break
    EXPECT_EQ(rows[11], "");
    // The picture's title names the log and the definition.
    EXPECT_NE(readFile(script).find("set label 999 'runs.alg: "), std::string::npos);
}

// The title: the log's name, the definition, what chose the replies; cut to its room, never
// inside a character.
TEST(Plot, TheTitleSaysWhatIsDrawn) {
    EXPECT_EQ(plotTitle("logs/drive.alg", "A274", {"where Coolant>80", "run 2"}, 100),
              "drive.alg: A274; where Coolant>80, run 2");
    EXPECT_EQ(plotTitle("-", "A274", {}, 100), "standard input: A274");
    EXPECT_EQ(plotTitle("d.alg", "A274", {"where Coolant>80"}, 20), "d.alg: A274; wher...");
    EXPECT_EQ(plotTitle("d.alg", "x\u00b0CCC", {}, 12), "d.alg: x..."); // not half of the degree
    EXPECT_EQ(titleCommand("it's", 0.1, 200).rfind("set label 999 'it''s' at screen ", 0), 0u);
    EXPECT_EQ(titleCommand("", 0.1, 200), "");
}

TEST(Plot, BadChecksumRepliesAreMarked) {
    TempFolder dir("aldlview_plot");
    for (const bool withBad : {false, true}) {
        const std::string log = writeLog(dir.path + "/bad.alg", 100, [&](int i) {
            return logLine(kStart + i * 100L, 80, 100, 50, 0, withBad && i % 10 == 5);
        });
        const std::string png = dir.path + "/bad.png";
        const ProgramRun run = plot({kDefinition, log, "-o", png, "--values", "Speed,Load"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Picture picture =
            probePng(png, kBadColour, panels(2, kPlotDefaultWidth, defaultPlotHeight(2)));
        ASSERT_EQ(picture.boxes.size(), 2u);
        for (const BoxSeen& seen : picture.boxes) {
            if (withBad)
                EXPECT_GT(seen.count, 50) << "ten bad replies, each marked";
            else
                EXPECT_EQ(seen.count, 0);
        }
    }
}

struct SvgSeen {
    int panels = 0;
    std::vector<std::string> labels;
};

SvgSeen probeSvg(const std::string& svg) {
    const ProgramRun run = runProgram(PICTURE_PROBE, {"svg", svg});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    SvgSeen seen;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("panels ", 0) == 0) seen.panels = std::stoi(line.substr(7));
        if (line.rfind("label ", 0) == 0) seen.labels.push_back(line.substr(6));
    }
    return seen;
}

std::vector<std::string> panelLabels(const SvgSeen& seen) {
    std::vector<std::string> names;
    for (const std::string& label : seen.labels)
        if (label.find(" (") != std::string::npos || label == "Closed loop") names.push_back(label);
    return names;
}

TEST(Plot, SvgHasOnePanelPerValueWithItsNameAndUnits) {
    TempFolder dir("aldlview_plot");
    const std::string log = writeLog(dir.path + "/drive.alg", 200, stepLine);
    const std::string svg = dir.path + "/drive.svg";
    // The default: the definition's first four values; this one has three.
    ProgramRun run = plot({kDefinition, log, "-o", svg});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    SvgSeen seen = probeSvg(svg);
    EXPECT_EQ(seen.panels, 3);
    EXPECT_EQ(panelLabels(seen),
              (std::vector<std::string>{"Speed (rpm)", "Temp (°C)", "Load (%)", "Time (s)"}));

    run = plot({kDefinition, log, "-o", svg, "--values", "Closed loop,Load"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    seen = probeSvg(svg);
    EXPECT_EQ(seen.panels, 2);
    EXPECT_EQ(panelLabels(seen), (std::vector<std::string>{"Closed loop", "Load (%)", "Time (s)"}));
}

TEST(Plot, FromAndToDrawOnlyThatStretch) {
    TempFolder dir("aldlview_plot");
    const std::string log = writeLog(dir.path + "/drive.alg", 200, stepLine);
    const std::string png = dir.path + "/part.png";
    // From 12 s on the speed is high all along: a flat line, as high on the left as the right.
    const ProgramRun run =
        plot({kDefinition, log, "-o", png, "--values", "Speed", "--from", "12", "--to", "18"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Picture picture =
        probePng(png, kLineColour, panels(1, kPlotDefaultWidth, defaultPlotHeight(1)));
    ASSERT_EQ(picture.boxes.size(), 1u);
    EXPECT_GT(picture.boxes[0].count, 300);
    EXPECT_NEAR(picture.boxes[0].leftHalf, picture.boxes[0].rightHalf, 0.02);
}

// --from and --to take the replies stamped exactly S too.
TEST(Plot, FromAndToKeepTheRepliesStampedAtTheirSeconds) {
    TempFolder dir("aldlview_plot");
    const std::string log = writeLog(dir.path + "/drive.alg", 200, stepLine);
    const ProgramRun run =
        plot({kDefinition, log, "-o", dir.path + "/part.png", "--values", "Speed", "--from", "5",
              "--to", "12", "--script", dir.path + "/part.gp"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> times;
    for (const std::string& row : linesOf(readFile(dir.path + "/part.dat")))
        if (!row.empty() && row[0] != '#') times.push_back(row.substr(0, row.find(' ')));
    ASSERT_FALSE(times.empty());
    EXPECT_EQ(times.front(), "5.000");
    EXPECT_EQ(times.back(), "12.000");
    EXPECT_EQ(times.size(), 71u);
}

TEST(Plot, ScriptAndItsDataDrawTheSamePictureAgain) {
    TempFolder dir("aldlview_plot");
    const std::string log = writeLog(dir.path + "/drive.alg", 200, stepLine);
    const std::string png = dir.path + "/drive.png";
    const std::string script = dir.path + "/drive.gp";
    ProgramRun run = plot({kDefinition, log, "-o", png, "--script", script});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string data = readFile(dir.path + "/drive.dat");
    // A heading line, then one row per reply.
    EXPECT_EQ(std::count(data.begin(), data.end(), '\n'), 201);
    EXPECT_NE(readFile(script).find("drive.dat"), std::string::npos);

    const std::string first = readFile(png);
    ASSERT_FALSE(first.empty());
    std::remove(png.c_str());
    run = runProgram(GNUPLOT_EXE, {script});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readFile(png), first);
}

TEST(Plot, ALongLogKeepsEveryPeakAndHandsGnuplotAFewRowsPerPixel) {
    TempFolder dir("aldlview_plot");
    // 60,000 replies, 100 minutes at a steady speed, but for one reply in the middle; and one
    // steady reply with a bad checksum, at 2000 s.
    constexpr int kReplies = 60000;
    const std::string log = writeLog(dir.path + "/long.alg", kReplies, [](int i) {
        return logLine(kStart + i * 100L, i == kReplies / 2 + 17 ? 240 : 80, 100, 50, 0,
                       i == 20000);
    });
    const std::string png = dir.path + "/long.png";
    const std::string script = dir.path + "/long.gp";
    const ProgramRun run =
        plot({kDefinition, log, "-o", png, "--values", "Speed", "--script", script});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    // The data gnuplot reads holds a few rows per pixel of the time axis, not every reply.
    const std::string data = readFile(dir.path + "/long.dat");
    EXPECT_LT(std::count(data.begin(), data.end(), '\n'), 10000);
    // The bad reply is kept among them, for its red dot, though its value is no peak.
    EXPECT_NE(data.find("\n2000.000 1 "), std::string::npos);

    // The one high reply still reaches the top of the panel, and only there.
    PanelBox top = panels(1, kPlotDefaultWidth, defaultPlotHeight(1))[0];
    top.bottom += (top.top - top.bottom) * 0.8;
    const double end = (kReplies - 1) / 10.0;
    const Picture picture = probePng(
        png, kLineColour, {timeSlice(top, 0, end, 2960, 3040), timeSlice(top, 0, end, 1000, 2900)});
    ASSERT_EQ(picture.boxes.size(), 2u);
    EXPECT_GT(picture.boxes[0].count, 10);
    EXPECT_EQ(picture.boxes[1].count, 0);
}

TEST(Plot, ADriveOfTheSimulatorOpensOnWhatATunerReadsFirst) {
    TempFolder dir("aldlview_plot");
    const std::string log = dir.path + "/drive";
    const ProgramRun sampled =
        runProgram(ALDLSIM_EXE, {"--", KURTO_EXE, "-p", "{}", "-r", "f4 57 01 00", "-n", "40", "-w",
                                 "20", "-f", log});
    ASSERT_EQ(sampled.exitCode, 0) << sampled.err;
    const std::string png = dir.path + "/drive.png";
    const ProgramRun run = plot({SIM_DEFINITION, log + ".alg", "-o", png, "--size", "800x700"});
    // (A slow machine may cut a reply, which is left out and counted: no fault of the plot's.)
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Engine speed, throttle, manifold pressure, coolant and the left oxygen sensor.
    const Picture picture = probePng(png, kLineColour, panels(5, 800, 700));
    EXPECT_EQ(picture.width, 800);
    EXPECT_EQ(picture.height, 700);
    ASSERT_EQ(picture.boxes.size(), 5u);
    for (const BoxSeen& seen : picture.boxes)
        EXPECT_GT(seen.count, 200);
}

// Three clusters of the test stream: A low speed and load, cooler, open loop; B high speed and
// load, hot; C low speed, high load, in closed loop.
std::string clusterLine(int i) {
    const long at = kStart + i * 100L;
    switch (i % 3) {
    case 0:
        return logLine(at, 40 + i % 10, 40 + i % 5, 20 + i % 5, 0x00);
    case 1:
        return logLine(at, 120 + i % 10, 130 + i % 5, 70 + i % 5, 0x00);
    default:
        return logLine(at, 40 + i % 10, 90, 70 + i % 5, 0x80);
    }
}

// The quarters of a scatter plot's points area, inset from the axes: lower left, upper right,
// upper left, lower right.
std::vector<PanelBox> quarters(const PanelBox& box) {
    const double x = (box.left + box.right) / 2, y = (box.bottom + box.top) / 2;
    const double inset = 0.01;
    return {{box.left + inset, x, box.bottom + inset, y},
            {x, box.right, y, box.top},
            {box.left + inset, x, y, box.top},
            {x, box.right, box.bottom + inset, y}};
}

TEST(Plot, ScatterPutsEachReplyAtItsTwoValuesWithTheConditionsAndColours) {
    TempFolder dir("aldlview_plot");
    const std::string log = writeLog(dir.path + "/clusters.alg", 300, clusterLine);
    const std::string png = dir.path + "/scatter.png";
    struct Case {
        std::vector<std::string> options;
        const char* colour;
        bool a, b, c; // whether the colour is seen at cluster A, B and C
    };
    for (const Case& c : std::vector<Case>{
             {{}, kLineColour, true, true, true},
             // Cluster C is in closed loop; the ranges still span A and B.
             {{"--where", "!Closed loop"}, kLineColour, true, true, false},
             // Coloured by temperature: A at the cool end, blue; B at the hot end, red.
             {{"--color", "Temp"}, kLineColour, true, false, false},
             {{"--color", "Temp"}, kBadColour, false, true, false},
         }) {
        std::vector<std::string> args{kDefinition, log, "-o", png, "--x", "Speed", "--y", "Load"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProgramRun run = plot(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const bool coloured = c.options.size() == 2 && c.options[0] == "--color";
        const Picture picture = probePng(png, c.colour, quarters(scatterBox(800, 600, coloured)));
        EXPECT_EQ(picture.width, 800);
        ASSERT_EQ(picture.boxes.size(), 4u);
        const std::string what = c.options.empty() ? "" : c.options[0] + " " + c.options[1];
        EXPECT_EQ(picture.boxes[0].count > 20, c.a) << what << ": " << picture.boxes[0].count;
        EXPECT_EQ(picture.boxes[1].count > 20, c.b) << what << ": " << picture.boxes[1].count;
        EXPECT_EQ(picture.boxes[2].count > 20, c.c) << what << ": " << picture.boxes[2].count;
        EXPECT_EQ(picture.boxes[3].count, 0) << what << ": no reply there";
    }

    const ProgramRun none =
        plot({kDefinition, log, "-o", png, "--x", "Speed", "--y", "Load", "--where", "Temp>500"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.err.find(": no reply met --where \"Temp > 500\" (of "), std::string::npos)
        << none.err;
}

TEST(Plot, MarksAreLinesWhereACodeCameOnAndWhereTheDriverMarked) {
    TempFolder dir("aldlview_plot");
    // Code 13 (bit 0) on from 12 s, and a mark at 5 s in the log's side file.
    const std::string log = writeLog(dir.path + "/drive.alg", 200, [](int i) {
        return logLine(kStart + i * 100L, 80, 100, 50, i >= 120 ? 0x01 : 0x00);
    });
    {
        std::FILE* marks = std::fopen((dir.path + "/drive.marks").c_str(), "wb");
        std::fputs("10:00:05.000 stumble\n", marks);
        std::fclose(marks);
    }
    const std::string png = dir.path + "/marks.png";
    ProgramRun run = plot({kDefinition, log, "-o", png, "--values", "Speed,Load", "--mark"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const PanelBox bottom = panels(2, kPlotDefaultWidth, defaultPlotHeight(2))[1];
    const double end = 19.9;
    Picture picture =
        probePng(png, kMarkColour + 1,
                 {timeSlice(bottom, 0, end, 4.8, 5.2), timeSlice(bottom, 0, end, 11.8, 12.2),
                  timeSlice(bottom, 0, end, 7, 10), timeSlice(bottom, 0, end, 13, 19)});
    ASSERT_EQ(picture.boxes.size(), 4u);
    EXPECT_GT(picture.boxes[0].count, 20) << "no line at the mark";
    EXPECT_GT(picture.boxes[1].count, 20) << "no line where code 13 came on";
    EXPECT_EQ(picture.boxes[2].count, 0);
    EXPECT_EQ(picture.boxes[3].count, 0) << "a code that stays on is marked once";

    const std::string svg = dir.path + "/marks.svg";
    run = plot({kDefinition, log, "-o", svg, "--values", "Speed,Load", "--mark"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const SvgSeen seen = probeSvg(svg);
    EXPECT_NE(std::find(seen.labels.begin(), seen.labels.end(), "stumble"), seen.labels.end());
    EXPECT_NE(std::find(seen.labels.begin(), seen.labels.end(), "code 13"), seen.labels.end());

    // Without --mark, neither.
    run = plot({kDefinition, log, "-o", png, "--values", "Speed,Load"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    picture = probePng(png, kMarkColour + 1, {timeSlice(bottom, 0, end, 4.8, 5.2)});
    EXPECT_EQ(picture.boxes[0].count, 0);
}

struct Refusal {
    const char* name;
    int status; // 2 for a command line at fault, 1 for a log or definition
    // After DEF LOG; "OUT" is a picture in the test's folder, "LOG" the log, "SCRIPT" a script
    // beside it, "COPY" another file that holds the same log under a picture's name.
    std::vector<std::string> args;
    const char* message;
};

class PlotRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(PlotRefuses, WithItsReason) {
    TempFolder dir("aldlview_plot");
    // The log is drive.dat, the name drive.gp's data file has too.
    const std::string log = writeLog(dir.path + "/drive.dat", 20, stepLine);
    const std::string logText = readFile(log);
    const std::string copy = writeLog(dir.path + "/copy.png", 20, stepLine);
    std::vector<std::string> args{kDefinition, log};
    for (const std::string& arg : GetParam().args)
        args.push_back(arg == "OUT"      ? dir.path + "/out.png"
                       : arg == "LOG"    ? log
                       : arg == "SCRIPT" ? dir.path + "/drive.gp"
                       : arg == "COPY"   ? copy
                                         : arg);
    const ProgramRun run = plot(args);
    EXPECT_EQ(run.exitCode, GetParam().status);
    std::string message = GetParam().message;
    for (const auto& [name, path] : {std::pair<std::string, std::string>{"LOG", log},
                                     {"OUT", dir.path + "/out.png"},
                                     {"SCRIPT", dir.path + "/drive.gp"},
                                     {"COPY", copy}})
        for (std::size_t at; (at = message.find(name)) != std::string::npos;)
            message.replace(at, name.size(), path);
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    EXPECT_EQ(readFile(log), logText) << "the log was overwritten";
    EXPECT_EQ(readFile(copy), logText) << "a file holding a log was overwritten";
    EXPECT_EQ(run.out.size(), 0u) << "standard output holds " << run.out.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlotRefuses,
    ::testing::Values(
        Refusal{"UnknownValue",
                2,
                {"-o", "OUT", "--values", "Speed,Boost"},
                "no value or flag 'Boost'"},
        Refusal{"ValueInAnotherCase",
                2,
                {"-o", "OUT", "--values", "Speed, load"},
                "no value or flag ' load' in " PLOT_STREAM "; did you mean 'Load'?"},
        Refusal{"NotAPicture", 2, {"-o", "drive.jpg"}, "the picture is a .png or an .svg file"},
        Refusal{"BadSize", 2, {"-o", "OUT", "--size", "900"}, "--size wants WIDTHxHEIGHT"},
        Refusal{"NoOutput", 2, {}, "-o names the picture"},
        Refusal{"ScriptIsTheLog",
                2,
                {"-o", "OUT", "--script", "LOG"},
                "--script LOG, which this reads: it would be overwritten"},
        Refusal{"ScriptDataIsTheLog",
                2,
                {"-o", "OUT", "--script", "SCRIPT"},
                "--script SCRIPT writes its data to LOG, which this reads"},
        Refusal{
            "PictureHoldsALog", 2, {"-o", "COPY"}, "-o COPY holds a log: it would be overwritten"},
        Refusal{"ScriptHoldsALog",
                2,
                {"-o", "OUT", "--script", "COPY"},
                "--script COPY holds a log: it would be overwritten"},
        Refusal{"ScriptIsThePicture",
                2,
                {"-o", "OUT", "--script", "OUT"},
                "--script OUT and -o OUT are one file: give each its own name"},
        Refusal{"FromNotANumber", 2, {"-o", "OUT", "--from", "nan"}, "--from wants seconds"},
        Refusal{"FromAfterTo",
                2,
                {"-o", "OUT", "--from", "5", "--to", "2"},
                "--from must not be after --to"},
        Refusal{"PictureFolderMissing",
                1,
                {"-o", "/nonexistent/out.png"},
                "aldlview: /nonexistent/out.png: cannot write: No such file or directory\n"},
        Refusal{"NothingInRange",
                1,
                {"-o", "OUT", "--from", "500"},
                "no reply of \"plot test stream\" from 500 s on\n"},
        Refusal{"NothingMeetsTheConditions",
                1,
                {"-o", "OUT", "--where", "Temp > 50", "--where", "Temp < 10"},
                ": no reply met every --where (of "}),
    [](const auto& row) { return std::string(row.param.name); });

// What gnuplot says when it fails, in one line: its own block (the script line, a caret, the
// message) as the real gnuplot writes it.
TEST(Plot, GnuplotsComplaintIsOneLine) {
    std::FILE* run =
        popen(("echo \"set output '/nonexistent/x.png'\" | " + std::string(GNUPLOT_EXE) + " 2>&1")
                  .c_str(),
              "r");
    ASSERT_NE(run, nullptr);
    std::string said;
    char block[512];
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, run)) > 0;)
        said.append(block, got);
    pclose(run);
    ASSERT_NE(said.find('^'), std::string::npos) << said; // the block this is about
    EXPECT_EQ(gnuplotComplaint(said),
              "cannot open file; output not changed; system error: No such file or directory");
}

TEST(Plot, WithoutGnuplotNamesThePackage) {
    TempFolder dir("aldlview_plot");
    const std::string log = writeLog(dir.path + "/drive.alg", 20, stepLine);
    const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    setenv("PATH", dir.path.c_str(), 1);
    const ProgramRun run = plot({kDefinition, log, "-o", dir.path + "/out.png"});
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("gnuplot is not installed"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("gnuplot-nox"), std::string::npos) << run.err;
}

// A stand-in for gnuplot, first on the PATH while `run` runs: a shell script of `body`.
ProgramRun withStandIn(const TempFolder& dir, const std::string& body,
                       const std::function<ProgramRun()>& run) {
    const std::string probe = dir.path + "/gnuplot";
    std::FILE* script = std::fopen(probe.c_str(), "w");
    if (script == nullptr) return {};
    std::fprintf(script, "#!/bin/sh\n%s\n", body.c_str());
    std::fclose(script);
    chmod(probe.c_str(), 0755);
    const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    setenv("PATH", (dir.path + ":/usr/bin:/bin").c_str(), 1);
    ProgramRun result = run();
    setenv("PATH", path.c_str(), 1);
    return result;
}

// gnuplot, which plot starts, holds none of the files aldlview opened: the stand-in lists its
// open descriptors and reads its script to the end.
TEST(Plot, GnuplotHoldsNoFileOfOursOpen) {
    TempFolder dir("aldlview_plot");
    const std::string log = writeLog(dir.path + "/drive.alg", 20, stepLine);
    const std::string listing = dir.path + "/descriptors.txt";
    const ProgramRun run =
        // It draws nothing but a PNG's last chunk: what the check of a picture's end looks for.
        withStandIn(dir,
                    "ls -l /proc/$$/fd/ > '" + listing + "'\ncat > /dev/null\n" +
                        "printf '\\0\\0\\0\\0IEND\\256B`\\202' > '" + dir.path + "/out.png'",
                    [&] {
                        return plot({kDefinition, log, "-o", dir.path + "/out.png", "--script",
                                     dir.path + "/drive.gp"});
                    });
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string seen = readFile(listing);
    EXPECT_NE(seen.find("/dev/null"), std::string::npos) << seen; // the listing is there
    for (const std::string& ours : {log, kDefinition, dir.path + "/drive.dat"})
        EXPECT_EQ(seen.find(ours), std::string::npos) << ours << " is open in gnuplot:\n" << seen;
}

// What gnuplot says on its way out is said in one line of ours, whatever its own block.
TEST(Plot, AGnuplotThatFailsIsSaidInOneLine) {
    TempFolder dir("aldlview_plot");
    const std::string log = writeLog(dir.path + "/drive.alg", 20, stepLine);
    const std::string picture = dir.path + "/out.png";
    const ProgramRun run = withStandIn(
        dir,
        "cat > /dev/null\nprintf \"\\ngnuplot> plot 'x'\\n         ^\\n         line 3: no such "
        "font\\n\\n\" >&2\nexit 1",
        [&] {
            return plot({kDefinition, log, "-o", picture});
        });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "aldlview: gnuplot could not draw " + picture + ": no such font\n");
}

TEST(Plot, CtrlCWhileReadingTakesTheTemporaryDataFileAlong) {
    TempFolder dir("aldlview_plot");
    TempFolder temporary("aldlview_plot_tmp");
    // The log comes through a pipe this test holds open, so the plot waits in the middle of it,
    // its data file made.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
    posix_spawn_file_actions_addclose(&actions, ends[1]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args{ALDLVIEW_EXE, "plot", kDefinition,
                                  "-",          "-o",   dir.path + "/out.png"};
    std::vector<char*> argv = argvOf(args);
    setenv("TMPDIR", temporary.path.c_str(), 1);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, ALDLVIEW_EXE, &actions, nullptr, argv.data(), environ);
    unsetenv("TMPDIR");
    posix_spawn_file_actions_destroy(&actions);
    close(ends[0]);
    ASSERT_EQ(spawned, 0);
    const std::string line = stepLine(0);
    ASSERT_EQ(write(ends[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));

    const auto filesIn = [&] {
        return std::distance(std::filesystem::directory_iterator(temporary.path),
                             std::filesystem::directory_iterator{});
    };
    for (int i = 0; i < 500 && filesIn() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(filesIn(), 1) << "no data file was made";
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    close(ends[1]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
    EXPECT_EQ(filesIn(), 0) << "the data file was left behind";
}

} // namespace
