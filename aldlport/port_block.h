// SPDX-License-Identifier: MIT
// One port as `aldlport list` shows it: its names, its chip and that chip's verdict for the
// rate, its latency timer, who may open it and who holds it, known faults of the part.
#pragma once

#include "port_info.h"

#include <cstdio>

inline constexpr double kAldlBaud = 8192;

void printPortBlock(std::FILE* out, const PortInfo& port);

// The chip and the rate verdict, two lines beginning "  chip:" and "  8192 baud:".
void printChipLines(std::FILE* out, const PortInfo& port);
