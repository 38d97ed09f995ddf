// SPDX-License-Identifier: MIT
#include "wideband_merge.h"

#include "open_file.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>

namespace {

constexpr long long kDayMs = 24LL * 60 * 60 * 1000;
constexpr long long kHalfDayMs = kDayMs / 2;
// The readings held at most: a window's worth at any rate a controller sends (a thousand a
// second over a window of two seconds); past it the oldest go.
constexpr std::size_t kRingMax = 2048;
// A clock that goes back by less than this is the clock corrected, not another run.
constexpr long long kRunStepMs = 60 * 1000;

const char* plural(long n, const char* one, const char* many) {
    return n == 1 ? one : many;
}

} // namespace

bool addWidebandValues(Definition& def, std::string& why) {
    for (const char* name : {kWbAfrName, kWbLambdaName, kWbStatusName}) {
        bool taken = columnIndex(def, name) >= 0;
        for (const TextDef& text : def.texts)
            taken = taken || text.name == name;
        if (taken) {
            why = def.path + " has a value named '" + name +
                  "' of its own, which the wideband's would take: rename it in the definition";
            return false;
        }
    }
    ValueDef afr;
    afr.name = kWbAfrName;
    afr.decimals = 2;
    afr.external = true;
    afr.longWay = true;
    ValueDef lambda = afr;
    lambda.name = kWbLambdaName;
    lambda.decimals = 3;
    // A gauge's scale (valueRange): what a gasoline engine's exhaust reads, rich to lean.
    afr.table = {{0, 10.0}, {1, 20.0}};
    lambda.table = {{0, 0.68}, {1, 1.36}};
    ValueDef status = afr;
    status.table.clear();
    status.name = kWbStatusName;
    status.decimals = 0;
    for (int n = 0; n < kWbStates; ++n)
        status.states.emplace_back(n, wbStatusWord(n));
    for (int code = 1; code <= kWbErrorCodeMax; ++code) {
        WbLine line;
        line.state = WbState::Error;
        line.errorCode = code;
        const int number = wbStatusNumber(line);
        status.states.emplace_back(number, wbStatusWord(number));
    }
    def.values.push_back(std::move(afr));
    def.values.push_back(std::move(lambda));
    def.values.push_back(std::move(status));
    return true;
}

int widebandValuesAt(const Definition& def) {
    const int at = columnIndex(def, kWbAfrName);
    if (at < 0 || at >= static_cast<int>(def.values.size()) ||
        !def.values[static_cast<std::size_t>(at)].external)
        return -1;
    return at;
}

void fillWidebandValues(const WbLine* reading, Decoded& decoded, std::size_t at) {
    constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
    double* values = decoded.values.data() + at;
    double* raws = decoded.raws.data() + at;
    if (reading == nullptr) {
        for (int i = 0; i < 3; ++i)
            values[i] = raws[i] = kNone;
        return;
    }
    const bool mixture = reading->state == WbState::Ok;
    values[0] = raws[0] = mixture ? reading->afr : kNone;
    values[1] = raws[1] = mixture ? reading->lambda : kNone;
    values[2] = raws[2] = wbStatusNumber(*reading);
}

WidebandMerge::WidebandMerge(WidebandSettings settings) : settings_(std::move(settings)) {}

WidebandMerge::~WidebandMerge() {
    if (reader_.file != nullptr) std::fclose(reader_.file);
}

bool WidebandMerge::open(std::string& why) {
    const char* path = settings_.path.c_str();
    if (std::filesystem::is_directory(settings_.path)) {
        why = settings_.path + ": cannot open: " + std::strerror(EISDIR);
        return false;
    }
    reader_.file = openFile(path, "rb");
    if (reader_.file == nullptr) {
        why = settings_.path + ": cannot open: " + std::strerror(errno);
        return false;
    }
    ring_.resize(kRingMax);
    return true;
}

