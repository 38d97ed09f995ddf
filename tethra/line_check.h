// SPDX-License-Identifier: MIT
#pragma once

// Whether a driver took the line settings it was given. Several drivers report success for
// settings they cannot make and quietly keep or pick others (a pseudo-terminal keeps 8 data bits
// and no parity, a USB bridge with a fixed table of rates takes its nearest one), so a backend
// reads the settings back after writing them and compares.

#include "settings_text.h"

#include <cstddef>

// Compares the settings read back (`got`) with those asked for, as far as a line has them:
// speed (within 1 %), data bits, parity, stop bits and the XON/XOFF and CTS flow control.
// `before` is what the port had before the write, to tell what the driver kept from what it set.
// Returns true when they agree; otherwise false, with `text` saying what the driver did instead,
// for example "The driver set 9600 baud where 8192 was asked." (cut to fit `size`).
bool lineAsAsked(const LineSettings& asked, const LineSettings& before, const LineSettings& got,
                 char* text, std::size_t size);
