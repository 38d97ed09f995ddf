// SPDX-License-Identifier: MIT
#include "log_feed.h"

#include "decode.h"
#include "log_clock.h"
#include "log_follow.h"
#include "log_reader.h"
#include "marks.h"
#include "reply_json.h"
#include "reply_scan.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

namespace {

// How often the log is looked at when nothing came: a page has a reply within this of its line
// landing in the file (plus the write), well inside the tenth of a second a driver notices.
constexpr auto kLookEvery = std::chrono::milliseconds(20);

// When the log was last written, on the steady clock: the lines that were there before the
// server looked landed no later than that, not when the server read them.
StreamHub::Clock::time_point lastWritten(const std::string& path) {
    const auto now = StreamHub::Clock::now();
    std::error_code failed;
    const auto written = std::filesystem::last_write_time(path, failed);
    if (failed) return now;
    const auto ago = std::filesystem::file_time_type::clock::now() - written;
    if (ago <= ago.zero()) return now;
    return now - std::chrono::duration_cast<StreamHub::Clock::duration>(ago);
}

} // namespace

LiveFeed::LiveFeed(const FeedSetup& setup, StreamHub& hub) : setup_(setup), hub_(hub) {}

LiveFeed::~LiveFeed() {
    stop();
}

void LiveFeed::start() {
    thread_ = std::thread([this] { run(); });
}

void LiveFeed::stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
}

void LiveFeed::run() {
    const Definition& def = *setup_.def;
    // From the log's start: its last minute is what a page opened now shows first.
    LogFollower follower(setup_.logPath, true);
    std::vector<std::string> lines;
    LogLine line;
    Decoded decoded;
    LogClock clock;
    std::string why;
    std::string event;
    long seq = 0;
    // The wideband's log beside the log, followed as it grows; read again from its start with a
    // new log.
    const int widebandAt = widebandValuesAt(def);
    std::unique_ptr<WidebandMerge> wideband;
    const auto openWideband = [&] {
        wideband.reset();
        if (setup_.wideband.path.empty() || widebandAt < 0) return;
        wideband = std::make_unique<WidebandMerge>(setup_.wideband);
        if (!wideband->open(why)) {
            std::fprintf(stderr, "aldlview: %s\n", why.c_str());
            wideband.reset();
        }
    };
    openWideband();
    bool caughtUp = false; // past what the log held when the server started
    while (!stopping_) {
        const FollowEvent happened = follower.poll(lines);
        const auto landed = caughtUp ? StreamHub::Clock::now() : lastWritten(setup_.logPath);
        if (happened != FollowEvent::Lines) caughtUp = true;
        if (happened == FollowEvent::Restarted) {
            clock = LogClock{};
            seq = 0;
            hub_.restart();
            openWideband();
        }
        for (const std::string& text : lines) {
            if (text.find_first_not_of(" \t") == std::string::npos) continue; // blank: no line
            if (!parseLogLine(text.data(), text.size(), line, why)) {
                ++unreadable_;
                continue;
            }
            // The clock runs over every readable line, as the verbs' scan has it.
            ClockStep step = ClockStep::Forward;
            const long long elapsed = elapsedMs(clock, line.msOfDay, step);
            if (matchFrame(def, line.bytes.data(), line.count) != FrameMatch::Ours) continue;
            decodeFrame(def, line.bytes.data(), line.count, decoded);
            if (widebandAt >= 0)
                fillWidebandValues(wideband != nullptr ? wideband->nearest(clock, true) : nullptr,
                                   decoded, static_cast<std::size_t>(widebandAt));
            ++seq;
            ++replies_;
            lastMsOfDay_ = line.msOfDay;
            if (!meetsAll(setup_.where, def, decoded)) continue;
            event.assign("event: reply\ndata: ");
            appendReplyJson(event, def, setup_.values, decoded, seq, line.msOfDay, elapsed);
            event += "\n\n";
            hub_.publish(event, static_cast<double>(elapsed) / 1000.0, landed);
        }
        if (happened != FollowEvent::Lines) std::this_thread::sleep_for(kLookEvery);
    }
}

bool readReplayLog(const FeedSetup& setup, std::string& json, long& replies) {
    const Definition& def = *setup.def;
    ReplyScan scan(def, setup.logPath);
    scan.useWideband(setup.wideband);
    if (!scan.open()) return false;
    std::vector<ReplyTime> times;
    json = "{\"replies\":[";
    bool first = true;
    while (scan.next()) {
        times.push_back({scan.line.msOfDay, scan.elapsed});
        if (!meetsAll(setup.where, def, scan.decoded)) continue;
        if (!first) json += ',';
        first = false;
        appendReplyJson(json, def, setup.values, scan.decoded, scan.replies, scan.line.msOfDay,
                        scan.elapsed);
    }
    replies = scan.replies;
    if (!scan.finish() && scan.replies == 0) return false;
    std::vector<Mark> marks;
    std::vector<std::string> warnings;
    std::string why;
    const std::string marksPath = marksPathFor(setup.logPath);
    if (!readMarks(marksPath, marks, warnings, why))
        std::fprintf(stderr, "aldlview: %s\n", why.c_str());
    for (const std::string& warning : warnings)
        std::fprintf(stderr, "aldlview: %s\n", warning.c_str());
    json += "],\"marks\":";
    appendMarksJson(json, marks, times);
    json += '}';
    return true;
}
