// SPDX-License-Identifier: MIT
#include "decode.h"

#include <charconv>
#include <cstring>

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
    return y0 + (y1 - y0) * (raw - x0) / (x1 - x0);
}

} // namespace

FrameMatch matchFrame(const Definition& def, const std::uint8_t* bytes, int count) {
    if (count < def.length || bytes[0] != def.id || bytes[2] != def.mode)
        return FrameMatch::NotOurs;
    return FrameMatch::Ours;
}

double rawValue(const ValueDef& value, const std::uint8_t* bytes) {
    const std::size_t at = offsetOf(value.byte);
    if (value.bits == 16) {
        const unsigned word = static_cast<unsigned>(bytes[at]) << 8 | bytes[at + 1];
        return value.isSigned ? static_cast<double>(static_cast<std::int16_t>(word)) : word;
    }
    return value.isSigned ? static_cast<double>(static_cast<std::int8_t>(bytes[at])) : bytes[at];
}

void decodeFrame(const Definition& def, const std::uint8_t* bytes, int count, Decoded& out) {
    (void)count; // matchFrame saw to it that the definition's length is there
    out.values.resize(def.values.size());
    out.flags.resize(def.flags.size());
    out.activeCodes.reserve(def.codes.size());
    out.activeCodes.clear();

    for (std::size_t i = 0; i < def.values.size(); ++i) {
        const ValueDef& value = def.values[i];
        const double raw = rawValue(value, bytes);
        out.values[i] =
            value.table.empty() ? raw * value.scale + value.add : fromTable(value.table, raw);
    }
    for (std::size_t i = 0; i < def.flags.size(); ++i) {
        const FlagDef& flag = def.flags[i];
        const int set = bytes[offsetOf(flag.byte)] >> flag.bit & 1;
        out.flags[i] = flag.invert ? 1 - set : set;
    }
    for (const CodeDef& code : def.codes)
        if (bytes[offsetOf(code.byte)] >> code.bit & 1) out.activeCodes.push_back(code.number);

    // The ALDL checksum: the reply's bytes, its checksum byte included, sum to 0 in 8 bits.
    unsigned sum = 0;
    for (int i = 0; i < def.length; ++i)
        sum += bytes[i];
    out.checksumOk = (sum & 0xFF) == 0;
}

int formatValue(const ValueDef& value, double v, char* out, int size) {
    const auto [end, fault] =
        std::to_chars(out, out + size, v, std::chars_format::fixed, value.decimals);
    if (fault != std::errc{}) return -1;
    int length = static_cast<int>(end - out);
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
