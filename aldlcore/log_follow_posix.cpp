// SPDX-License-Identifier: MIT
#include "followed_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FollowedHandle openFollowed(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return fd < 0 ? kNotFollowed : fd;
}

void closeFollowed(FollowedHandle file) {
    if (file != kNotFollowed) ::close(static_cast<int>(file));
}

bool followedState(FollowedHandle file, FileIdentity& identity, long long& size) {
    struct stat st {};
    if (fstat(static_cast<int>(file), &st) != 0) return false;
    identity = {static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino)};
    size = st.st_size;
    return true;
}

bool identityByName(const std::string& path, FileIdentity& identity) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    identity = {static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino)};
    return true;
}

long long readFollowed(FollowedHandle file, char* out, std::size_t size, long long offset) {
    const ssize_t got = pread(static_cast<int>(file), out, size, static_cast<off_t>(offset));
    return got < 0 ? -1 : got;
}
