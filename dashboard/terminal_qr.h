// SPDX-License-Identifier: MIT
// A QR code of a URL drawn on the terminal, so a phone opens the dashboard with its camera.
// Drawn with libqrencode (terminal_qr.cpp) where the build has it; terminal_qr_none.cpp says
// nothing where it has not.
#pragma once

#include <cstdio>
#include <string>

// Writes the code of `text` to `out` in block characters, two rows of modules a line, dark on
// the terminal's light; false when it cannot be drawn (no library, or the text too long).
bool printQrCode(std::FILE* out, const std::string& text);
