#include "replylog.h"

#include "request.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view LOG_EXTENSION = ".alg";

// The log is one stream per run; its buffer outlives it, so it is not the stack's.
char logBuffer[4096];
const char* logName = "";
int firstWriteError = 0;

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

void noteWriteError() {
    if (firstWriteError == 0) firstWriteError = errno != 0 ? errno : EIO;
}

} // namespace

bool logFileName(char* path, std::size_t capacity) {
    const std::string_view whole(path);
    const std::size_t driveEnd = whole.size() >= 2 && whole[1] == ':' ? 2 : 0;
    std::size_t directoryEnd = driveEnd;
    for (std::size_t i = driveEnd; i < whole.size(); ++i)
        if (isSeparator(whole[i])) directoryEnd = i + 1;
    std::size_t baseEnd = whole.rfind('.');
    if (baseEnd == std::string_view::npos || baseEnd < directoryEnd) baseEnd = whole.size();

    // Drive, directory and base stay where they are; only the tail after the base changes. The
    // directory always ends in its own separator here, so the join adds none.
    const std::size_t length = baseEnd + LOG_EXTENSION.size();
    if (length + 1 > capacity) return false;
    std::memcpy(path + baseEnd, LOG_EXTENSION.data(), LOG_EXTENSION.size());
    path[baseEnd + LOG_EXTENSION.size()] = '\0';
    return true;
}

std::FILE* openLog(char* path, std::size_t capacity, bool& nameRefused) {
    nameRefused = !logFileName(path, capacity);
    if (nameRefused) {
        std::printf(
            "Can't open log file %s: the name with \".alg\" is longer than %zu characters\n", path,
            capacity - 1);
        return nullptr;
    }
    // Binary append with the line ends written out: CR LF exactly once on every platform. Append
    // mode moves every write to the end, so other writers of the file lose nothing.
    std::FILE* log = std::fopen(path, "ab");
    if (log == nullptr) {
        std::printf("Can't open log file %s\n", path);
        return nullptr;
    }
    std::setvbuf(log, logBuffer, _IOFBF, sizeof logBuffer);
    logName = path;
    firstWriteError = 0;
    return log;
}

void logReplyAt(std::FILE* log, std::time_t seconds, int milliseconds, const unsigned char* bytes,
                int count) {
    // One thread only, so the library's shared broken-down time is safe to use.
    const std::tm* local = std::localtime(&seconds);
    if (local == nullptr) return;
    errno = 0;
    if (std::fprintf(log, "%02d:%02d:%02d.%03d,%s\r\n", local->tm_hour, local->tm_min,
                     local->tm_sec, milliseconds, decText(bytes, count)) < 0)
        noteWriteError();
}

void logReply(std::FILE* log, const unsigned char* bytes, int count) {
    using namespace std::chrono;
    const auto now = time_point_cast<milliseconds>(system_clock::now()).time_since_epoch();
    const auto wholeSeconds = duration_cast<seconds>(now);
    logReplyAt(log, static_cast<std::time_t>(wholeSeconds.count()),
               static_cast<int>((now - wholeSeconds).count()), bytes, count);
}

int closeLog(std::FILE* log) {
    errno = 0;
    if (std::fflush(log) != 0 || std::ferror(log)) noteWriteError();
    errno = 0;
    if (std::fclose(log) != 0) noteWriteError();
    if (firstWriteError == 0) return 0;
    std::printf("Error: log file %s is incomplete, lines did not reach it: %s\n", logName,
                std::strerror(firstWriteError));
    return -1;
}
