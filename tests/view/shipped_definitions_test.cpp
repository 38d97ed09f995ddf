// SPDX-License-Identifier: MIT
// The shipped definitions as a user meets them: each passes `aldlview check`, and each decodes a
// reply made here by hand into the values this table states (worked out from the sheets'
// formulas), through the built aldlview's CSV.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/run_program.h"
#include "../support/temp_folder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

struct Cell {
    const char* column;
    const char* text; // as the CSV writes it
};

struct Case {
    const char* file;
    int length;                             // the whole reply
    std::vector<std::pair<int, int>> bytes; // sheet byte number, value; the rest are 0
    std::vector<Cell> cells;
    const char* codes; // the Codes cell
};

std::vector<std::pair<int, int>> ascii(int from, const char* text) {
    std::vector<std::pair<int, int>> bytes;
    for (int i = 0; text[i] != '\0'; ++i)
        bytes.emplace_back(from + i, static_cast<unsigned char>(text[i]));
    return bytes;
}

std::vector<std::pair<int, int>> with(std::vector<std::pair<int, int>> a,
                                      const std::vector<std::pair<int, int>>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"a274-lt1-f-car.toml",
         64,
         {{22, 32}, {23, 160}, {28, 100}, {13, 0x01}, {4, 0x80}},
         {{"RPM", "800"}, {"Coolant", "80.0"}, {"MAP", "47.3"}, {"Closed loop", "1"}},
         "44"},
        {"a223-lt1-corvette.toml",
         64,
         {{22, 40}, {24, 150}, {58, 55}},
         {{"RPM", "1000"}, {"Oil temperature", "80.0"}, {"Vehicle speed", "55"}},
         ""},
        // Shift B alone: 2nd, by the sheet's table of the two solenoids.
        {"a276-lt1-b-d-car.toml",
         64,
         {{31, 140}, {33, 100}, {11, 0x08}},
         {{"Battery", "14.0"}, {"O2 left", "444"}, {"Gear (shift solenoids)", "2nd"}},
         ""},
        // The engine speed from the reference period, 2949120/2880; km/h from the sheet's mph.
        {"a275-lt1-corvette-manual.toml",
         64,
         {{18, 0x0B}, {19, 0x40}, {58, 100}, {27, 100}, {1, 0x04}},
         {{"RPM (reference period)", "1024"}, {"Vehicle speed", "161"}, {"A/C pressure", "1161"}},
         "84"},
        // No reference pulses: a period of 0 gives no engine speed rather than infinity.
        {"a275-lt1-corvette-manual.toml", 64, {}, {{"RPM (reference period)", ""}}, ""},
        // Code 13 new this run; P0155 active now: lamp codes and OBD-II codes in one reply.
        {"a275-lt1-corvette-manual-msg2.toml",
         57,
         {{25, 30}, {26, 0x16}, {27, 0x80}, {36, 0x80}, {2, 0x20}},
         {{"Engine speed to vehicle speed", "30"}, {"Engine speed (reference period)", "512"}},
         "13 P0155"},
        {"a275-lt1-corvette-manual-msg4.toml",
         49,
         with(ascii(1, "1G1YY22P5S5100001"), {{18, 0x00}, {19, 0xF6}, {20, 0xE9}, {21, 0x55}}),
         {{"VIN", "1G1YY22P5S5100001"}, {"End model part number", "16181589"}},
         ""},
        // The trip counters are low byte first; the monitor counts high byte first.
        {"a275-lt1-corvette-manual-msg5.toml",
         101,
         {{31, 0x34}, {32, 0x12}, {65, 0x01}, {66, 0x02}, {7, 0x80}, {19, 0x01}},
         {{"Trip counter 1", "4660"}, {"Catalyst monitor passes", "258"}},
         "P0155 P0116"},
        {"a274-lt1-f-car-msg1.toml",
         50,
         {{8, 0x1F},
          {9, 0x40},
          {15, 0x20},
          {22, 0xFF},
          {23, 0xF0},
          {17, 2},
          {37, 0x18},
          {33, 140},
          {1, 0x08}},
         {{"Engine speed", "1000"},
          {"Range", "Reverse"},
          {"Slip", "-2"},
          {"Gear commanded", "3"},
          {"Transmission mode", "3"},
          {"Transmission fluid", "149"}},
         "34"},
        {"a223-lt1-corvette-msg1.toml",
         50,
         {{10, 110}, {12, 102}},
         {{"Vehicle speed", "55.0"}, {"Force motor current desired", "1.99"}},
         ""},
        {"a274-lt1-f-car-msg2.toml",
         57,
         {{29, 0x08}, {26, 0x16}, {27, 0x80}, {14, 0x40}},
         {{"Range", "Drive 4"}, {"Engine speed (reference period)", "512"}},
         "12"},
        {"a274-lt1-f-car-msg4.toml",
         49,
         ascii(1, "1G2FV22P5S2200002"),
         {{"VIN", "1G2FV22P5S2200002"}},
         ""},
        // Park/neutral on the range word; code 12 new this run, P0116 in history.
        {"a223-lt1-corvette-msg2.toml",
         57,
         {{29, 0x40}, {2, 0x40}, {42, 0x01}},
         {{"Range", "Park/neutral"}, {"Engine speed (reference period)", ""}},
         "12 P0116"},
        {"a223-lt1-corvette-msg4.toml",
         49,
         ascii(1, "1G1YY22P0S5100003"),
         {{"VIN", "1G1YY22P0S5100003"}, {"Module 2 part number", "0"}},
         ""},
        {"a223-lt1-corvette-msg5.toml",
         101,
         {{33, 0x02}, {34, 0x01}, {94, 0x80}},
         {{"Trip counter 2", "258"}, {"Bank 1 adaptive sum", "32768"}},
         ""},
        {"a223-lt1-corvette-msg6.toml",
         42,
         {{17, 0x80}, {38, 7}},
         {{"2nd gear adaptive cell 13", "0.0"}, {"Adaptive cell", "7"}},
         ""},
        // Both solenoids on: 1st.
        {"a276-lt1-b-d-car-msg1.toml",
         50,
         {{38, 0x0C}, {36, 0x20}, {10, 20}},
         {{"Gear (shift solenoids)", "1st"}, {"Oil level low", "1"}, {"Vehicle speed", "10.0"}},
         ""},
        {"a276-lt1-b-d-car-msg2.toml", 57, {{29, 0x01}, {23, 0x08}}, {{"Range", "Low"}}, "91"},
        {"a276-lt1-b-d-car-msg4.toml",
         49,
         ascii(1, "1G1BL52P0SR100004"),
         {{"VIN", "1G1BL52P0SR100004"}},
         ""},
        {"a276-lt1-b-d-car-msg6.toml", 42, {{9, 200}}, {{"2nd gear adaptive cell 5", "9.0"}}, ""},
        // A published reply of a 1994 light truck with the engine off (the frame `aldlsim
        // --published` sends): cold, in park, manifold pressure at baro, the integrator at 128.
        {"a217-tbi-truck.toml",
         67,
         {{1, 0x1F},  {2, 0xC7},  {5, 0x96},  {11, 0x96}, {12, 0x04}, {13, 0x14}, {15, 0x40},
          {16, 0x73}, {17, 0x1A}, {18, 0xFC}, {19, 0x63}, {20, 0x02}, {23, 0x02}, {24, 0x81},
          {25, 0xD6}, {27, 0xFC}, {28, 0x20}, {30, 0x02}, {32, 0x54}, {41, 0x4C}, {49, 0x80},
          {50, 0xFF}, {52, 0x01}, {54, 0x12}, {55, 0x7E}, {57, 0x1A}, {58, 0xF4}},
         {{"PROM ID", "8135"},
          {"Coolant", "8.0"},
          {"Battery", "11.5"},
          {"MAP", "103.3"},
          {"Baro", "103.3"},
          {"O2", "438"},
          {"Desired idle", "950"},
          {"Integrator", "128"},
          {"BLM", "126"},
          {"Range", "Park/neutral"},
          {"Gear (shift solenoids)", "3rd"},
          {"Brake pressed", "1"},
          {"Engine running", "0"}},
         ""},
        // Running in drive 4 with both shift solenoids on (1st by the sheet's table), the spark
        // word's two bytes one value (0x1C71 x 90/65536), codes 13 and 44 set.
        {"a217-tbi-truck.toml",
         67,
         {{34, 80},
          {25, 0x04},
          {32, 0x03},
          {45, 0x1C},
          {46, 0x71},
          {35, 0x01},
          {36, 0xEA},
          {31, 40},
          {23, 0x80},
          {6, 0x80},
          {9, 0x08}},
         {{"RPM", "2000"},
          {"Range", "Drive 4"},
          {"Gear (shift solenoids)", "1st"},
          {"Spark advance", "10.0"},
          {"Reference period", "7.48"},
          {"Vehicle speed", "64"},
          {"Engine running", "1"}},
         "13 44"},
        {"a274-lt1-f-car-msg6.toml",
         42,
         {{5, 144}, {37, 100}},
         {{"2nd gear adaptive cell 1", "2.0"}, {"Adaptive pressure", "-3.5"}},
         ""},
    };
    return all;
}

