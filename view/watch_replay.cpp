// SPDX-License-Identifier: MIT
#include "watch_replay.h"

#include <cerrno>
#include <cstring>

LogReplay::~LogReplay() {
    if (reader_.file != nullptr) std::fclose(reader_.file);
}

bool LogReplay::open(std::string& why) {
    if (reader_.file != nullptr) std::fclose(reader_.file);
    reader_ = LogReader{};
    clock_ = LogClock{};
    reader_.file = std::fopen(path_.c_str(), "rb");
    if (reader_.file == nullptr) {
        why = path_ + ": cannot open: " + std::strerror(errno);
        return false;
    }
    played_ = 0;
    playedMs_ = 0;
    readAhead();
    return true;
}

void LogReplay::readAhead() {
    std::string why;
    for (;;) {
        const LogRead read = readLogLine(reader_, next_, why);
        pending_ = read != LogRead::End;
        nextReadable_ = read == LogRead::Reply;
        // A line that is no log line has no time of its own: it plays with the one before.
        if (nextReadable_) {
            ClockStep step = ClockStep::Forward;
            nextMs_ = elapsedMs(clock_, next_.msOfDay, step);
        } else {
            nextMs_ = playedMs_;
        }
        // Another run's lines are passed over (those before a line of the run asked for belong
        // to the run before it); past the run, the replay is at its end.
        const int run = clock_.started ? clock_.run : 1;
        if (onlyRun_ == 0 || !pending_ || run == onlyRun_) return;
        if (run > onlyRun_) {
            pending_ = false;
            return;
        }
    }
}

bool LogReplay::step(WatchModel& model) {
    if (!pending_) return false;
    if (nextReadable_)
        model.addLine(next_);
    else
        model.addUnreadable();
    playedMs_ = nextMs_;
    ++played_;
    readAhead();
    return true;
}

void LogReplay::playTo(WatchModel& model, long long ms) {
    while (pending_ && nextMs_ <= ms)
        step(model);
}

void LogReplay::stepBack(WatchModel& model) {
    const long target = played_ - 1;
    std::string why;
    model.reset();
    if (target < 0 || !open(why)) return;
    while (played_ < target && step(model)) {
    }
}
