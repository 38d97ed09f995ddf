// SPDX-License-Identifier: MIT
// Follows a log as kurto appends to it, as tail -F does: waits for it to appear, reads what is
// added, and starts again from the beginning when the log is replaced (another file under its
// name) or cut short. The reading is the platform's (followed_file.h), the rest is here.
#pragma once

#include "followed_file.h"

#include <string>
#include <vector>

enum class FollowEvent {
    Nothing,   // no new lines (they may still be on their way)
    Lines,     // new complete lines are in `lines`
    Waiting,   // there is no log under the name (yet)
    Restarted, // the log was replaced or cut short: what follows is a new log, read from its start
};

class LogFollower {
  public:
    // From the log's end (what is already there is left unread), or from its start. A log that
    // appears later, or replaces the first, is always read from its start.
    LogFollower(std::string path, bool fromStart);
    ~LogFollower();
    LogFollower(const LogFollower&) = delete;
    LogFollower& operator=(const LogFollower&) = delete;

    // Looks at the log once. New complete lines, without their line ends (LF or CR LF), go into
    // `lines` (cleared first); a partial last line waits for its end. Reads at most `maxBytes`
    // in one call, so a huge log read from its start still lets the screen answer keys.
    FollowEvent poll(std::vector<std::string>& lines, std::size_t maxBytes = 1 << 20);

  private:
    bool open(bool atEnd);
    void close();
    std::string path_;
    bool fromStart_;
    bool looked_ = false;
    FollowedHandle file_ = kNotFollowed;
    FileIdentity identity_;
    long long offset_ = 0;
    bool skipToLineEnd_ = false; // started at the end, inside a line
    bool firstLine_ = false;     // the next line is the file's first
    std::string partial_;
};