std::vector<std::string> csvCells(const std::string& line) {
    std::vector<std::string> cells(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                cells.back() += '"';
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (c == ',' && !quoted) {
            cells.emplace_back();
        } else if (c != '\r') {
            cells.back() += c;
        }
    }
    return cells;
}

std::string logLine(const Case& c) {
    std::vector<int> frame(static_cast<std::size_t>(c.length), 0);
    frame[0] = 0xF4;
    frame[1] = 0x55 + c.length - 3;
    frame[2] = 1;
    for (const auto& [byte, value] : c.bytes)
        frame[static_cast<std::size_t>(byte + 2)] = value;
    int sum = 0;
    for (std::size_t i = 0; i + 1 < frame.size(); ++i)
        sum += frame[i];
    frame.back() = (256 - sum % 256) % 256;
    std::string line = "10:00:00.000";
    for (const int b : frame) {
        line += ',';
        line += std::to_string(b);
    }
    return line + "\r\n";
}

std::vector<std::string> shippedFiles() {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(DEFINITIONS_DIR))
        if (entry.path().extension() == ".toml") files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(ShippedDefinitions, EachPassesCheckAndHasADecodeCase) {
    const std::vector<std::string> files = shippedFiles();
    ASSERT_FALSE(files.empty()) << DEFINITIONS_DIR;
    for (const std::string& file : files) {
        const ProgramRun check =
            runProgram(ALDLVIEW_EXE, {"check", std::string(DEFINITIONS_DIR) + "/" + file});
        EXPECT_EQ(check.exitCode, 0) << file << ": " << check.err;
        EXPECT_EQ(check.err, "") << file; // no warnings either
        const bool decoded = std::any_of(cases().begin(), cases().end(),
                                         [&](const Case& c) { return file == c.file; });
        EXPECT_TRUE(decoded) << file << " has no decode case in this test";
    }
}

