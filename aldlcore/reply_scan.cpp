// SPDX-License-Identifier: MIT
#include "reply_scan.h"

#include "open_file.h"
#include "wideband_merge.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <filesystem>

ReplyScan::~ReplyScan() {
    if (reader.file != nullptr && reader.file != stdin) std::fclose(reader.file);
}

void ReplyScan::useWideband(const WidebandSettings& settings) {
    const int at = widebandValuesAt(def);
    if (settings.path.empty() || at < 0) return;
    widebandAt_ = static_cast<std::size_t>(at);
    wideband = std::make_unique<WidebandMerge>(settings);
}

bool ReplyScan::open() {
    if (wideband != nullptr) {
        wideband->note = note;
        wideband->noteContext = noteContext;
        if (!wideband->open(why_)) {
            say("aldlview: %s", why_.c_str());
            return false;
        }
    }
    // A folder opens for reading here and fails only at its first read.
    if (logPath != "-" && std::filesystem::is_directory(logPath)) {
        say("aldlview: %s: cannot open: %s", logPath.c_str(), std::strerror(EISDIR));
        return false;
    }
    reader.file = logPath == "-" ? stdin : openFile(logPath.c_str(), "rb");
    if (reader.file != nullptr) return true;
    say("aldlview: %s: cannot open: %s", logPath.c_str(), std::strerror(errno));
    return false;
}

namespace {

// So many lines that are no log lines, with none that is, make a file no log.
constexpr std::size_t kNotALogLines = 5;

} // namespace

void ReplyScan::holdUnreadable() {
    char text[512];
    std::snprintf(text, sizeof text, "aldlview: %s:%ld: not a log line: %s", logPath.c_str(),
                  line.lineNumber, why_.c_str());
    held_.emplace_back(text);
    heldText_.push_back(reader.unreadText);
}

void ReplyScan::sayHeld() {
    for (const std::string& text : held_)
        say("%s", text.c_str());
    held_.clear();
    heldText_.clear();
}

bool ReplyScan::judgeHeld() {
    // A time-stamped line is a log line damaged, not a line of another file.
    for (const std::string& text : heldText_)
        if (beginsWithTimeStamp(text.data(), text.size())) return false;
    notALog = true;
    say("aldlview: %s is not a .alg log (it looks like %s)",
        logPath == "-" ? "standard input" : logPath.c_str(),
        lookalikeOfLines(heldText_.data(), heldText_.size()));
    held_.clear();
    heldText_.clear();
    return true;
}

bool ReplyScan::next(bool follow) {
    runAppended = false;
    if (notALog) return false;
    for (;;) {
        const LogRead read = readLogLine(reader, line, why_, follow);
        if (read == LogRead::End) {
            // A short file of nothing but such lines is no log either; a follower waits for
            // more before it judges.
            if (!follow && !held_.empty() && !judgeHeld()) sayHeld();
            return false;
        }
        if (read == LogRead::Blank) {
            ++blank;
            continue;
        }
        if (read == LogRead::Unreadable) {
            ++unreadable;
            if (anyRead_) {
                say("aldlview: %s:%ld: not a log line: %s", logPath.c_str(), line.lineNumber,
                    why_.c_str());
                continue;
            }
            holdUnreadable();
            if (held_.size() < kNotALogLines) continue;
            if (judgeHeld()) return false;
            anyRead_ = true; // a damaged log: each line is said from here on
            sayHeld();
            continue;
        }
        if (!anyRead_) {
            anyRead_ = true;
            sayHeld();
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
            formatSeconds(clock.gapMs < 0 ? elapsed : clock.gapMs, at, sizeof at);
            if (clock.gapMs < 0)
                say("aldlview: %s:%ld: run %d begins: the clock goes back from %s to %s; its "
                    "time counts on from %s s",
                    logPath.c_str(), line.lineNumber, clock.run, was, now, at);
            else
                say("aldlview: %s:%ld: run %d begins: no line from %s to %s (%s s)",
                    logPath.c_str(), line.lineNumber, clock.run, was, now, at);
        }
        run = clock.run;
        if (onlyRun != 0 && run != onlyRun) continue;
        switch (matchFrame(def, line.bytes.data(), line.count)) {
        case FrameMatch::Ours:
            break;
        case FrameMatch::Cut:
            ++cutShort;
            say("aldlview: %s:%ld: a reply cut short: %d of its %d bytes", logPath.c_str(),
                line.lineNumber, line.count, def.length);
            continue;
        case FrameMatch::OtherLength:
            ++otherLength;
            lengthsSeen[static_cast<std::size_t>(announcedLength(line.bytes.data(), line.count))] =
                true;
            continue;
        case FrameMatch::NotOurs:
            ++leftOut;
            continue;
        }
        decodeFrame(def, line.bytes.data(), line.count, decoded);
        if (wideband != nullptr)
            fillWidebandValues(wideband->nearest(clock, follow), decoded, widebandAt_);
        ++replies;
        return true;
    }
}

