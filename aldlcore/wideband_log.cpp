// SPDX-License-Identifier: MIT
#include "wideband_log.h"

#include <cmath>
#include <cstring>
#include <string_view>

namespace {

constexpr std::size_t kBlockBytes = 1 << 16;
// A reading's line is a stamp and three short fields; one far longer is no reading.
constexpr std::size_t kWbLineTextMax = 256;
constexpr int kErrorNumberBase = 100;

constexpr const char* kWords[kWbStates] = {"ok",       "warming", "heater-cal", "free-air-cal",
                                           "need-cal", "o2",      "error",      "unknown"};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A decimal number as aldlwb writes it ("14.67", "0.998"), by hand: a long drive's log has a
// reading for every reply, and strtod would cost more than the rest of its line.
bool readDecimal(std::string_view text, double& out) {
    std::size_t i = 0;
    double whole = 0;
    while (i < text.size() && isDigit(text[i]))
        whole = whole * 10 + (text[i++] - '0');
    if (i == 0) return false;
    double fraction = 0;
    double scale = 1;
    if (i < text.size() && text[i] == '.') {
        const std::size_t first = ++i;
        while (i < text.size() && isDigit(text[i]) && i - first < 9) {
            fraction = fraction * 10 + (text[i++] - '0');
            scale *= 10;
        }
        if (i == first) return false;
    }
    if (i != text.size()) return false;
    out = whole + fraction / scale;
    return true;
}

WbState stateOf(std::string_view word, int& code) {
    code = 0;
    for (int i = 0; i < kWbStates; ++i)
        if (word == kWords[i]) return static_cast<WbState>(i);
    constexpr std::string_view kError = "error-";
    if (word.size() > kError.size() && word.size() <= kError.size() + 3 &&
        word.substr(0, kError.size()) == kError) {
        int n = 0;
        for (const char c : word.substr(kError.size())) {
            if (!isDigit(c)) return WbState::Unknown;
            n = n * 10 + (c - '0');
        }
        if (n >= 1 && n <= kWbErrorCodeMax) code = n;
        return WbState::Error;
    }
    return WbState::Unknown;
}

std::string shownField(std::string_view text) {
    constexpr std::size_t kShownMax = 12;
    std::string part;
    for (const char c : text.substr(0, kShownMax))
        part += static_cast<unsigned char>(c) >= 0x20 && c != 0x7F ? c : '?';
    if (text.size() > kShownMax) part += "...";
    return part;
}

} // namespace

int wbStatusNumber(const WbLine& line) {
    if (line.state == WbState::Error && line.errorCode > 0)
        return kErrorNumberBase + line.errorCode;
    return static_cast<int>(line.state);
}

std::string wbStatusWord(int number) {
    if (number >= 0 && number < kWbStates) return kWords[number];
    if (number > kErrorNumberBase && number <= kErrorNumberBase + kWbErrorCodeMax)
        return "error-" + std::to_string(number - kErrorNumberBase);
    return "";
}

bool parseWbLine(const char* text, std::size_t size, WbLine& out, std::string& why) {
    if (!parseTimeStamp(text, size, out.msOfDay, why)) return false;
    // The three fields after the stamp: lambda, AFR, status.
    std::string_view fields[3];
    std::string_view rest(text + kStampSize, size - kStampSize);
    for (std::string_view& field : fields) {
        if (rest.empty() || rest[0] != ',') {
            why = "not the four fields of a reading (time, lambda, AFR, status)";
            return false;
        }
        rest.remove_prefix(1);
        const std::size_t comma = &field == &fields[2] ? rest.size() : rest.find(',');
        field = rest.substr(0, comma);
        rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma);
    }
    if (fields[2].find(',') != std::string_view::npos) {
        why = "more fields than a reading's four (time, lambda, AFR, status)";
        return false;
    }
    out.state = stateOf(fields[2], out.errorCode);
    out.lambda = 0;
    out.afr = 0;
    if (out.state != WbState::Ok) return true;
    // An "ok" is the sensor's word that the numbers are a mixture: without them it says nothing.
    const char* names[2] = {"lambda", "AFR"};
    double* numbers[2] = {&out.lambda, &out.afr};
    for (int i = 0; i < 2; ++i)
        if (!readDecimal(fields[i], *numbers[i]) || !(*numbers[i] > 0)) {
            why = "status ok with ";
            why += names[i];
            why += fields[i].empty() ? " missing" : " '" + shownField(fields[i]) + "'";
            why += ", not a number above 0";
            return false;
        }
    return true;
}

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

LogRead lineOf(const WbReader& reader, const char* text, std::size_t size, WbLine& out,
               std::string& why) {
    if (reader.lineNumber == 1 && size >= 3 && std::memcmp(text, kByteOrderMark, 3) == 0) {
        text += 3;
        size -= 3;
    }
    if (size > 0 && text[size - 1] == '\r') --size;
    std::size_t blanks = 0;
    while (blanks < size && (text[blanks] == ' ' || text[blanks] == '\t'))
        ++blanks;
    if (blanks == size) return LogRead::Blank;
    return parseWbLine(text, size, out, why) ? LogRead::Reply : LogRead::Unreadable;
}

} // namespace

LogRead readWbLine(WbReader& reader, WbLine& out, std::string& why, bool follow) {
    for (;;) {
        const char* data = reader.pending.data();
        const std::size_t size = reader.pending.size();
        const void* found = std::memchr(data + reader.pendingAt, '\n', size - reader.pendingAt);
        if (found != nullptr) {
            const std::size_t begin = reader.pendingAt;
            const auto end = static_cast<std::size_t>(static_cast<const char*>(found) - data);
            reader.pendingAt = end + 1;
            out.lineNumber = ++reader.lineNumber;
            if (reader.skippingLongLine) {
                reader.skippingLongLine = false;
                why = "longer than any reading's line";
                return LogRead::Unreadable;
            }
            return lineOf(reader, data + begin, end - begin, out, why);
        }
        reader.pending.erase(0, reader.pendingAt);
        reader.pendingAt = 0;
        if (reader.pending.size() > kWbLineTextMax) {
            reader.skippingLongLine = true;
            reader.pending.clear();
        }
        const std::size_t kept = reader.pending.size();
        reader.pending.resize(kept + kBlockBytes);
        const std::size_t got =
            std::fread(reader.pending.data() + kept, 1, kBlockBytes, reader.file);
        reader.pending.resize(kept + got);
        if (got > 0) continue;

        if (follow) {
            // As the log follower does: drop the end-of-file state so the next read asks again.
            std::fseek(reader.file, 0, SEEK_CUR);
            std::clearerr(reader.file);
            return LogRead::End;
        }
        if (reader.pending.empty() && !reader.skippingLongLine) return LogRead::End;
        out.lineNumber = ++reader.lineNumber;
        LogRead last = LogRead::Unreadable;
        if (reader.skippingLongLine) {
            why = "longer than any reading's line";
        } else {
            const std::string_view text(reader.pending);
            last = lineOf(reader, text.data(), text.size(), out, why);
            // aldlwb ends every line it writes; a last line without its end whose status is no
            // word was being written when the file was copied or the writer stopped.
            const bool word = out.state != WbState::Unknown || text.ends_with(",unknown") ||
                              text.ends_with(",unknown\r");
            if (last == LogRead::Unreadable || (last == LogRead::Reply && !word)) {
                last = LogRead::Unreadable;
                why = "cut short: the file ends inside the line";
            }
        }
        reader.pending.clear();
        reader.skippingLongLine = false;
        return last;
    }
}
