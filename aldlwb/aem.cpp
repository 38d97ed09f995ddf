// SPDX-License-Identifier: MIT
// AEM's UEGO gauges, from the maker's "30-0300 X-Series UEGO Gauge" instruction manual (document
// 10-0300), section "Serial (RS-232) Output": the stream matches AEM's legacy 30-4100/30-4110
// gauge, "the value followed by a carriage return and line feed, e.g. "14.7\r\n"", the value
// being what the gauge displays, AFR or lambda as its display mode is set. Legacy gauges send at
// 9600 8N1.
//
// The manual says nothing more, so this parser takes no more than it says:
// - A line is one to two digits, a point and one to three digits. A value below 5 is the lambda
//   display (a gauge's lambda reads 0.5 to 1.5 or so); 5 and above is the AFR display, on the
//   gasoline scale the manual's example uses (14.7 at stoichiometric).
// - Newer gauges and firmware are reported to send at 19200 with two tab-separated status words
//   after the value, "1.110\tReady\tNo-errors" ending in a carriage return. No AEM document at
//   hand defines those words: the one pair that plainly says all is well, "Ready" and
//   "No-errors", gives the reading; any other words give an unknown reading, never a value whose
//   meaning the words might have changed.
// - Anything else (noise, a line cut or run into the next, a longer line) is no reading.
#include "parser.h"

#include <cstring>

namespace {

constexpr std::size_t kLineMax = 48;
constexpr double kGasolineStoichiometric = 14.7;

bool isDigit(std::uint8_t c) {
    return c >= '0' && c <= '9';
}

// "d.d" to "dd.ddd"; `length` bytes at `text`. False when it is not such a number.
bool readValue(const std::uint8_t* text, std::size_t length, double& value) {
    std::size_t at = 0;
    double whole = 0;
    while (at < length && isDigit(text[at]) && at < 2)
        whole = whole * 10 + (text[at++] - '0');
    if (at == 0 || at == length || text[at] != '.') return false;
    const std::size_t point = at++;
    double scale = 0.1;
    double fraction = 0;
    while (at < length && isDigit(text[at]) && at - point <= 3) {
        fraction += (text[at++] - '0') * scale;
        scale /= 10;
    }
    if (at == point + 1 || at != length) return false;
    value = whole + fraction;
    return true;
}

bool sameText(const std::uint8_t* text, std::size_t length, const char* word) {
    return std::strlen(word) == length && std::memcmp(text, word, length) == 0;
}

// One whole line, its end taken off. False when it is no reading.
bool readLine(const std::uint8_t* line, std::size_t length, WbReading& out) {
    const void* tab = std::memchr(line, '\t', length);
    const std::size_t valueLength =
        tab == nullptr ? length
                       : static_cast<std::size_t>(static_cast<const std::uint8_t*>(tab) - line);
    double value = 0;
    if (!readValue(line, valueLength, value)) return false;
    if (tab != nullptr) {
        const std::uint8_t* words = line + valueLength + 1;
        const std::size_t wordsLength = length - valueLength - 1;
        const void* second = std::memchr(words, '\t', wordsLength);
        if (second == nullptr) return false;
        const std::size_t firstLength =
            static_cast<std::size_t>(static_cast<const std::uint8_t*>(second) - words);
        const bool allWell =
            sameText(words, firstLength, "Ready") &&
            sameText(words + firstLength + 1, wordsLength - firstLength - 1, "No-errors");
        if (!allWell) {
            out = stateReading(WbStatus::unknown);
            return true;
        }
    }
    const double lambda = value < 5 ? value : value / kGasolineStoichiometric;
    out = mixtureReading(lambda, kGasolineStoichiometric);
    return true;
}

} // namespace

bool aemPush(WbParser& p, std::uint8_t byte, WbReading& out) {
    // phase 1: the line ran too long or held a byte no line has; skip to its end.
    if (byte == '\r' || byte == '\n') {
        const bool whole = p.phase == 0;
        const std::size_t length = p.heldCount;
        p.phase = 0;
        p.heldCount = 0;
        if (!whole || length == 0) return false;
        if (readLine(p.held, length, out)) return true;
        p.skipped += static_cast<long long>(length);
        return false;
    }
    if (p.phase != 0) {
        ++p.skipped;
        return false;
    }
    const bool printable = byte == '\t' || (byte >= 0x20 && byte < 0x7F);
    if (!printable || p.heldCount == kLineMax) {
        p.skipped += static_cast<long long>(p.heldCount) + 1;
        p.heldCount = 0;
        p.phase = 1;
        return false;
    }
    p.held[p.heldCount++] = byte;
    return false;
}