namespace {

const char* plural(long n, const char* one, const char* many) {
    return n == 1 ? one : many;
}

} // namespace

void ReplyScan::say(const char* format, ...) {
    char text[4096];
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (note != nullptr) {
        note(noteContext, text);
        return;
    }
    std::fputs(text, stderr);
    std::fputc('\n', stderr);
}

bool ReplyScan::finish() {
    if (notALog) return false; // said once, and nothing else is worth saying
    if (!held_.empty()) sayHeld();
    bool clean = unreadable == 0;
    if (reader.file != nullptr && std::ferror(reader.file)) {
        say("aldlview: %s: cannot read to its end: %s", logPath.c_str(), std::strerror(errno));
        clean = false;
    }
    const char* log = logPath.c_str();
    if (unreadable > 0)
        say("aldlview: %s: %ld %s skipped: not log lines", log, unreadable,
            plural(unreadable, "line", "lines"));
    if (blank > 0)
        say("aldlview: %s: %ld blank %s skipped", log, blank, plural(blank, "line", "lines"));
    if (cutShort > 0)
        say("aldlview: %s: %ld %s cut short, left out", log, cutShort,
            plural(cutShort, "reply", "replies"));
    if (otherLength > 0) {
        // The lengths seen, once: "67 bytes", "45 and 67 bytes", "45, 60 and 67 bytes".
        std::string lengths;
        std::size_t left = 0;
        for (bool seen : lengthsSeen)
            left += seen;
        for (std::size_t n = 0; n < lengthsSeen.size(); ++n) {
            if (!lengthsSeen[n]) continue;
            --left;
            lengths += std::to_string(n);
            lengths += left > 1 ? ", " : left == 1 ? " and " : "";
        }
        say("aldlview: %s: %ld %s left out: replies of id 0x%02X mode %d that are %s "
            "bytes long by %s length byte, not %d as in %s: the log may be of another "
            "stream (aldlview identify %s names those it fits)",
            log, otherLength, plural(otherLength, "line", "lines"), def.id, def.mode,
            lengths.c_str(), plural(otherLength, "its", "their"), def.length, def.path.c_str(),
            logPath == "-" ? "LOG" : log);
    }
    if (leftOut > 0)
        say("aldlview: %s: %ld %s left out: not replies of %s (id 0x%02X, mode %d, %d "
            "bytes)",
            log, leftOut, plural(leftOut, "line", "lines"), def.path.c_str(), def.id, def.mode,
            def.length);
    if (wideband != nullptr && replies > 0 && !wideband->finish()) clean = false;
    if (replies == 0) {
        clean = false;
        if (reader.lineNumber == blank) {
            say("aldlview: %s: the log is empty", log);
        } else if (onlyRun > clock.run) {
            say("aldlview: %s: no run %d: the log holds %d %s", log, onlyRun, clock.run,
                plural(clock.run, "run", "runs"));
        } else if (onlyRun != 0) {
            say("aldlview: %s: no reply of \"%s\" in run %d", log, def.name.c_str(), onlyRun);
        } else {
            const std::string asks =
                def.request.empty() ? "" : "; kurto -r \"" + def.request + "\" asks for them";
            say("aldlview: %s: no reply of \"%s\" in it%s", log, def.name.c_str(), asks.c_str());
        }
    }
    return clean;
}
