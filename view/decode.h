// SPDX-License-Identifier: MIT
// Turns one reply into the named values, flags and codes of its definition.
#pragma once

#include "definition.h"

#include <cstdint>
#include <vector>

enum class FrameMatch {
    Ours,    // this definition's reply: id, mode and at least `length` bytes
    NotOurs, // another id or mode, or shorter than the definition's length
};

FrameMatch matchFrame(const Definition& def, const std::uint8_t* bytes, int count);

struct Decoded {
    std::vector<double> values;   // one per ValueDef, in definition order
    std::vector<int> flags;       // 0 or 1, one per FlagDef
    std::vector<int> activeCodes; // the numbers of the codes whose bit is set, definition order
    bool checksumOk = false;      // the 8-bit sum of the whole reply is 0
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
