// SPDX-License-Identifier: MIT
// What the fuzz targets share: a failed property aborts with its description, so libFuzzer
// keeps the input as a crash; and the input split into C texts, as a command line or a field
// would hold them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Written to the descriptor, not through stderr, which a target may have pointed elsewhere.
inline void require(bool holds, const char* property) {
    if (holds) return;
    dprintf(2, "property failed: %s\n", property);
    std::abort();
}

// The input cut at its zero bytes: each piece one text.
inline std::vector<std::string> piecesOf(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> pieces(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            pieces.emplace_back();
        else
            pieces.back() += static_cast<char>(data[i]);
    }
    return pieces;
}

// The input as one text, up to its first zero byte.
inline std::string textOf(const std::uint8_t* data, std::size_t size) {
    std::string text;
    for (std::size_t i = 0; i < size && data[i] != 0; ++i)
        text += static_cast<char>(data[i]);
    return text;
}
