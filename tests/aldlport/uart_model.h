// SPDX-License-Identifier: MIT
// What a UART receiving at one rate reads of bytes sent back to back at another: it waits for
// a start bit's falling edge, then samples the line in the middle of each of its own bit times.
// A receiver a few per cent off reads every byte right; further off, the last bits of a byte are
// sampled in the neighbouring bit and whole bytes run into each other.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

inline std::vector<std::uint8_t> receivedAtOtherRate(const std::vector<std::uint8_t>& sent,
                                                     double sendBaud, double receiveBaud) {
    // The line, one value per sending bit time: start bit, eight data bits (LSB first), stop.
    std::vector<int> line;
    for (std::uint8_t byte : sent) {
        line.push_back(0);
        for (int bit = 0; bit < 8; ++bit)
            line.push_back((byte >> bit) & 1);
        line.push_back(1);
    }
    const auto level = [&](double at) {
        const long bit = static_cast<long>(std::floor(at));
        return bit < 0 || bit >= static_cast<long>(line.size())
                   ? 1
                   : line[static_cast<std::size_t>(bit)];
    };
    // One receiving bit time in sending bit times.
    const double ratio = sendBaud / receiveBaud;
    std::vector<std::uint8_t> got;
    double from = 0;
    while (true) {
        auto edge = static_cast<std::size_t>(std::ceil(from));
        while (edge < line.size() && line[edge] == 1)
            ++edge;
        if (edge >= line.size()) break;
        const double start = static_cast<double>(edge);
        if (level(start + 0.5 * ratio) != 0) { // a glitch, not a start bit
            from = start + 1;
            continue;
        }
        std::uint8_t byte = 0;
        for (int bit = 0; bit < 8; ++bit)
            byte = static_cast<std::uint8_t>(byte | level(start + (bit + 1.5) * ratio) << bit);
        got.push_back(byte);
        from = start + 9.5 * ratio; // the middle of its stop bit: the next edge comes after
    }
    return got;
}
