// SPDX-License-Identifier: MIT
// Several messages as one row: the definitions of the messages a log's cycle holds (kurto -r
// "f4 57 01 00; f4 57 01 02"), combined into one definition whose replies are the cycles. Its
// "frame" is every message's bytes after the header one behind the other, each entry's byte
// moved to its message's place, so that decoding, conditions and every verb read a cycle as they
// read one reply. ReplyScan gathers the cycles.
#pragma once

#include "decode.h"
#include "definition.h"
#include "log_reader.h"

#include <string>
#include <vector>

struct CombinedMessages {
    struct Part {
        Definition def; // the message's own definition: its id, mode and length match its lines
        int dataAt = 0; // where its bytes after the header begin, counted from the first's
    };
    std::vector<Part> parts; // in the order given: the order of the log's cycle
    // Each entry of the combined definition: the part it comes from.
    std::vector<int> valuePart, flagPart, codePart, textPart;
    int length = 0; // the combined frame's length: a header, every part's bytes, a checksum
};

// The most bytes a combined frame may hold: LogLine's room.
inline constexpr int kCombinedBytesMax = kLineBytesRoom;

// Combines `parts` (two or more) into `out`: the values, flags, texts and codes of each in turn,
// a name that two definitions share taken from the first and said once (its later namesakes are
// left out); the name and file of each joined with " + " and ","; the requests joined with "; "
// as kurto -r takes them; the first definition's [plot] and [watch] choices. False with `error`
// when they do not fit in kCombinedBytesMax bytes, or two are of the same id, mode and length
// and message (the same definition twice).
bool combineDefinitions(const std::vector<Definition>& parts, Definition& out, std::string& error);

// Which message a log line is: the index of the part whose id, mode and length it has, -1 for
// none (`nearest` then says what it nearly is: Cut before OtherLength before NotOurs). Of two
// parts of one id, mode and length, the one that follows `lastPart` in the cycle's order.
int messageOf(const CombinedMessages& combined, const std::uint8_t* bytes, int count, int lastPart,
              FrameMatch& nearest);

// A message not heard yet has no values: its values are made NaN and its codes dropped from a
// row decoded from the combined frame (`heard` holds one flag per part).
void forgetUnheard(const CombinedMessages& combined, const std::vector<char>& heard,
                   Decoded& decoded);
