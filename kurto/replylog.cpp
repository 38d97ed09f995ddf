// SPDX-License-Identifier: MIT
#include "replylog.h"

#include "request.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace {

constexpr const char* LOG_EXTENSION = ".alg";
// The time of day, a comma, up to REPLY_MAX bytes as "255," and the line end.
constexpr std::size_t LINE_MAX = 16 + 4 * REPLY_MAX + 2;
static_assert(LINE_MAX > 16 + 200 + 2, "room for logLine's fields");

const char* logName = "";
char line[LINE_MAX];
bool lineLost = false;

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

// What a file whose last line was cut (a crash, a full disk, a pulled card) needs before the next
// line, so that two lines are never glued into one: "" when it ends in a line end or is empty.
const char* lineEndOwed(const char* path) {
    std::error_code error;
    const std::filesystem::path name(path);
    if (!std::filesystem::is_regular_file(name, error) ||
        std::filesystem::file_size(name, error) == 0 || error)
        return "";
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return "";
    int last = EOF;
    if (std::fseek(file, -1, SEEK_END) == 0) last = std::fgetc(file);
    std::fclose(file);
    if (last == '\n' || last == EOF) return "";
    return last == '\r' ? "\n" : "\r\n";
}

// Hands `text` to the operating system at once: the stream has no buffer of its own, so a line
// that was shown is in the file even if the process is killed right after.
bool writeOut(std::FILE* log, const char* text, std::size_t length) {
    errno = 0;
    if (std::fwrite(text, 1, length, log) == length) return true;
    std::printf("Error: log file %s is incomplete, a line did not reach it: %s\n", logName,
                std::strerror(errno != 0 ? errno : EIO));
    lineLost = true;
    return false;
}

// Where a name's folder part (drive and directory, with its last separator) ends, and where its
// base ends: at its last dot, or at its end when the base has none.
struct NameParts {
    std::size_t directoryEnd = 0;
    std::size_t baseEnd = 0;
};

NameParts partsOf(std::string_view whole) {
    NameParts parts;
    parts.directoryEnd = whole.size() >= 2 && whole[1] == ':' ? 2 : 0;
    for (std::size_t i = parts.directoryEnd; i < whole.size(); ++i)
        if (isSeparator(whole[i])) parts.directoryEnd = i + 1;
    parts.baseEnd = whole.rfind('.');
    if (parts.baseEnd == std::string_view::npos || parts.baseEnd < parts.directoryEnd)
        parts.baseEnd = whole.size();
    return parts;
}

} // namespace

bool logNameHasBase(const char* path) {
    const NameParts parts = partsOf(path);
    return parts.baseEnd > parts.directoryEnd;
}

bool logFileName(char* path, std::size_t capacity) {
    return logFileNameWith(path, capacity, LOG_EXTENSION);
}

bool logFileNameWith(char* path, std::size_t capacity, const char* extension) {
    const std::string_view wanted(extension);
    const std::string_view whole(path);
    const std::size_t baseEnd = partsOf(whole).baseEnd;

    // Drive, directory and base stay where they are; only the tail after the base changes. The
    // directory always ends in its own separator here, so the join adds none.
    const std::size_t length = baseEnd + wanted.size();
    if (length + 1 > capacity) return false;
    std::memcpy(path + baseEnd, wanted.data(), wanted.size());
    path[baseEnd + wanted.size()] = '\0';
    return true;
}

bool stampLogName(char* path, std::size_t capacity, std::time_t seconds) {
    const std::tm* local = std::localtime(&seconds);
    if (local == nullptr) return false;
    char stamp[32];
    const int stampLength = std::snprintf(stamp, sizeof stamp, "-%04d%02d%02d-%02d%02d%02d",
                                          local->tm_year + 1900, local->tm_mon + 1, local->tm_mday,
                                          local->tm_hour, local->tm_min, local->tm_sec);
    const std::size_t length = std::strlen(path);
    const std::size_t baseEnd = partsOf(path).baseEnd;
    if (stampLength < 0 || length + static_cast<std::size_t>(stampLength) + 1 > capacity)
        return false;
    std::memmove(path + baseEnd + stampLength, path + baseEnd, length - baseEnd + 1);
    std::memcpy(path + baseEnd, stamp, static_cast<std::size_t>(stampLength));
    return true;
}

