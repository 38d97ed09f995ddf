// SPDX-License-Identifier: MIT
#include "decode.h"

#include "log_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

std::size_t offsetOf(int byte) {
    return static_cast<std::size_t>(byte + kFirstDataOffset);
}

// Straight lines between the points, held at the end points outside them.
double fromTable(const std::vector<std::pair<double, double>>& table, double raw) {
    if (raw <= table.front().first) return table.front().second;
    if (raw >= table.back().first) return table.back().second;
    std::size_t i = 1;
    while (table[i].first < raw)
        ++i;
    const auto& [x0, y0] = table[i - 1];
    const auto& [x1, y1] = table[i];
    const double rise = y1 - y0;
    const double along = (raw - x0) / (x1 - x0);
    // Points a whole double's range apart: their difference is beyond any number, their weighted
    // sum is not. Should the value overflow all the same, no value rather than inf, here where
    // the short way of decodeFrame meets it too.
    const double v = std::isfinite(rise) ? y0 + rise * along : y0 * (1 - along) + y1 * along;
    return std::isfinite(v) ? v : std::numeric_limits<double>::quiet_NaN();
}

// The digits of v rounded to `decimals` places, as "%.*f" writes them, the quick way: v scaled to
// a whole number and rounded. Only where that rounding cannot differ from the exact one, so not
// near a tie nor for numbers beyond what a double holds whole; -1 there, for the slow way.
int fixedDigits(double v, int decimals, char* out, int size) {
    static constexpr double kPowers[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    const double scaled = v * kPowers[decimals];
    if (!(std::fabs(scaled) < 0x1p50)) return -1;
    const double whole = std::nearbyint(scaled);
    // The exact product lies within half a unit in the last place of `scaled`; a margin of a
    // few units keeps clear of any tie the exact value might be on the other side of.
    const double fromTie = 0.5 - std::fabs(scaled - whole);
    if (fromTie <= 4 * std::numeric_limits<double>::epsilon() * std::fabs(scaled)) return -1;
    unsigned long long n = static_cast<unsigned long long>(std::fabs(whole));
    // Written in place from the right, with no buffer to copy from: a CSV writes some thirty
    // numbers a row, and a copy of a few bytes each (which a loop over a buffer becomes) costs
    // more than the digits. At least one digit more than the decimals: "0.05", not ".05".
    int count = 1;
    for (unsigned long long m = n; m >= 10; m /= 10)
        ++count;
    if (count <= decimals) count = decimals + 1;
    const int length = (whole < 0 ? 1 : 0) + count + (decimals > 0 ? 1 : 0);
    if (length > size) return -1;
    char* p = out + length;
    for (int i = 0; i < decimals; ++i) {
        *--p = static_cast<char>('0' + n % 10);
        n /= 10;
    }
    if (decimals > 0) *--p = '.';
    do {
        *--p = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    if (whole < 0) *--p = '-';
    return length;
}

} // namespace

FrameMatch matchFrame(const Definition& def, const std::uint8_t* bytes, int count) {
    const int announced = announcedLength(bytes, count);
    if (announced < 0 || count < 3 || bytes[0] != def.id || bytes[2] != def.mode)
        return FrameMatch::NotOurs;
    if (announced != def.length) return FrameMatch::OtherLength;
    return count < announced ? FrameMatch::Cut : FrameMatch::Ours;
}

namespace {

// The raw number and the value of it, here for decodeFrame to take them in line: a log of
// hundreds of thousands of replies calls them for every value of every reply.
inline double readRaw(const ValueDef& value, const std::uint8_t* bytes) {
    const std::size_t at = offsetOf(value.byte);
    if (value.bits == 8 && value.mask == 0)
        return value.isSigned ? static_cast<double>(static_cast<std::int8_t>(bytes[at]))
                              : bytes[at];
    const int count = value.bits / 8;
    std::uint32_t word = 0;
    for (int i = 0; i < count; ++i)
        word = value.lowFirst ? word | static_cast<std::uint32_t>(bytes[at + i]) << (8 * i)
                              : word << 8 | bytes[at + i];
    if (value.mask != 0) word = (word & value.mask) >> value.maskShift;
    const int width = value.mask != 0 ? value.maskBits : value.bits;
    if (value.isSigned && width > 0 && (word >> (width - 1) & 1) != 0)
        return static_cast<double>(word) - std::ldexp(1.0, width);
    return word;
}

inline double valueOfRaw(const ValueDef& value, double raw) {
    double v = raw;
    if (value.divide != 0) {
        if (raw == 0) return std::numeric_limits<double>::quiet_NaN();
        v = value.divide / raw;
    }
    const double result =
        value.table.empty() ? v * value.scale + value.add : fromTable(value.table, v);
    // Beyond what a double holds (a scale the definition's check could not rule out) is no
    // value either: an empty cell, not "inf". Stored first, so that an x87 unit (the 32-bit
    // Windows build) rounds its wider register to a double before it is looked at.
    const volatile double stored = result;
    return std::isfinite(stored) ? stored : std::numeric_limits<double>::quiet_NaN();
}

} // namespace

double rawValue(const ValueDef& value, const std::uint8_t* bytes) {
    return readRaw(value, bytes);
}

double valueOf(const ValueDef& value, double raw) {
    return valueOfRaw(value, raw);
}

bool valueRange(const ValueDef& value, double& low, double& high) {
    // A value from beside the log has no raw numbers: its table, where it has one, is the
    // range its source gives (the wideband's sensor).
    if (value.external) {
        if (value.table.empty()) return false;
        low = value.table.front().second;
        high = value.table.back().second;
        return true;
    }
    const int width = value.mask != 0 ? value.maskBits : value.bits;
    const double rawLow = value.isSigned ? -std::ldexp(1.0, width - 1) : 0.0;
    const double rawHigh =
        value.isSigned ? std::ldexp(1.0, width - 1) - 1 : std::ldexp(1.0, width) - 1;
    bool any = false;
    // A formula is monotonic between its raw extremes, and a quotient's extremes lie next to 0;
    // a table's are among its points, where it is clamped.
    const auto take = [&](double v) {
        if (!std::isfinite(v)) return;
        low = any ? std::min(low, v) : v;
        high = any ? std::max(high, v) : v;
        any = true;
    };
    for (const double raw : {rawLow, rawHigh, -1.0, 1.0})
        if (raw >= rawLow && raw <= rawHigh) take(valueOf(value, raw));
    for (const auto& point : value.table)
        take(point.second);
    return any;
}

const std::string* stateName(const ValueDef& value, double raw) {
    for (const auto& [number, name] : value.states)
        if (static_cast<double>(number) == raw) return &name;
    return nullptr;
}

std::string shownValue(const ValueDef& value, double v, double raw, const char* none) {
    if (const std::string* name = stateName(value, raw)) return *name;
    if (std::isnan(v)) return none;
    char text[64];
    formatValue(value, v, text, sizeof text);
    return text;
}

void appendTextBytes(const TextDef& text, const std::uint8_t* bytes, std::string& out) {
    static constexpr char kHex[] = "0123456789abcdef";
    const std::size_t at = offsetOf(text.byte);
    for (int i = 0; i < text.length; ++i) {
        const std::uint8_t c = bytes[at + static_cast<std::size_t>(i)];
        if (c == '\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
}

bool firstOfItsNumber(const Definition& def, const Decoded& decoded, std::size_t i) {
    const std::string& number = def.codes[static_cast<std::size_t>(decoded.activePlaces[i])].number;
    for (std::size_t k = 0; k < i; ++k)
        if (def.codes[static_cast<std::size_t>(decoded.activePlaces[k])].number == number)
            return false;
    return true;
}

void decodeFrame(const Definition& def, const std::uint8_t* bytes, int count, Decoded& out) {
    // Sizes and places held in locals: the stores below could alias the vectors' own members for
    // all the compiler knows, which would have it read each again for every value of every reply.
    const std::size_t valueCount = def.values.size();
    const std::size_t flagCount = def.flags.size();
    const std::size_t codeCount = def.codes.size();
    out.values.resize(valueCount);
    out.raws.resize(valueCount);
    out.flags.resize(flagCount);
    out.activePlaces.reserve(codeCount);
    out.activePlaces.clear();
    const ValueDef* values = def.values.data();
    double* shown = out.values.data();
    double* raws = out.raws.data();
    int* flags = out.flags.data();

    for (std::size_t i = 0; i < valueCount; ++i) {
        const ValueDef& value = values[i];
        // Most values are a byte or two, high first, scaled: the short way, for the speed of a
        // long log's CSV.
        if (!value.longWay) {
            const std::size_t at = offsetOf(value.byte);
            double raw = 0;
            if (value.bits == 16) {
                const unsigned word = static_cast<unsigned>(bytes[at]) << 8 | bytes[at + 1];
                raw = value.isSigned ? static_cast<double>(static_cast<std::int16_t>(word)) : word;
            } else {
                raw = value.isSigned ? static_cast<double>(static_cast<std::int8_t>(bytes[at]))
                                     : bytes[at];
            }
            raws[i] = raw;
            shown[i] =
                value.table.empty() ? raw * value.scale + value.add : fromTable(value.table, raw);
            continue;
        }
        if (value.external) {
            raws[i] = shown[i] = std::numeric_limits<double>::quiet_NaN();
            continue;
        }
        const double raw = readRaw(value, bytes);
        raws[i] = raw;
        shown[i] = valueOfRaw(value, raw);
    }
    const FlagDef* flagDefs = def.flags.data();
    for (std::size_t i = 0; i < flagCount; ++i) {
        const FlagDef& flag = flagDefs[i];
        const int set = bytes[offsetOf(flag.byte)] >> flag.bit & 1;
        flags[i] = flag.invert ? 1 - set : set;
    }
    const CodeDef* codes = def.codes.data();
    for (std::size_t i = 0; i < codeCount; ++i)
        if (bytes[offsetOf(codes[i].byte)] >> codes[i].bit & 1)
            out.activePlaces.push_back(static_cast<int>(i));

    // The ALDL checksum: the frame's bytes, its checksum byte included, sum to 0 in 8 bits; over
    // the length its own length byte gives (bytes after that on the line are no part of it).
    const int length = std::min(announcedLength(bytes, count), count);
    out.checksumOk = frameSum(bytes, std::max(length, 0)) == 0;
}

int formatValue(const ValueDef& value, double v, char* out, int size) {
    if (std::isnan(v)) {
        if (size > 0) out[0] = '\0';
        return 0;
    }
    int length = fixedDigits(v, value.decimals, out, size);
    if (length < 0) {
        std::to_chars_result written =
            std::to_chars(out, out + size, v, std::chars_format::fixed, value.decimals);
        // A number too long to write with all its digits (a scale of 1e300) is written in its
        // shortest form, "1e+300", rather than not at all.
        if (written.ec != std::errc{}) written = std::to_chars(out, out + size, v);
        if (written.ec != std::errc{}) {
            if (size > 0) out[0] = '\0';
            return -1;
        }
        length = static_cast<int>(written.ptr - out);
    }
    // A value that rounds to zero from below reads as 0, not -0.
    bool zero = out[0] == '-';
    for (int i = 1; zero && i < length; ++i)
        zero = out[i] == '0' || out[i] == '.';
    if (zero) {
        std::memmove(out, out + 1, static_cast<std::size_t>(length - 1));
        --length;
    }
    if (length < size) out[length] = '\0';
    return length;
}
