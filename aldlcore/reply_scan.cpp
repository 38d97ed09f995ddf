// SPDX-License-Identifier: MIT
#include "reply_scan.h"

#include "combine.h"
#include "listen_log.h"
#include "open_file.h"

#include "wideband_merge.h"
#include <algorithm>
#include <limits>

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

bool ReplyScan::nextLine(LogLine& into, bool follow) {
    for (;;) {
        const LogRead read = readLogLine(reader, into, why_, follow);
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
                say("aldlview: %s:%ld: not a log line: %s", logPath.c_str(), into.lineNumber,
                    why_.c_str());
                continue;
            }
            // `line` is where the held lines' texts are taken from.
            if (&into != &line) line.lineNumber = into.lineNumber;
            holdUnreadable();
            if (held_.size() < kNotALogLines) continue;
            if (judgeHeld()) {
                notALog = true;
                return false;
            }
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
        lineElapsed_ = elapsedMs(clock, into.msOfDay, step);
        if (step == ClockStep::AppendedRun) {
            lineNewRun_ = true;
            char was[16];
            char now[16];
            char at[32];
            formatTimeOfDay(before, was, sizeof was);
            formatTimeOfDay(into.msOfDay, now, sizeof now);
            formatSeconds(clock.gapMs < 0 ? lineElapsed_ : clock.gapMs, at, sizeof at);
            if (clock.gapMs < 0)
                say("aldlview: %s:%ld: run %d begins: the clock goes back from %s to %s; its "
                    "time counts on from %s s",
                    logPath.c_str(), into.lineNumber, clock.run, was, now, at);
            else
                say("aldlview: %s:%ld: run %d begins: no line from %s to %s (%s s)",
                    logPath.c_str(), into.lineNumber, clock.run, was, now, at);
        }
        lineRun_ = clock.run;
        if (onlyRun != 0 && lineRun_ != onlyRun) continue;
        return true;
    }
}

bool ReplyScan::readRaw(RawLine& raw, bool follow) {
    lineNewRun_ = false;
    if (!nextLine(raw.line, follow)) return false;
    raw.elapsed = lineElapsed_;
    raw.run = lineRun_;
    raw.newRun = lineNewRun_;
    return true;
}

void ReplyScan::deliver(const RawLine& from, const std::uint8_t* bytes, int count, bool first,
                        LogLine& into) {
    into.lineNumber = from.line.lineNumber;
    into.msOfDay = from.line.msOfDay;
    into.count = count;
    if (bytes != into.bytes.data()) std::copy(bytes, bytes + count, into.bytes.begin());
    lineElapsed_ = from.elapsed;
    lineRun_ = from.run;
    // Frames of one read share its time; the run begins with the first of them.
    lineNewRun_ = first && from.newRun;
}

void ReplyScan::queueFound(const RawLine& from) {
    foundFrom_ = from;
    foundAt_ = 0;
    framesHeard += static_cast<long>(listen_.found().size());
}

bool ReplyScan::nextFrame(LogLine& into, bool follow) {
    for (;;) {
        const std::vector<ListenFramer::Found>& found = listen_.found();
        if (foundAt_ < found.size()) {
            const ListenFramer::Found& frame = found[foundAt_];
            deliver(foundFrom_, listen_.bytes() + frame.at, frame.length, foundAt_ == 0, into);
            ++foundAt_;
            return true;
        }
        if (!readRaw(raw_, follow)) {
            if (follow || !listening || listenEnded_) return false;
            listenEnded_ = true;
            listen_.finish();
            queueFound(raw_);
            continue;
        }
        if (!listening && isOneFrameLine(raw_.line.bytes.data(), raw_.line.count)) {
            // A reply cut short is kept: in a listen log its rest is on the next line.
            cutBefore_ = raw_.line.count < announcedFrameLength(raw_.line.bytes[1]);
            if (cutBefore_) cutLine_ = raw_.line;
            deliver(raw_, raw_.line.bytes.data(), raw_.line.count, true, into);
            return true;
        }
        if (!listening) {
            // No kurto reply: what each read brought (kurto -l). The byte stream from here on,
            // with the reply cut short just before, which was its beginning after all.
            listening = true;
            listenFrom = raw_.line.lineNumber;
            if (cutBefore_) {
                --cutShort;
                listenFrom = cutLine_.lineNumber;
                ++reads;
                // The head of a frame, not whole: nothing of it is framed until the rest comes.
                listen_.feed(cutLine_.bytes.data(), cutLine_.count);
            }
        }
        listen_.feed(raw_.line.bytes.data(), raw_.line.count);
        ++reads;
        queueFound(raw_);
    }
}

