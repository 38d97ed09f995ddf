// SPDX-License-Identifier: MIT
// The file a LogFollower reads, as the platform reads it: never in kurto's way, which goes on
// writing, replacing and removing it while it is read (POSIX holds it open; Windows, which
// would refuse kurto a replace of a file held open, opens it for each look). One backend per
// platform (log_follow_posix.cpp, log_follow_win32.cpp); the follower's logic (log_follow.cpp)
// holds no system call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

using FollowedHandle = std::intptr_t;
constexpr FollowedHandle kNotFollowed = -1;

// Which file a name stands for, so a log replaced under its name is told from one written on.
struct FileIdentity {
    unsigned long long volume = 0;
    unsigned long long index = 0;
    bool operator==(const FileIdentity&) const = default;
};

// kNotFollowed when there is no such file (or it cannot be read).
FollowedHandle openFollowed(const std::string& path);
void closeFollowed(FollowedHandle file);
// The open file's identity and size; false when the system cannot say.
bool followedState(FollowedHandle file, FileIdentity& identity, long long& size);
// The identity of the file the name stands for now; false when there is none.
bool identityByName(const std::string& path, FileIdentity& identity);
// Reads up to `size` bytes at `offset`; the count, 0 at the end, -1 on a fault.
long long readFollowed(FollowedHandle file, char* out, std::size_t size, long long offset);
