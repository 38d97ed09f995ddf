// SPDX-License-Identifier: MIT
// The .alg log reader over arbitrary files. A line it takes has 1 to 256 bytes and a time of day
// below 24 hours, and is made only of the stamp's digits and separators and decimal bytes: its
// bytes and time written back as kurto writes them read back the same. A line it refuses says
// why. Read as a stream, in blocks, the file gives exactly the lines that reading each line on
// its own gives, numbered from 1: blank lines as blank, a byte-order mark before the first line
// skipped, a last line without its line end read only when its frame is whole.
#include "fuzz_check.h"

#include "log_reader.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

std::string written(const LogLine& line) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", line.msOfDay / 3600000,
                  line.msOfDay / 60000 % 60, line.msOfDay / 1000 % 60, line.msOfDay % 1000);
    std::string out = text;
    for (int i = 0; i < line.count; ++i)
        out += "," + std::to_string(line.bytes[static_cast<std::size_t>(i)]);
    return out;
}

// One line on its own: true when it is a log line.
bool checkedLine(const char* text, std::size_t size, LogLine& line) {
    std::string why;
    if (!parseLogLine(text, size, line, why)) {
        require(!why.empty(), "a refused line says why");
        return false;
    }
    require(line.count >= 1 && line.count <= kLogBytesMax, "1 to 256 bytes");
    require(line.msOfDay >= 0 && line.msOfDay < 24 * 3600 * 1000, "a time of day");
    for (std::size_t i = 0; i < size; ++i)
        require(std::strchr("0123456789:.,", text[i]) != nullptr && text[i] != '\0',
                "a log line is digits and separators");
    const std::string again = written(line);
    LogLine back;
    std::string why2;
    require(parseLogLine(again.data(), again.size(), back, why2), "a written line reads back");
    require(back.msOfDay == line.msOfDay && back.count == line.count &&
                std::memcmp(back.bytes.data(), line.bytes.data(),
                            static_cast<std::size_t>(line.count)) == 0,
            "a written line reads back the same");
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    std::FILE* file = fmemopen(const_cast<char*>(text), size, "rb");
    if (size == 0 || file == nullptr) {
        if (file != nullptr) std::fclose(file);
        return 0;
    }
    LogReader reader;
    reader.file = file;
    LogLine streamed;
    std::string why;
    std::size_t at = 0;
    long number = 0;
    for (LogRead read; (read = readLogLine(reader, streamed, why)) != LogRead::End;) {
        require(at < size, "no line after the end");
        require(streamed.lineNumber == ++number, "lines numbered from 1");
        const void* found = std::memchr(text + at, '\n', size - at);
        const std::size_t end =
            found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - text)
                             : size;
        const char* begin = text + at;
        std::size_t length = end - at;
        if (number == 1 && length >= 3 && std::memcmp(begin, "\xEF\xBB\xBF", 3) == 0) {
            begin += 3; // a byte-order mark before the first line is no part of it
            length -= 3;
        }
        if (length > kLogLineTextMax + 1) {
            require(read == LogRead::Unreadable, "an overlong line is unreadable");
        } else {
            if (length > 0 && begin[length - 1] == '\r') --length;
            const bool blank =
                std::string_view(begin, length).find_first_not_of(" \t") == std::string::npos;
            LogLine alone;
            const bool readable = !blank && checkedLine(begin, length, alone);
            // A last line without its line end counts only when its frame is whole.
            const int announced = announcedLength(alone.bytes.data(), alone.count);
            const bool whole =
                readable && (found != nullptr || (announced >= 0 && alone.count >= announced));
            require(blank == (read == LogRead::Blank), "a blank line is blank");
            require(whole == (read == LogRead::Reply), "streamed as read alone");
            if (whole)
                require(alone.msOfDay == streamed.msOfDay && alone.count == streamed.count &&
                            std::memcmp(alone.bytes.data(), streamed.bytes.data(),
                                        static_cast<std::size_t>(alone.count)) == 0,
                        "the same bytes streamed as read alone");
        }
        at = found != nullptr ? end + 1 : size;
    }
    require(at == size, "every line read");
    std::fclose(file);
    return 0;
}
