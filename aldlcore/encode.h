// SPDX-License-Identifier: MIT
// The other way round from decode.h: the raw number a value's formula turns into a given value,
// and the bytes of a reply that hold it. The simulator builds the reply of any definition so;
// a definition drafted from a sheet has its replies at once.
#pragma once

#include "definition.h"

#include <cstdint>
#include <string_view>

// The smallest and largest raw number the value's bytes hold: by its bits, or its mask's width,
// signed or not.
double rawLow(const ValueDef& value);
double rawHigh(const ValueDef& value);

// The raw number whose value (valueOf) lies nearest `v`: the formula undone (add and scale taken
// off or the table read backwards, then the divide's quotient turned over), rounded to the whole
// raw number nearer in value, and held inside the raw range. A value beyond the formula's reach
// gives the raw number at that end. A divide's raw 0 (no value) is never chosen. For a value
// with states that names a state, stateRaw is the way.
double rawFor(const ValueDef& value, double v);

// The raw number of the state named `name` (case aside); false when the value has none so named.
bool stateRaw(const ValueDef& value, std::string_view name, double& raw);

// Writes the raw number into the frame at the value's bytes, in its byte order; with a mask only
// the mask's bits change. `bytes` is the whole frame (the sheet's byte 1 at offset 3).
void writeRaw(const ValueDef& value, double raw, std::uint8_t* bytes);

// Sets or clears a flag's bit so that the flag reads `on` (an inverted flag's bit the other way).
void writeFlag(const FlagDef& flag, bool on, std::uint8_t* bytes);

// Sets or clears a code's bit.
void writeCode(const CodeDef& code, bool on, std::uint8_t* bytes);

// Writes `content` into the text's bytes: cut to its length, or filled up with blanks.
void writeText(const TextDef& text, std::string_view content, std::uint8_t* bytes);
