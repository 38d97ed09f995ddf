// SPDX-License-Identifier: MIT
#include "line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

int lineOpen(Line& line, char* error, std::size_t errorSize) {
    line = Line{};
    line.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (line.master < 0) {
        std::snprintf(error, errorSize, "cannot open a pseudo-terminal: %s", std::strerror(errno));
        return -1;
    }
    if (grantpt(line.master) != 0 || unlockpt(line.master) != 0 ||
        ptsname_r(line.master, line.path, sizeof line.path) != 0) {
        std::snprintf(error, errorSize, "cannot prepare the pseudo-terminal: %s",
                      std::strerror(errno));
        lineClose(line);
        return -1;
    }
    line.slave = open(line.path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (line.slave < 0) {
        std::snprintf(error, errorSize, "cannot open %s: %s", line.path, std::strerror(errno));
        lineClose(line);
        return -1;
    }
    // Raw from the start, for tools that take the line as they find it; a tool that sets its own
    // line settings later simply replaces these.
    termios tio{};
    if (tcgetattr(line.slave, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(line.slave, TCSANOW, &tio);
    }
    int flags = fcntl(line.master, F_GETFL);
    if (flags < 0 || fcntl(line.master, F_SETFL, flags | O_NONBLOCK) != 0) {
        std::snprintf(error, errorSize, "cannot make the pseudo-terminal non-blocking: %s",
                      std::strerror(errno));
        lineClose(line);
        return -1;
    }
    return 0;
}

int lineUnread(const Line& line) {
    int n = 0;
    if (line.slave < 0 || ioctl(line.slave, FIONREAD, &n) != 0) return -1;
    return n;
}

void lineClose(Line& line) {
    if (line.slave >= 0) close(line.slave);
    if (line.master >= 0) close(line.master);
    line.slave = -1;
    line.master = -1;
}