TEST(ShippedDefinitions, DecodeAHandMadeReply) {
    TempFolder dir("aldlview_shipped");
    ASSERT_FALSE(dir.path.empty());
    for (const Case& c : cases()) {
        const std::string log = dir.path + "/reply.alg";
        std::ofstream(log, std::ios::binary) << logLine(c);
        const ProgramRun csv =
            runProgram(ALDLVIEW_EXE, {"csv", std::string(DEFINITIONS_DIR) + "/" + c.file, log});
        ASSERT_EQ(csv.exitCode, 0) << c.file << ": " << csv.err;
        std::vector<std::vector<std::string>> rows;
        std::size_t at = 0;
        while (at < csv.out.size()) {
            std::size_t end = csv.out.find('\n', at);
            if (end == std::string::npos) end = csv.out.size();
            rows.push_back(csvCells(csv.out.substr(at, end - at)));
            at = end + 1;
        }
        ASSERT_EQ(rows.size(), 3u) << c.file << ":\n" << csv.out; // names, units, the reply
        std::map<std::string, std::string> cell;
        for (std::size_t i = 0; i < rows[0].size() && i < rows[2].size(); ++i)
            cell[rows[0][i]] = rows[2][i];
        for (const Cell& expected : c.cells) {
            ASSERT_EQ(cell.count(expected.column), 1u) << c.file << ": no " << expected.column;
            EXPECT_EQ(cell[expected.column], expected.text) << c.file << ": " << expected.column;
        }
        EXPECT_EQ(cell["Codes"], c.codes) << c.file;
        EXPECT_EQ(cell["Checksum"], "ok") << c.file;
    }
}

