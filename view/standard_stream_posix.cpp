// SPDX-License-Identifier: MIT
#include "standard_stream.h"

#include <sys/stat.h>
#include <unistd.h>

bool isStandardStream(const std::string& path, StandardStream stream) {
    struct stat named {};
    struct stat open {};
    const int fd = stream == StandardStream::Input ? STDIN_FILENO : STDOUT_FILENO;
    if (stat(path.c_str(), &named) != 0 || fstat(fd, &open) != 0) return false;
    return S_ISREG(named.st_mode) && named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}
