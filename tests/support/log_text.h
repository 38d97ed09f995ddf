// SPDX-License-Identifier: MIT
// The bytes of a Reply line as a log line holds them, for tests that compare the two.
#pragma once

#include <string>

// The hex pairs of a Reply line ("f4,95,01") in the decimal of a log line ("244,149,1").
inline std::string decimalOf(const std::string& hex) {
    std::string dec;
    for (std::size_t at = 0; at < hex.size(); at += 3) {
        if (at != 0) dec += ',';
        dec += std::to_string(std::stoi(hex.substr(at, 2), nullptr, 16));
    }
    return dec;
}

// How a log line with those bytes ends: a comma, then the decimal. Built by appending, since
// GCC 12 at -O3 warns (-Wrestrict, a false positive) about "," + a temporary string.
inline std::string loggedTail(const std::string& hex) {
    std::string tail = ",";
    tail += decimalOf(hex);
    return tail;
}