// aldlview list finds the shipped streams by the names a user knows the cars by: brands, models
// and their short forms, in any case, a name of two words given as one argument or two; a year
// or car none covers names the nearest streams instead.
TEST(ShippedDefinitions, ListFindsTheCarsByTheirNames) {
    TempFolder home("aldlview_shipped");
    const auto list = [&](std::vector<std::string> words) {
        std::vector<std::string> args{"-u", "ALDLVIEW_DEFINITIONS", "XDG_DATA_HOME=" + home.path,
                                      ALDLVIEW_EXE, "list"};
        args.insert(args.end(), words.begin(), words.end());
        return runProgram("/usr/bin/env", args);
    };
    // The streams of the lines found: each file's name up to its first '-' ("a274").
    const auto streams = [](const std::string& out) {
        std::vector<std::string> found;
        for (std::size_t at = 0; at < out.size();) {
            const std::size_t end = out.find('\n', at);
            const std::string stream = out.substr(at, out.find('-', at) - at);
            if (std::find(found.begin(), found.end(), stream) == found.end())
                found.push_back(stream);
            at = end == std::string::npos ? out.size() : end + 1;
        }
        return found;
    };
    const std::vector<std::string> all{"a217", "a223", "a274", "a275", "a276"};
    struct Query {
        std::vector<std::string> words;
        std::vector<std::string> streams;
    };
    for (const Query& q : std::vector<Query>{
             {{"camaro", "1994"}, {"a274"}},
             {{"Firebird"}, {"a274"}},
             {{"z28"}, {"a274"}},
             {{"trans am"}, {"a274"}},
             {{"trans", "am"}, {"a274"}},
             {{"pontiac"}, {"a274"}},
             {{"chevrolet"}, all},
             {{"chevy"}, all},
             {{"c4"}, {"a223", "a275"}},
             {{"corvette", "manual"}, {"a275"}},
             {{"gmc"}, {"a217"}},
             {{"sierra"}, {"a217"}},
             {{"k1500"}, {"a217"}},
             {{"suburban"}, {"a217"}},
             {{"yukon"}, {"a217"}},
             {{"s10", "1995"}, {"a217"}},
             {{"impala ss"}, {"a276"}},
             {{"buick"}, {"a276"}},
         }) {
        const ProgramRun r = list(q.words);
        EXPECT_EQ(r.exitCode, 0) << q.words[0] << ": " << r.err;
        EXPECT_EQ(streams(r.out), q.streams) << q.words[0] << ":\n" << r.out;
    }

    const ProgramRun early = list({"camaro", "1991"});
    EXPECT_EQ(early.exitCode, 1);
    EXPECT_EQ(early.out, "");
    EXPECT_EQ(early.err,
              "aldlview: no definition fits all of \"camaro 1991\"\n"
              "aldlview: nearest: a274-lt1-f-car.toml (A274 mode 1 message 0 (1994-95 F-car LT1, "
              "automatic))\n"
              "aldlview: for a car none covers, aldlview draft SHEET -o FILE drafts a definition "
              "from its data stream sheet (aldlview draft --help)\n");
    const ProgramRun unknown = list({"mustang"});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_EQ(unknown.err.find("nearest"), std::string::npos) << unknown.err;
    EXPECT_NE(unknown.err.find("aldlview draft SHEET"), std::string::npos) << unknown.err;
}

} // namespace