void WidebandMerge::say(const char* format, ...) {
    char text[1024];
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

long long WidebandMerge::timeOf(const WbLine& line) {
    if (!wbStarted_) {
        wbStarted_ = true;
        wbLastMs_ = line.msOfDay;
        return line.msOfDay;
    }
    const long delta = line.msOfDay - wbLastMs_;
    if (delta < -kHalfDayMs) {
        wbDayBase_ += kDayMs;
    } else if (delta < -kRunStepMs) {
        aheadStartsRun_ = true;
    }
    wbLastMs_ = line.msOfDay;
    return wbDayBase_ + line.msOfDay;
}

bool WidebandMerge::pull(bool follow) {
    if (haveAhead_) return true;
    if (reader_.file == nullptr) return false;
    for (;;) {
        const LogRead read = readWbLine(reader_, ahead_.line, why_, follow);
        if (read == LogRead::End) return false;
        if (read == LogRead::Blank) continue;
        if (read == LogRead::Unreadable) {
            ++unreadable_;
            say("aldlview: %s:%ld: not a wideband reading: %s", settings_.path.c_str(),
                ahead_.line.lineNumber, why_.c_str());
            continue;
        }
        ++readings_;
        if (wbFirstMs_ < 0) wbFirstMs_ = ahead_.line.msOfDay;
        wbLastSeenMs_ = ahead_.line.msOfDay;
        ahead_.ms = timeOf(ahead_.line) - settings_.lagMs;
        haveAhead_ = true;
        return true;
    }
}

void WidebandMerge::align(long long logMs, const Held& held) {
    // Whole days only: the two clocks agree on the time of day, never on the date.
    long long shift = 0;
    const long long at = held.ms + settings_.lagMs;
    while (at + offset_ + shift - logMs > kHalfDayMs)
        shift -= kDayMs;
    while (at + offset_ + shift - logMs < -kHalfDayMs)
        shift += kDayMs;
    offset_ += shift;
}

const WbLine* WidebandMerge::nearest(const LogClock& log, bool follow) {
    ++replies_;
    const long long now = log.dayBase + log.lastMs;
    if (logFirstMs_ < 0) logFirstMs_ = log.lastMs;
    logLastMs_ = log.lastMs;
    const long long window = settings_.windowMs;

    const bool newRun = aligned_ && now < lastNow_ - kRunStepMs;
    lastNow_ = now;
    if (newRun) {
        // The rest of the wideband's run belongs with the run the log has left.
        ringCount_ = 0;
        while (pull(follow) && !aheadStartsRun_) {
            haveAhead_ = false;
            ++leftAside_;
        }
        if (haveAhead_) {
            aheadStartsRun_ = false;
            align(now, ahead_);
        }
    }
    if (!aligned_ && pull(follow)) {
        aligned_ = true;
        align(now, ahead_);
    }
    while (pull(follow) && !aheadStartsRun_ && ahead_.ms + offset_ <= now + window) {
        Held& slot = ring_[(ringHead_ + ringCount_) % kRingMax];
        slot = ahead_;
        slot.ms += offset_;
        if (ringCount_ == kRingMax)
            ringHead_ = (ringHead_ + 1) % kRingMax;
        else
            ++ringCount_;
        haveAhead_ = false;
    }
    while (ringCount_ > 0 && ring_[ringHead_].ms < now - window) {
        ringHead_ = (ringHead_ + 1) % kRingMax;
        --ringCount_;
    }
    const Held* best = nullptr;
    long long bestGap = 0;
    for (std::size_t i = 0; i < ringCount_; ++i) {
        const Held& held = ring_[(ringHead_ + i) % kRingMax];
        const long long gap = std::llabs(held.ms - now);
        if (gap <= window && (best == nullptr || gap < bestGap)) {
            best = &held;
            bestGap = gap;
        }
    }
    last_ = best != nullptr ? &best->line : nullptr;
    if (best == nullptr) {
        ++none_;
        return nullptr;
    }
    if (best->line.state == WbState::Ok)
        ++mixtures_;
    else
        ++byStatus_[static_cast<std::size_t>(wbStatusNumber(best->line))];
    return &best->line;
}

bool WidebandMerge::finish() {
    const char* path = settings_.path.c_str();
    if (reader_.file != nullptr && std::ferror(reader_.file))
        say("aldlview: %s: cannot read to its end: %s", path, std::strerror(errno));
    if (unreadable_ > 0)
        say("aldlview: %s: %ld %s skipped: not wideband readings", path, unreadable_,
            plural(unreadable_, "line", "lines"));
    long without = 0;
    std::string statuses;
    for (std::size_t n = 0; n < byStatus_.size(); ++n) {
        if (byStatus_[n] == 0) continue;
        without += byStatus_[n];
        if (!statuses.empty()) statuses += ", ";
        statuses += wbStatusWord(static_cast<int>(n)) + " " + std::to_string(byStatus_[n]);
    }
    if (without > 0)
        say("aldlview: %s: %ld %s met a reading with no mixture (%s): %s and %s are empty "
            "there",
            path, without, plural(without, "reply", "replies"), statuses.c_str(), kWbAfrName,
            kWbLambdaName);
    if (readings_ == 0) {
        say("aldlview: %s: no wideband reading in it", path);
    } else if (none_ > 0) {
        char lag[64] = "";
        if (settings_.lagMs != 0)
            std::snprintf(lag, sizeof lag, " (the readings moved back by a lag of %ld ms)",
                          settings_.lagMs);
        say("aldlview: %s: %ld of %ld %s had no reading within %ld ms%s: %s, %s and %s are empty "
            "there",
            path, none_, replies_, plural(replies_, "reply", "replies"), settings_.windowMs, lag,
            kWbAfrName, kWbLambdaName, kWbStatusName);
        if (none_ == replies_ && logFirstMs_ >= 0) {
            char logFrom[16], logTo[16], wbFrom[16], wbTo[16];
            formatTimeOfDay(logFirstMs_, logFrom, sizeof logFrom);
            formatTimeOfDay(logLastMs_, logTo, sizeof logTo);
            formatTimeOfDay(wbFirstMs_, wbFrom, sizeof wbFrom);
            formatTimeOfDay(wbLastSeenMs_, wbTo, sizeof wbTo);
            say("aldlview: %s: its readings run from %s to %s, the log's replies from %s to %s: "
                "is it the wideband log of another drive?",
                path, wbFrom, wbTo, logFrom, logTo);
        }
    }
    if (leftAside_ > 0)
        say("aldlview: %s: %ld %s of a run the log has no run for left aside (the two logs' "
            "runs are paired in order)",
            path, leftAside_, plural(leftAside_, "reading", "readings"));
    return unreadable_ == 0;
}
