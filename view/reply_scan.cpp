// SPDX-License-Identifier: MIT
#include "reply_scan.h"

#include "verb.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

ReplyScan::~ReplyScan() {
    if (reader.file != nullptr && reader.file != stdin) std::fclose(reader.file);
}

bool ReplyScan::open() {
    // A folder opens for reading here and fails only at its first read.
    if (logPath != "-" && std::filesystem::is_directory(logPath)) {
        std::fprintf(stderr, "aldlview: %s: cannot open: %s\n", logPath.c_str(),
                     std::strerror(EISDIR));
        return false;
    }
    reader.file = logPath == "-" ? stdin : std::fopen(logPath.c_str(), "rb");
    if (reader.file != nullptr) return true;
    std::fprintf(stderr, "aldlview: %s: cannot open: %s\n", logPath.c_str(), std::strerror(errno));
    return false;
}

bool ReplyScan::next(bool follow) {
    runAppended = false;
    for (;;) {
        const LogRead read = readLogLine(reader, line, why_, follow);
        if (read == LogRead::End) return false;
        if (read == LogRead::Unreadable) {
            ++unreadable;
            std::fprintf(stderr, "aldlview: %s:%ld: not a log line: %s\n", logPath.c_str(),
                         line.lineNumber, why_.c_str());
            continue;
        }
        const long before = clock.lastMs;
        ClockStep step = ClockStep::Forward;
        elapsed = elapsedMs(clock, line.msOfDay, step);
        if (step == ClockStep::AppendedRun) {
            runAppended = true;
            char was[16];
            char now[16];
            char at[32];
            formatTimeOfDay(before, was, sizeof was);
            formatTimeOfDay(line.msOfDay, now, sizeof now);
            formatSeconds(elapsed, at, sizeof at);
            std::fprintf(stderr,
                         "aldlview: %s:%ld: the clock goes back from %s to %s: another run "
                         "appended to the log; its time counts on from %s s\n",
                         logPath.c_str(), line.lineNumber, was, now, at);
        }
        if (matchFrame(def, line.bytes.data(), line.count) != FrameMatch::Ours) {
            ++leftOut;
            continue;
        }
        decodeFrame(def, line.bytes.data(), line.count, decoded);
        ++replies;
        return true;
    }
}

int ReplyScan::finish() {
    int status = unreadable > 0 ? kExitFault : kExitOk;
    if (reader.file != nullptr && std::ferror(reader.file)) {
        std::fprintf(stderr, "aldlview: %s: cannot read to its end: %s\n", logPath.c_str(),
                     std::strerror(errno));
        status = kExitFault;
    }
    const char* log = logPath.c_str();
    if (unreadable > 0)
        std::fprintf(stderr, "aldlview: %s: %ld %s skipped: not log lines\n", log, unreadable,
                     unreadable == 1 ? "line" : "lines");
    if (leftOut > 0)
        std::fprintf(stderr,
                     "aldlview: %s: %ld %s left out: not replies of %s (id 0x%02X, mode %d, %d "
                     "bytes)\n",
                     log, leftOut, leftOut == 1 ? "line" : "lines", def.path.c_str(), def.id,
                     def.mode, def.length);
    if (replies == 0) {
        std::fprintf(stderr, "aldlview: %s: no reply of \"%s\" in it", log, def.name.c_str());
        if (!def.request.empty())
            std::fprintf(stderr, "; kurto -r \"%s\" asks for them", def.request.c_str());
        std::fputc('\n', stderr);
    }
    return status;
}
