// SPDX-License-Identifier: MIT
#include "encode.h"

#include "decode.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

std::size_t offsetOf(int byte) {
    return static_cast<std::size_t>(byte + kFirstDataOffset);
}

int widthOf(const ValueDef& value) {
    return value.mask != 0 ? value.maskBits : value.bits;
}

// The table read backwards: the raw number on the first stretch between two points that holds
// `v`, or the end point nearest in value when none does (a table is held at its ends).
double fromTableBack(const std::vector<std::pair<double, double>>& table, double v) {
    for (std::size_t i = 1; i < table.size(); ++i) {
        const auto& [x0, y0] = table[i - 1];
        const auto& [x1, y1] = table[i];
        if (v < std::min(y0, y1) || v > std::max(y0, y1)) continue;
        if (y1 == y0) return x0;
        return x0 + (v - y0) / (y1 - y0) * (x1 - x0);
    }
    double best = table.front().first;
    double bestOff = std::fabs(table.front().second - v);
    for (const auto& [x, y] : table)
        if (std::fabs(y - v) < bestOff) {
            best = x;
            bestOff = std::fabs(y - v);
        }
    return best;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace

double rawLow(const ValueDef& value) {
    return value.isSigned ? -std::ldexp(1.0, widthOf(value) - 1) : 0.0;
}

double rawHigh(const ValueDef& value) {
    const int width = widthOf(value);
    return value.isSigned ? std::ldexp(1.0, width - 1) - 1 : std::ldexp(1.0, width) - 1;
}

double rawFor(const ValueDef& value, double v) {
    const double low = rawLow(value);
    const double high = rawHigh(value);
    // Undo the formula as far as a real number goes.
    double x = value.table.empty() ? (value.scale != 0 ? (v - value.add) / value.scale : low)
                                   : fromTableBack(value.table, v);
    if (value.divide != 0) x = x != 0 ? value.divide / x : high;
    if (!std::isfinite(x)) x = x < 0 ? low : high;
    x = std::clamp(x, low, high);
    // The whole raw numbers either side; the one whose value is nearer wins (a divide is not
    // straight, so rounding the raw number is not rounding the value).
    double best = std::numeric_limits<double>::quiet_NaN();
    double bestOff = std::numeric_limits<double>::infinity();
    for (const double candidate :
         {std::floor(x), std::ceil(x), std::floor(x) - 1, std::ceil(x) + 1}) {
        if (candidate < low || candidate > high) continue;
        if (value.divide != 0 && candidate == 0) continue;
        const double got = valueOf(value, candidate);
        if (std::isnan(got)) continue;
        const double off = std::fabs(got - v);
        // Ties go to the raw number nearer the undone formula's.
        if (off < bestOff || (off == bestOff && std::fabs(candidate - x) < std::fabs(best - x))) {
            best = candidate;
            bestOff = off;
        }
    }
    return std::isnan(best) ? std::clamp(value.divide != 0 ? 1.0 : 0.0, low, high) : best;
}

bool stateRaw(const ValueDef& value, std::string_view name, double& raw) {
    const std::string wanted = lower(name);
    for (const auto& [number, stateName] : value.states)
        if (lower(stateName) == wanted) {
            raw = static_cast<double>(number);
            return true;
        }
    return false;
}

void writeRaw(const ValueDef& value, double raw, std::uint8_t* bytes) {
    const int count = value.bits / 8;
    const std::size_t at = offsetOf(value.byte);
    // Two's complement at the value's width: a signed raw -1 is all ones.
    const int width = widthOf(value);
    const auto whole = static_cast<long long>(std::llround(raw));
    std::uint32_t number = static_cast<std::uint32_t>(static_cast<unsigned long long>(whole) &
                                                      ((width >= 32 ? 0ULL : 1ULL << width) - 1));
    std::uint32_t word = 0;
    for (int i = 0; i < count; ++i)
        word = value.lowFirst ? word | static_cast<std::uint32_t>(bytes[at + i]) << (8 * i)
                              : word << 8 | bytes[at + i];
    if (value.mask != 0)
        word = (word & ~value.mask) | ((number << value.maskShift) & value.mask);
    else
        word = number;
    for (int i = 0; i < count; ++i) {
        const int shift = value.lowFirst ? 8 * i : 8 * (count - 1 - i);
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(word >> shift);
    }
}

void writeFlag(const FlagDef& flag, bool on, std::uint8_t* bytes) {
    const bool set = flag.invert ? !on : on;
    std::uint8_t& byte = bytes[offsetOf(flag.byte)];
    byte = static_cast<std::uint8_t>(set ? byte | 1u << flag.bit : byte & ~(1u << flag.bit));
}

void writeCode(const CodeDef& code, bool on, std::uint8_t* bytes) {
    std::uint8_t& byte = bytes[offsetOf(code.byte)];
    byte = static_cast<std::uint8_t>(on ? byte | 1u << code.bit : byte & ~(1u << code.bit));
}

void writeText(const TextDef& text, std::string_view content, std::uint8_t* bytes) {
    const std::size_t at = offsetOf(text.byte);
    for (int i = 0; i < text.length; ++i) {
        const auto n = static_cast<std::size_t>(i);
        bytes[at + n] = n < content.size() ? static_cast<std::uint8_t>(content[n]) : ' ';
    }
}
