// SPDX-License-Identifier: MIT
#include "terminal_qr.h"

bool printQrCode(std::FILE*, const std::string&) {
    return false;
}
