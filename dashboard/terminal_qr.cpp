// SPDX-License-Identifier: MIT
#include "terminal_qr.h"

#include <qrencode.h>

bool printQrCode(std::FILE* out, const std::string& text) {
    QRcode* code = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_L, QR_MODE_8, 1);
    if (code == nullptr) return false;
    // The light modules are drawn (full blocks), the dark ones left as the terminal's dark
    // background: on a dark terminal that reads as dark on light, which every camera reads; a
    // quiet zone of two modules around it.
    const int quiet = 2;
    const int size = code->width + 2 * quiet;
    const auto dark = [&](int x, int y) {
        x -= quiet;
        y -= quiet;
        if (x < 0 || y < 0 || x >= code->width || y >= code->width) return false;
        return (code->data[y * code->width + x] & 1) != 0;
    };
    for (int y = 0; y < size; y += 2) {
        std::string line;
        for (int x = 0; x < size; ++x) {
            const bool top = !dark(x, y);
            const bool bottom = y + 1 >= size || !dark(x, y + 1);
            line += top && bottom ? "\u2588" : top ? "\u2580" : bottom ? "\u2584" : " ";
        }
        std::fprintf(out, "%s\n", line.c_str());
    }
    QRcode_free(code);
    return true;
}
