// SPDX-License-Identifier: MIT
// Turns one reply into the named values, flags and codes of its definition.
#pragma once

#include "definition.h"

#include <cstdint>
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
    std::vector<double> values;   // one per ValueDef, in definition order
    std::vector<int> flags;       // 0 or 1, one per FlagDef
    std::vector<int> activeCodes; // the numbers of the codes whose bit is set, definition order
    bool checksumOk = false;      // the 8-bit sum of the frame's bytes, as it announces them, is 0
};

// Decodes a reply that matchFrame called Ours. The vectors are resized on the first call and
// reused after, so a loop over a log allocates nothing per reply.
void decodeFrame(const Definition& def, const std::uint8_t* bytes, int count, Decoded& out);

// The raw number a value reads from the frame (before scale/add or the table).
double rawValue(const ValueDef& value, const std::uint8_t* bytes);

// Formats a value with its definition's decimals ("%.*f"), as shown and written; one too long
// for `size` that way in its shortest form ("1e+300"). Returns the length, or -1 with `out`
// empty when not even that fits.
int formatValue(const ValueDef& value, double v, char* out, int size);
