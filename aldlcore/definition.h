// SPDX-License-Identifier: MIT
// A data stream definition: what each byte of one kind of reply means, read from a TOML file.
#pragma once

#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Byte numbers are the data stream sheets' own: 1 is the byte after the mode byte, so data byte
// N sits at frame offset N + 2.
constexpr int kFirstDataOffset = 2;

// The ranges a gauge marks and the dashboard raises an alarm in: a warning beyond warnAbove or
// below warnBelow, a critical one beyond criticalAbove or below criticalBelow. NaN where the
// definition gives none. An alarm clears only once the value is back by `margin` (NaN: 2 % of
// the value's range), so a value on the edge does not flicker.
struct Bands {
    double warnAbove = std::numeric_limits<double>::quiet_NaN();
    double criticalAbove = std::numeric_limits<double>::quiet_NaN();
    double warnBelow = std::numeric_limits<double>::quiet_NaN();
    double criticalBelow = std::numeric_limits<double>::quiet_NaN();
    double margin = std::numeric_limits<double>::quiet_NaN();
};

struct ValueDef {
    std::string name;      // unique within the definition; the CSV column's name
    std::string units;     // may be empty
    int byte = 0;          // sheet numbering (1 = first byte after the mode byte)
    int bits = 8;          // 8, 16, 24 or 32: bits / 8 bytes from `byte` on
    bool lowFirst = false; // the low byte comes first (the sheets' MSB, LSB is high first)
    bool isSigned = false;
    unsigned mask = 0;  // 0, or the bits of the bytes' number that are the raw number
    int maskShift = 0;  // the mask's lowest set bit: the raw number is (bytes & mask) >> it
    int maskBits = 0;   // with a mask, the raw number's width (for `signed`): the mask's span
    double divide = 0;  // not 0: value = divide / raw first (a raw 0 gives no value)
    double scale = 1.0; // value = raw * scale + add, unless table is given
    double add = 0.0;
    std::vector<std::pair<double, double>> table; // raw -> value points in raw order; clamped
    std::vector<std::pair<long long, std::string>> states; // names of raw numbers, rising
    int decimals = 2;
    Bands bands; // in the value's units
    // Set by the loader when the value wants more than a byte or two high first, scaled (wider,
    // low first, a mask or divide), and by convertUnits: the decoder reads the others the short
    // way, which has no guard against a value beyond any number.
    bool longWay = false;
    // Its number comes from beside the log, not from the reply's bytes (the wideband's AFR,
    // wideband_merge.h): decodeFrame leaves it without one for the reader that has it to fill.
    bool external = false;
};

// Text in ASCII bytes (a VIN, a calibration id), shown with what is not printable escaped.
struct TextDef {
    std::string name; // unique among the values, flags and texts
    int byte = 0;
    int length = 0; // bytes from `byte` on
};

struct FlagDef {
    std::string name;
    int byte = 0;
    int bit = 0; // 0 is the least significant
    bool invert = false;
};

struct CodeDef {
    std::string number; // as the sheet numbers it: "13", or "P0155"; one may have many places
    std::string text;
    int byte = 0;
    int bit = 0;
};

// Cars a definition's stream serves, as its sheet names them; any may be empty.
struct Cover {
    std::string years, cars, engine, transmission, ecu, prom;
    // The other names the cars go by, brands and short forms ("Chevrolet", "Chevy", "Z28",
    // "Trans Am"), for aldlview list to find them by.
    std::vector<std::string> names;
};

struct CombinedMessages;

struct Definition {
    std::string path; // the file it was read from, for messages
    std::string name;
    std::string source;
    std::string request; // the kurto -r text that brings this frame
    int id = 0;          // the reply's first byte
    int mode = 0;        // the reply's third byte
    int length = 0;      // the whole reply in bytes, header and checksum included
    std::vector<ValueDef> values;
    std::vector<FlagDef> flags;
    std::vector<CodeDef> codes;
    std::vector<TextDef> texts;
    std::vector<Cover> covers;
    // What the file holds that works but is likely a slip (two flags on one bit), one line each
    // with its place; loadDefinitionOrSay says them.
    std::vector<std::string> warnings;
    // [plot] panels and [watch] values: the names plot draws and watch shows first when the
    // command line names none; empty for the verbs' own choice. Checked to name values (and, for
    // plot, flags) of this definition.
    std::vector<std::string> plotPanels;
    std::vector<std::string> watchValues;
    // Set when this definition combines several messages' into one row (combine.h): their own
    // definitions and where each one's bytes sit. Null for one message's.
    std::shared_ptr<const CombinedMessages> messages;
};

// Reads and checks the definition at `path`. On failure returns false and sets `error` to one
// line that starts with "FILE:LINE:COLUMN: " where the fault has a place in the file.
bool loadDefinition(const std::string& path, Definition& out, std::string& error);

// The same for a definition's text; `path` names it in messages.
bool parseDefinition(std::string_view text, const std::string& path, Definition& out,
                     std::string& error);

// Whether `name` is one of the columns every CSV has (Time, Clock, Run, Codes, Checksum), which no
// value, flag or text may take.
bool isCsvOwnColumn(const std::string& name);

// Index of the value or flag named `name` (values first, then flags, as the CSV columns run), or
// -1. Flags are numbered after the values: values.size() + flag index.
int columnIndex(const Definition& def, const std::string& name);

// The columnIndex of the value or flag `name` names: as written, or without blanks around it
// ("RPM, MAP" names "MAP"). -1 with `error` set when there is none, naming one that differs only
// in case ("did you mean 'RPM'?").
int findColumn(const Definition& def, const std::string& name, std::string& error);
