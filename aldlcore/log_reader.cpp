// SPDX-License-Identifier: MIT
#include "log_reader.h"

#include <cstring>

namespace {

// Read in blocks: a log of 100 MB passes through this much memory, one block at a time.
constexpr std::size_t kBlockBytes = 1 << 16;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int twoDigits(const char* t) {
    return (t[0] - '0') * 10 + (t[1] - '0');
}

// A byte's text for a message, cut short when it runs on. Control characters are written as
// escapes: a stray carriage return (a line ending in CR CR LF) would otherwise be invisible.
std::string shown(const char* text, std::size_t size) {
    constexpr std::size_t kShownMax = 12;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string part;
    for (std::size_t i = 0; i < size && i < kShownMax; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != 0x7F) {
            part += text[i];
        } else if (c == '\r') {
            part += "\\r";
        } else if (c == '\t') {
            part += "\\t";
        } else {
            part += "\\x";
            part += kHex[c >> 4];
            part += kHex[c & 0xF];
        }
    }
    if (size > kShownMax) part += "...";
    return part;
}

} // namespace

int announcedLength(const std::uint8_t* bytes, int count) {
    if (count < 2) return -1;
    return announcedFrameLength(bytes[1]);
}

bool parseTimeStamp(const char* text, std::size_t size, int& msOfDay, std::string& why) {
    bool stamp = size >= kStampSize && text[2] == ':' && text[5] == ':' && text[8] == '.';
    for (std::size_t at : {0, 1, 3, 4, 6, 7, 9, 10, 11})
        stamp = stamp && isDigit(text[at]);
    if (!stamp) {
        why = "no time stamp (HH:MM:SS.mmm) at its start";
        return false;
    }
    const int hours = twoDigits(text);
    const int minutes = twoDigits(text + 3);
    const int seconds = twoDigits(text + 6);
    if (hours > 23 || minutes > 59 || seconds > 59) {
        why = "time stamp ";
        why.append(text, kStampSize);
        why += " is no time of day";
        return false;
    }
    msOfDay = ((hours * 60 + minutes) * 60 + seconds) * 1000 + (text[9] - '0') * 100 +
              twoDigits(text + 10);
    return true;
}

bool parseLogLine(const char* text, std::size_t size, LogLine& line, std::string& why) {
    // "HH:MM:SS.mmm," and then the bytes.
    if (!parseTimeStamp(text, size, line.msOfDay, why)) return false;
    if (size == kStampSize || text[kStampSize] != ',' || size == kStampSize + 1) {
        why = size > kStampSize && text[kStampSize] != ',' ? "no comma after the time stamp"
                                                           : "no bytes after the time stamp";
        return false;
    }

    const char* p = text + kStampSize + 1;
    const char* const end = text + size;
    int count = 0;
    for (;;) {
        const char* start = p;
        unsigned value = 0;
        while (p != end && isDigit(*p) && p - start < 4)
            value = value * 10 + static_cast<unsigned>(*p++ - '0');
        if (p == start || (p != end && *p != ',') || p - start > 3 || value > 255) {
            const void* comma = std::memchr(p, ',', static_cast<std::size_t>(end - p));
            const char* fieldEnd = comma != nullptr ? static_cast<const char*>(comma) : end;
            // Built by appending: GCC 12 at -O3 warns (-Wrestrict, a false positive) about
            // "text" + a temporary string.
            why = "byte ";
            why += std::to_string(count + 1);
            why += " ('";
            why += shown(start, static_cast<std::size_t>(fieldEnd - start));
            why += "') is not a number 0 to 255";
            return false;
        }
        if (count == kLogBytesMax) {
            why = "more than ";
            why += std::to_string(kLogBytesMax);
            why += " bytes";
            return false;
        }
        line.bytes[static_cast<std::size_t>(count++)] = static_cast<std::uint8_t>(value);
        if (p == end) break;
        ++p; // the comma
    }
    line.count = count;
    return true;
}

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// The line's text without its byte-order mark (the first line only) and its carriage return;
// Blank, or the line parsed.
LogRead lineOf(const LogReader& reader, const char* text, std::size_t size, LogLine& line,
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
    return parseLogLine(text, size, line, why) ? LogRead::Reply : LogRead::Unreadable;
}

} // namespace

LogRead readLogLine(LogReader& reader, LogLine& line, std::string& why, bool follow) {
    for (;;) {
        const char* data = reader.pending.data();
        const std::size_t size = reader.pending.size();
        const void* found = std::memchr(data + reader.pendingAt, '\n', size - reader.pendingAt);
        if (found != nullptr) {
            const std::size_t begin = reader.pendingAt;
            std::size_t end = static_cast<std::size_t>(static_cast<const char*>(found) - data);
            reader.pendingAt = end + 1;
            line.lineNumber = ++reader.lineNumber;
            if (reader.skippingLongLine) {
                reader.skippingLongLine = false;
                why = "longer than any log line";
                return LogRead::Unreadable;
            }
            return lineOf(reader, data + begin, end - begin, line, why);
        }

        // No whole line is left: keep the partial one at the front and read on.
        reader.pending.erase(0, reader.pendingAt);
        reader.pendingAt = 0;
        if (reader.pending.size() > kLogLineTextMax + 1) {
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
            // A seek to where the stream stands drops its end-of-file state and its buffer, so
            // the next read asks the system again (Windows' C library needs it; a pipe cannot
            // seek, and needs only the cleared flag).
            std::fseek(reader.file, 0, SEEK_CUR);
            std::clearerr(reader.file);
            return LogRead::End;
        }
        if (reader.pending.empty() && !reader.skippingLongLine) return LogRead::End;
        line.lineNumber = ++reader.lineNumber;
        LogRead last = LogRead::Unreadable;
        if (reader.skippingLongLine) {
            why = "longer than any log line";
        } else {
            // The writer may have ended without a line end after a whole line; a line it was
            // still writing holds fewer bytes than its frame's length byte announces.
            last = lineOf(reader, reader.pending.data(), reader.pending.size(), line, why);
            const int announced = announcedLength(line.bytes.data(), line.count);
            if (last == LogRead::Unreadable ||
                (last == LogRead::Reply && (announced < 0 || line.count < announced))) {
                last = LogRead::Unreadable;
                why = "cut short: the file ends inside the line";
            }
        }
        reader.pending.clear();
        reader.skippingLongLine = false;
        return last;
    }
}