void ReplyScan::countOther(const LogLine& other, FrameMatch match, int length) {
    switch (match) {
    case FrameMatch::Ours:
        break;
    case FrameMatch::Cut:
        ++cutShort;
        say("aldlview: %s:%ld: a reply cut short: %d of its %d bytes", logPath.c_str(),
            other.lineNumber, other.count, length);
        break;
    case FrameMatch::OtherLength:
        ++otherLength;
        lengthsSeen[static_cast<std::size_t>(announcedLength(other.bytes.data(), other.count))] =
            true;
        break;
    case FrameMatch::NotOurs:
        ++leftOut;
        break;
    }
}

bool ReplyScan::next(bool follow) {
    runAppended = false;
    if (notALog) return false;
    if (def.messages != nullptr) return nextCycle(follow);
    for (;;) {
        if (!nextFrame(line, follow)) return false;
        runAppended = runAppended || lineNewRun_;
        elapsed = lineElapsed_;
        run = lineRun_;
        const FrameMatch match = matchFrame(def, line.bytes.data(), line.count);
        if (match != FrameMatch::Ours) {
            countOther(line, match, def.length);
            continue;
        }
        decodeFrame(def, line.bytes.data(), line.count, decoded);
        if (wideband != nullptr)
            fillWidebandValues(wideband->nearest(clock, follow), decoded, widebandAt_);
        ++replies;
        return true;
    }
}

bool ReplyScan::emitCycle() {
    const CombinedMessages& combined = *def.messages;
    // The row was gathered in `line` itself: the verb is done with the row before it.
    line.lineNumber = rowLineNumber_;
    line.msOfDay = rowMsOfDay_;
    line.count = combined.length;
    decodeFrame(def, line.bytes.data(), combined.length, decoded);
    decoded.checksumOk = cycleSound_;
    // A message not heard yet: nothing for its columns, not its zero bytes' values.
    if (!allHeard_) {
        forgetUnheard(combined, heard_, decoded);
        allHeard_ = std::all_of(heard_.begin(), heard_.end(), [](char h) { return h != 0; });
    }
    if (wideband != nullptr)
        fillWidebandValues(wideband->nearest(clock, false), decoded, widebandAt_);
    elapsed = rowElapsed_;
    run = rowRun_;
    runAppended = rowNewRun_;
    ++replies;
    cycleOpen_ = false;
    std::fill(inCycle_.begin(), inCycle_.end(), 0);
    return true;
}

