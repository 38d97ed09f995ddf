// SPDX-License-Identifier: MIT
#include "output.h"

#include "verb.h"

#include <cerrno>
#include <cstring>

namespace {

// Rows are written a few hundred bytes at a time; a large buffer keeps that to few system calls.
constexpr std::size_t kBufferBytes = 1 << 18;

} // namespace

Output::~Output() {
    if (file_ != nullptr && file_ != stdout) std::fclose(file_);
}

bool Output::open(const std::string& path) {
    path_ = path.empty() || path == "-" ? std::string("standard output") : path;
    if (path.empty() || path == "-") {
        file_ = stdout;
        useBinaryOutput(stdout);
    } else {
        file_ = std::fopen(path.c_str(), "wb");
        if (file_ == nullptr) {
            std::fprintf(stderr, "aldlview: %s: cannot write: %s\n", path.c_str(),
                         std::strerror(errno));
            return false;
        }
    }
    std::setvbuf(file_, nullptr, _IOFBF, kBufferBytes);
    return true;
}

int Output::close() {
    if (file_ == nullptr) return kExitOk;
    errno = 0;
    bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
    const int flushError = errno;
    if (file_ != stdout) ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    if (ok) return kExitOk;
    std::fprintf(stderr, "aldlview: %s: cannot write: %s\n", path_.c_str(),
                 std::strerror(flushError != 0 ? flushError : errno));
    return kExitFault;
}