long long logLineCount(const char* path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::path(path), error)) return -1;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return -1;
    long long lines = 0;
    int last = '\n';
    char chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
        for (std::size_t i = 0; i < n; ++i)
            lines += chunk[i] == '\n';
        last = chunk[n - 1];
    }
    std::fclose(file);
    // A last line cut before its end counts: it is in the file, and the next line starts after it.
    return lines + (last != '\n');
}

std::FILE* openLog(char* path, std::size_t capacity, bool& nameRefused) {
    return openLogWith(path, capacity, LOG_EXTENSION, nameRefused);
}

std::FILE* openLogWith(char* path, std::size_t capacity, const char* extension, bool& nameRefused) {
    nameRefused = !logFileNameWith(path, capacity, extension);
    if (nameRefused) {
        std::printf("Can't open log file %s: the name with \"%s\" is longer than %zu characters\n",
                    path, extension, capacity - 1);
        return nullptr;
    }
    const char* owed = lineEndOwed(path);
    // Binary append with the line ends written out: CR LF exactly once on every platform. Append
    // mode moves every write to the end, so other writers of the file lose nothing.
    std::FILE* log = std::fopen(path, "ab");
    if (log == nullptr) {
        // Why, too: a missing folder and a read-only one ask different things of the operator.
        std::printf("Can't open log file %s: %s\n", path, std::strerror(errno));
        return nullptr;
    }
    std::setvbuf(log, nullptr, _IONBF, 0);
    logName = path;
    lineLost = false;
    if (owed[0] != '\0' && !writeOut(log, owed, std::strlen(owed))) {
        std::fclose(log);
        return nullptr;
    }
    return log;
}

bool logLineAt(std::FILE* log, std::time_t seconds, int milliseconds, const char* fields) {
    // One thread only, so the library's shared broken-down time is safe to use.
    const std::tm* local = std::localtime(&seconds);
    if (local == nullptr) {
        // A clock the library cannot turn into a time of day (far outside its years) leaves the
        // line unwritten: that is a lost line like any other, not a success.
        std::printf("Error: log file %s is incomplete, a line did not reach it: the clock's %lld "
                    "seconds have no local time of day\n",
                    logName, static_cast<long long>(seconds));
        lineLost = true;
        return false;
    }
    // The whole line in one write, so a line is in the file whole or, at worst, cut at its end.
    const int length =
        std::snprintf(line, sizeof line, "%02d:%02d:%02d.%03d,%s\r\n", local->tm_hour,
                      local->tm_min, local->tm_sec, milliseconds, fields);
    return writeOut(log, line, std::min(static_cast<std::size_t>(length), sizeof line - 1));
}

bool logLine(std::FILE* log, const char* fields) {
    using namespace std::chrono;
    const auto now = time_point_cast<milliseconds>(system_clock::now()).time_since_epoch();
    const auto wholeSeconds = duration_cast<seconds>(now);
    return logLineAt(log, static_cast<std::time_t>(wholeSeconds.count()),
                     static_cast<int>((now - wholeSeconds).count()), fields);
}

bool logReplyAt(std::FILE* log, std::time_t seconds, int milliseconds, const unsigned char* bytes,
                int count) {
    return logLineAt(log, seconds, milliseconds, decText(bytes, count));
}

bool logReply(std::FILE* log, const unsigned char* bytes, int count) {
    return logLine(log, decText(bytes, count));
}

int closeLog(std::FILE* log) {
    errno = 0;
    if (std::fclose(log) != 0 && !lineLost) {
        // Nothing is buffered here, but a file system may report a late write failure at close.
        std::printf("Error: log file %s is incomplete, lines did not reach it: %s\n", logName,
                    std::strerror(errno != 0 ? errno : EIO));
        lineLost = true;
    }
    return lineLost ? -1 : 0;
}
