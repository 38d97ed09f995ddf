// SPDX-License-Identifier: MIT
// watch --replay: a finished log played into the live view in its own time. This part reads the
// log and moves through it, reply by reply or up to a moment of the log's time; the terminal's
// loop (watch_screen_posix.cpp) decides when, from the wall clock and the keys.
#pragma once

#include "log_clock.h"
#include "log_reader.h"
#include "watch.h"

#include <string>

class LogReplay {
  public:
    // `onlyRun` not 0: only the lines of that run of the log (log_clock.h) are played.
    explicit LogReplay(std::string path, int onlyRun = 0)
        : path_(std::move(path)), onlyRun_(onlyRun) {}
    ~LogReplay();
    LogReplay(const LogReplay&) = delete;
    LogReplay& operator=(const LogReplay&) = delete;

    // Opens the log (again, from its start); false with `why` when it cannot be read.
    bool open(std::string& why);

    // Hands `model` every line up to `ms` of the log's time (milliseconds since its first line).
    void playTo(WatchModel& model, long long ms);
    // Hands `model` the next line; false at the end.
    bool step(WatchModel& model);
    // One line back: the model is built again from the log's start up to the line before.
    void stepBack(WatchModel& model);

    bool atEnd() const { return !pending_; }
    // The log's time of the last line handed over, and of the next one (-1 at the end).
    long long playedMs() const { return playedMs_; }
    long long nextMs() const { return pending_ ? nextMs_ : -1; }
    long played() const { return played_; } // lines handed over

  private:
    void readAhead();
    std::string path_;
    int onlyRun_ = 0;
    LogReader reader_;
    LogClock clock_;
    LogLine next_;
    bool nextReadable_ = false;
    bool pending_ = false; // next_ holds a line not yet handed over
    long long nextMs_ = 0;
    long long playedMs_ = 0;
    long played_ = 0;
};
