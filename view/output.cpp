// SPDX-License-Identifier: MIT
#include "output.h"

#include "open_file.h"
#include "verb.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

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
        std::error_code ignored;
        made_ = !std::filesystem::exists(path, ignored);
        file_ = openFile(path.c_str(), "wb");
        if (file_ == nullptr) {
            std::fprintf(stderr, "aldlview: %s: cannot write: %s\n", path.c_str(),
                         std::strerror(errno));
            return false;
        }
    }
    std::setvbuf(file_, nullptr, _IOFBF, kBufferBytes);
    return true;
}

void Output::write(const char* data, std::size_t size) {
    if (std::fwrite(data, 1, size, file_) != size && writeError_ == 0) writeError_ = errno;
}

int Output::close() {
    if (file_ == nullptr) return kExitOk;
    // The cause of the first failure: a later flush of what is left may report none.
    errno = 0;
    bool ok = std::fflush(file_) == 0 && !std::ferror(file_) && writeError_ == 0;
    if (writeError_ == 0) writeError_ = errno;
    if (file_ == stdout)
        std::clearerr(stdout);
    else if (std::fclose(file_) != 0 && ok) {
        ok = false;
        writeError_ = errno;
    }
    const bool wasStdout = file_ == stdout;
    file_ = nullptr;
    if (ok) return kExitOk;
    std::error_code ignored;
    const bool removed = !wasStdout && made_ && std::filesystem::is_regular_file(path_, ignored) &&
                         std::remove(path_.c_str()) == 0;
    std::fprintf(stderr, "aldlview: %s: cannot write: %s%s\n", path_.c_str(),
                 writeError_ != 0 ? std::strerror(writeError_) : "the system gave no reason",
                 removed ? "; the unfinished file is removed" : "");
    return kExitFault;
}
