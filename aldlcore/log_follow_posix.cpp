// SPDX-License-Identifier: MIT
#include "log_follow.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    partial_.clear();
    skipToLineEnd_ = false;
    offset_ = 0;
}

bool LogFollower::open(bool atEnd) {
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
    struct stat st {};
    fstat(fd_, &st);
    device_ = st.st_dev;
    inode_ = st.st_ino;
    offset_ = 0;
    firstLine_ = !atEnd || st.st_size == 0;
    if (atEnd && st.st_size > 0) {
        // Start after the last line end: a line being written as we open is left out whole.
        char last = '\n';
        if (pread(fd_, &last, 1, st.st_size - 1) == 1 && last != '\n') skipToLineEnd_ = true;
        offset_ = st.st_size;
    }
    return true;
}

FollowEvent LogFollower::poll(std::vector<std::string>& lines, std::size_t maxBytes) {
    lines.clear();
    bool restarted = false;
    if (fd_ < 0) {
        // Only a log that is there at the first look starts at its end: one that appears later
        // is all new.
        const bool firstLook = !looked_;
        looked_ = true;
        if (!open(firstLook && !fromStart_)) return FollowEvent::Waiting;
    } else {
        struct stat byName {};
        struct stat opened {};
        const bool named = stat(path_.c_str(), &byName) == 0;
        fstat(fd_, &opened);
        const bool replaced = named && (static_cast<unsigned long long>(byName.st_ino) != inode_ ||
                                        static_cast<unsigned long long>(byName.st_dev) != device_);
        if (replaced || opened.st_size < offset_) {
            close();
            if (!open(false)) return FollowEvent::Waiting;
            restarted = true;
        }
        // A log removed and not yet written again keeps being read: kurto may still hold it.
    }

    char block[65536];
    std::size_t taken = 0;
    while (taken < maxBytes) {
        const ssize_t got = pread(fd_, block, sizeof block, offset_);
        if (got <= 0) break;
        offset_ += got;
        taken += static_cast<std::size_t>(got);
        for (ssize_t i = 0; i < got; ++i) {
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
