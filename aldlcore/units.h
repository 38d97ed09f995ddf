// SPDX-License-Identifier: MIT
// The units a user chooses (--units metric|us): a definition's values rewritten into them, so
// that every verb decodes, shows and writes the chosen units without a step of its own.
#pragma once

#include "definition.h"

#include <string>

enum class UnitSystem {
    Own,    // the definition's units, as its sheet gives them
    Metric, // °C, kPa, km/h, g/s
    Us,     // °F, psi (inHg for manifold pressure and baro), mph, lb/min
};

// "metric" or "us"; false for anything else.
bool readUnitSystem(const std::string& text, UnitSystem& out);

// Rewrites each value whose units are another system's (by its `units` text) into `system`:
// scale, add and a table's points take the conversion, `units` its new name, and `decimals` a
// digit more where the new unit is much larger (kPa to psi). A value with states keeps its
// numbers, which the states name.
void convertUnits(Definition& def, UnitSystem system);