bool ReplyScan::nextCycle(bool follow) {
    const CombinedMessages& combined = *def.messages;
    const std::size_t parts = combined.parts.size();
    if (inCycle_.empty()) {
        inCycle_.assign(parts, 0);
        heard_.assign(parts, 0);
        messageReplies.assign(parts, 0);
        line.bytes.fill(0);
        line.bytes[0] = static_cast<std::uint8_t>(def.id);
        line.bytes[2] = static_cast<std::uint8_t>(def.mode);
    }
    for (;;) {
        if (!pendingLine_) {
            if (!nextFrame(frameLine_, follow)) {
                // The last cycle of a finished log, whole or not; a follower waits for its rest.
                if (!follow && cycleOpen_) return emitCycle();
                return false;
            }
        }
        pendingLine_ = false;
        FrameMatch worst = FrameMatch::NotOurs;
        const int p =
            messageOf(combined, frameLine_.bytes.data(), frameLine_.count, lastPart_, worst);
        if (p < 0) {
            countOther(frameLine_, worst,
                       worst == FrameMatch::Cut
                           ? announcedLength(frameLine_.bytes.data(), frameLine_.count)
                           : 0);
            continue;
        }
        const auto part = static_cast<std::size_t>(p);
        // A message again, or a new run, closes the cycle before it: this line begins the next.
        if (cycleOpen_ && (inCycle_[part] != 0 || lineNewRun_)) {
            pendingLine_ = true;
            return emitCycle();
        }
        if (!cycleOpen_) {
            cycleOpen_ = true;
            cycleSound_ = true;
            rowLineNumber_ = frameLine_.lineNumber;
            rowMsOfDay_ = frameLine_.msOfDay;
            rowElapsed_ = lineElapsed_;
            rowRun_ = lineRun_;
            rowNewRun_ = lineNewRun_;
        }
        const CombinedMessages::Part& message = combined.parts[part];
        std::copy(frameLine_.bytes.begin() + HEADER_LENGTH,
                  frameLine_.bytes.begin() + message.def.length,
                  line.bytes.begin() + HEADER_LENGTH + message.dataAt);
        cycleSound_ = cycleSound_ && frameSum(frameLine_.bytes.data(), message.def.length) == 0;
        inCycle_[part] = 1;
        heard_[part] = 1;
        ++messageReplies[part];
        lastPart_ = p;
        if (std::all_of(inCycle_.begin(), inCycle_.end(), [](char in) { return in != 0; }))
            return emitCycle();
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
    if (listening)
        say("aldlview: %s: a listen log (kurto -l) from line %ld: what %ld %s brought, framed "
            "as kurto frames it: %ld %s, %ld stray %s in none",
            log, listenFrom, reads, plural(reads, "read", "reads"), framesHeard,
            plural(framesHeard, "frame", "frames"), listen_.strayBytes(),
            plural(listen_.strayBytes(), "byte", "bytes"));
    if (cutShort > 0)
        say("aldlview: %s: %ld %s cut short, left out", log, cutShort,
            plural(cutShort, "reply", "replies"));
    if (otherLength > 0) {
        // The lengths seen, once: "67 bytes", "45 and 67 bytes", "45, 60 and 67 bytes".
        const auto listed = [](const std::vector<int>& numbers) {
            std::string text;
            for (std::size_t i = 0; i < numbers.size(); ++i) {
                text += std::to_string(numbers[i]);
                text += i + 2 < numbers.size() ? ", " : i + 2 == numbers.size() ? " and " : "";
            }
            return text;
        };
        std::vector<int> seen;
        for (std::size_t n = 0; n < lengthsSeen.size(); ++n)
            if (lengthsSeen[n]) seen.push_back(static_cast<int>(n));
        std::vector<int> read;
        if (def.messages != nullptr)
            for (const CombinedMessages::Part& part : def.messages->parts)
                read.push_back(part.def.length);
        else
            read.push_back(def.length);
        const std::string name = logPath == "-" ? "LOG" : logPath;
        say("aldlview: %s: %ld %s of other messages left out: id 0x%02X mode %d, %s bytes long "
            "by %s length byte; %s reads those of %s (aldlview identify %s names their "
            "definitions; DEF,OTHER,... reads several messages, a row a cycle)",
            log, otherLength,
            listening ? plural(otherLength, "frame", "frames")
                      : plural(otherLength, "line", "lines"),
            def.id, def.mode, listed(seen).c_str(), plural(otherLength, "its", "their"),
            def.path.c_str(), listed(read).c_str(), name.c_str());
    }
    if (leftOut > 0)
        say("aldlview: %s: %ld %s left out: not replies of %s (id 0x%02X, mode %d, %d "
            "bytes)",
            log, leftOut,
            listening ? plural(leftOut, "frame", "frames") : plural(leftOut, "line", "lines"),
            def.path.c_str(), def.id, def.mode, def.length);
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
