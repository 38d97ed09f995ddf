// SPDX-License-Identifier: MIT
// Turns one reply into the named values, flags and codes of its definition.
#pragma once

#include "definition.h"

#include <cstdint>
#include <string>
#include <vector>

// What a log line is to a definition. The reply's own length byte says how long it is: a frame of
// the definition's id and mode that announces another length is another stream's, whatever the
// bytes after it, and one with fewer bytes than it announces was cut short on the line.
enum class FrameMatch {
    Ours,        // this definition's reply, whole: id, mode, `length` announced and there
    Cut,         // id, mode and `length` announced, fewer bytes came
    OtherLength, // id and mode, but the length byte announces another length
    NotOurs,     // another id or mode, or no frame (no mode byte, a length byte below 0x55)
};

FrameMatch matchFrame(const Definition& def, const std::uint8_t* bytes, int count);

struct Decoded {
    std::vector<double> values;    // one per ValueDef, in definition order; NaN: no value
    std::vector<double> raws;      // the raw number of each, for its states
    std::vector<int> flags;        // 0 or 1, one per FlagDef
    std::vector<int> activePlaces; // indexes into the codes of those whose bit is set, in order
    bool checksumOk = false;       // the 8-bit sum of the frame as it announces itself is 0
};

// What show and watch print where a value has none (a quotient of a raw 0).
constexpr const char* kNoValue = "\u2013";

// Decodes a reply that matchFrame called Ours. The vectors are resized on the first call and
// reused after, so a loop over a log allocates nothing per reply.
void decodeFrame(const Definition& def, const std::uint8_t* bytes, int count, Decoded& out);

// The raw number a value reads from the frame (before divide, scale/add or the table).
double rawValue(const ValueDef& value, const std::uint8_t* bytes);

// The value of a raw number: divide, then scale and add or the table. NaN (no value) for a
// quotient of 0 and for a result that is not finite.
double valueOf(const ValueDef& value, double raw);

// The lowest and highest value the raw numbers of `value` can give, for a gauge's scale; false
// when none is a number.
bool valueRange(const ValueDef& value, double& low, double& high);

// The name `states` gives the raw number, or null.
const std::string* stateName(const ValueDef& value, double raw);

// The value as shown: its state's name, or formatValue's digits; kNoValue or `none` without one.
std::string shownValue(const ValueDef& value, double v, double raw, const char* none = kNoValue);

// Appends a text's bytes: printable ASCII as it is, a backslash doubled, any other byte \xNN.
void appendTextBytes(const TextDef& text, const std::uint8_t* bytes, std::string& out);

// Whether active place `i` of `decoded` is the first active place of its code number, so that a
// number in two places (current and history) is named once.
bool firstOfItsNumber(const Definition& def, const Decoded& decoded, std::size_t i);

// Formats a value with its definition's decimals ("%.*f"), as shown and written; one too long
// for `size` that way in its shortest form ("1e+300"). Returns the length, or -1 with `out`
// empty when not even that fits; 0 with `out` empty for NaN (no value).
int formatValue(const ValueDef& value, double v, char* out, int size);
