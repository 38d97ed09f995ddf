// SPDX-License-Identifier: MIT
#include "log_reader.h"

#include <algorithm>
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

bool beginsWithTimeStamp(const char* text, std::size_t size) {
    bool stamp = size >= 12 && text[2] == ':' && text[5] == ':' && text[8] == '.';
    for (std::size_t at : {0, 1, 3, 4, 6, 7, 9, 10, 11})
        stamp = stamp && isDigit(text[at]);
    return stamp;
}

namespace {

// Whether `text` holds bytes that no text file has: control bytes other than tab, carriage
// return and escape (a terminal's colours), or bytes that are not UTF-8.
bool holdsBinary(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 && c != '\t' && c != '\r' && c != 0x1B) return true;
        if (c == 0x7F) return true;
        if (c < 0x80) continue;
        const int more = c >= 0xC2 && c <= 0xDF   ? 1
                         : c >= 0xE0 && c <= 0xEF ? 2
                         : c >= 0xF0 && c <= 0xF4 ? 3
                                                  : -1;
        if (more < 0) return true;
        // A character cut by the end of what was kept is no fault of the file's.
        for (int k = 1; k <= more && i + 1 < text.size(); ++k)
            if ((static_cast<unsigned char>(text[++i]) & 0xC0) != 0x80) return true;
    }
    return false;
}

} // namespace

const char* lookalikeOfLines(const std::string* texts, std::size_t count) {
    bool separated = count > 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (holdsBinary(texts[i])) return "binary";
        separated = separated && texts[i].find_first_of(",\t") != std::string::npos;
    }
    return separated ? "CSV" : "text";
}

bool parseTimeStamp(const char* text, std::size_t size, int& msOfDay, std::string& why) {
    if (!beginsWithTimeStamp(text, size)) {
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
        // One to three digits, read unrolled: a long log's CSV reads some sixty a line. A fourth
        // digit is no comma after three, and refused as one.
        const char* start = p;
        unsigned value = 0;
        if (p != end && isDigit(*p)) {
            value = static_cast<unsigned>(*p++ - '0');
            if (p != end && isDigit(*p)) {
                value = value * 10 + static_cast<unsigned>(*p++ - '0');
                if (p != end && isDigit(*p)) value = value * 10 + static_cast<unsigned>(*p++ - '0');
            }
        }
        if (p == start || (p != end && *p != ',') || value > 255) {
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

// Of a line that is no log line, enough to tell text from binary.
constexpr std::size_t kUnreadTextKept = 256;

// The line's text without its byte-order mark (the first line only) and its carriage return;
// Blank, or the line parsed.
LogRead lineOf(LogReader& reader, const char* text, std::size_t size, LogLine& line,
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
    if (parseLogLine(text, size, line, why)) return LogRead::Reply;
    reader.unreadText.assign(text, std::min(size, kUnreadTextKept));
    return LogRead::Unreadable;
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
            reader.unreadText.assign(reader.pending, 0, kUnreadTextKept);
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
                reader.unreadText.assign(reader.pending, 0, kUnreadTextKept);
            }
        }
        reader.pending.clear();
        reader.skippingLongLine = false;
        return last;
    }
}
