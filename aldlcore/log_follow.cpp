// SPDX-License-Identifier: MIT
#include "log_follow.h"

#include <utility>

namespace {
constexpr std::size_t kLongestLine = 4096;
}

LogFollower::LogFollower(std::string path, bool fromStart)
    : path_(std::move(path)), fromStart_(fromStart) {}

LogFollower::~LogFollower() {
    close();
}

void LogFollower::close() {
    closeFollowed(file_);
    file_ = kNotFollowed;
    partial_.clear();
    skipToLineEnd_ = false;
    offset_ = 0;
}

bool LogFollower::open(bool atEnd) {
    file_ = openFollowed(path_);
    if (file_ == kNotFollowed) return false;
    long long size = 0;
    followedState(file_, identity_, size);
    offset_ = 0;
    firstLine_ = !atEnd || size == 0;
    if (atEnd && size > 0) {
        // Start after the last line end: a line being written as we open is left out whole.
        char last = '\n';
        if (readFollowed(file_, &last, 1, size - 1) == 1 && last != '\n') skipToLineEnd_ = true;
        offset_ = size;
    }
    return true;
}

FollowEvent LogFollower::poll(std::vector<std::string>& lines, std::size_t maxBytes) {
    lines.clear();
    bool restarted = false;
    if (file_ == kNotFollowed) {
        // Only a log that is there at the first look starts at its end: one that appears later
        // is all new.
        const bool firstLook = !looked_;
        looked_ = true;
        if (!open(firstLook && !fromStart_)) return FollowEvent::Waiting;
    } else {
        FileIdentity byName;
        FileIdentity opened;
        long long size = offset_;
        const bool named = identityByName(path_, byName);
        followedState(file_, opened, size);
        const bool replaced = named && !(byName == identity_);
        if (replaced || size < offset_) {
            close();
            if (!open(false)) return FollowEvent::Waiting;
            restarted = true;
        }
        // A log removed and not yet written again keeps being read: kurto may still hold it.
    }

    char block[65536];
    std::size_t taken = 0;
    while (taken < maxBytes) {
        const long long got = readFollowed(file_, block, sizeof block, offset_);
        if (got <= 0) break;
        offset_ += got;
        taken += static_cast<std::size_t>(got);
        for (long long i = 0; i < got; ++i) {
            const char c = block[i];
            if (c != '\n') {
                if (!skipToLineEnd_) partial_ += c;
                // No log line is this long: hand it on as it is (it is counted as no log line)
                // rather than holding a file without line ends.
                if (partial_.size() > kLongestLine) {
                    lines.push_back(std::move(partial_));
                    firstLine_ = false;
                    partial_.clear();
                    skipToLineEnd_ = true;
                }
                continue;
            }
            if (skipToLineEnd_) {
                skipToLineEnd_ = false;
                continue;
            }
            if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
            // An editor's byte-order mark before the file's first line is no part of it.
            if (firstLine_ && partial_.rfind("\xEF\xBB\xBF", 0) == 0) partial_.erase(0, 3);
            firstLine_ = false;
            lines.push_back(std::move(partial_));
            partial_.clear();
        }
    }
    if (restarted) return FollowEvent::Restarted;
    return lines.empty() ? FollowEvent::Nothing : FollowEvent::Lines;
}
