// SPDX-License-Identifier: MIT
// A data stream definition: what each byte of one kind of reply means, read from a TOML file.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Byte numbers are the data stream sheets' own: 1 is the byte after the mode byte, so data byte
// N sits at frame offset N + 2.
constexpr int kFirstDataOffset = 2;

struct ValueDef {
    std::string name;  // unique within the definition; the CSV column's name
    std::string units; // may be empty
    int byte = 0;      // sheet numbering (1 = first byte after the mode byte)
    int bits = 8;      // 8, or 16 for byte and byte+1, high byte first
    bool isSigned = false;
    double scale = 1.0; // value = raw * scale + add, unless table is given
    double add = 0.0;
    std::vector<std::pair<double, double>> table; // raw -> value points in raw order; clamped
    int decimals = 2;
};

struct FlagDef {
    std::string name;
    int byte = 0;
    int bit = 0; // 0 is the least significant
    bool invert = false;
};

struct CodeDef {
    int number = 0;
    std::string text;
    int byte = 0;
    int bit = 0;
};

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
};

// Reads and checks the definition at `path`. On failure returns false and sets `error` to one
// line that starts with "FILE:LINE:COLUMN: " where the fault has a place in the file.
bool loadDefinition(const std::string& path, Definition& out, std::string& error);

// The same for a definition's text; `path` names it in messages.
bool parseDefinition(std::string_view text, const std::string& path, Definition& out,
                     std::string& error);

// Index of the value or flag named `name` (values first, then flags, as the CSV columns run), or
// -1. Flags are numbered after the values: values.size() + flag index.
int columnIndex(const Definition& def, const std::string& name);
