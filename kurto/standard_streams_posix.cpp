// SPDX-License-Identifier: MIT
#include "standard_streams.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

void openMissingStandardStreams() {
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
        if (fcntl(stream, F_GETFD) >= 0 || errno != EBADF) continue;
        // The streams below this one are open by now, so the null device lands on it.
        const int null = open("/dev/null", O_RDWR);
        if (null < 0 || null == stream) continue;
        dup2(null, stream);
        close(null);
    }
}
