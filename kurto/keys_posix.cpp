// Keys from the controlling terminal (/dev/tty), in non-canonical, no-echo mode while sampling.
#include "keys.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr unsigned char ESCAPE = 0x1b;
// The codes after an escape come in one burst; a lone Escape key is followed by nothing.
constexpr int SEQUENCE_GAP_MS = 50;

int ttyFd = -1;
termios savedMode;
volatile std::sig_atomic_t modeChanged = 0;
// A key read off the terminal by keyWaiting, for readKey; -1 when none.
int waitingKey = -1;

bool byteWithin(int milliseconds) {
    pollfd p = {ttyFd, POLLIN, 0};
    return poll(&p, 1, milliseconds) == 1 && (p.revents & POLLIN) != 0;
}

// The terminal hung up (a dropped ssh session under nohup): it reads as end of file from now on,
// which is no key. Nothing is left to give back to it.
void dropTerminal() {
    modeChanged = 0;
    close(ttyFd);
    ttyFd = -1;
}

} // namespace

void keysBegin() {
    ttyFd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (ttyFd < 0) return;
    // A background job that touched the terminal would be stopped by SIGTTOU or SIGTTIN; its
    // keys belong to the foreground, so for it no key is waiting.
    termios mode;
    if (tcgetpgrp(ttyFd) != getpgrp() || tcgetattr(ttyFd, &mode) != 0) {
        close(ttyFd);
        ttyFd = -1;
        return;
    }
    savedMode = mode;
    // Ctrl+C keeps raising its signal (ISIG stays on), so a stop reaches the loop.
    mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    modeChanged = 1;
    if (tcsetattr(ttyFd, TCSANOW, &mode) != 0) keysEnd();
}

void keysEnd() {
    waitingKey = -1;
    if (ttyFd < 0) return;
    keysRestoreNow();
    close(ttyFd);
    ttyFd = -1;
}

void keysRestoreNow() {
    if (modeChanged == 0) return;
    tcsetattr(ttyFd, TCSANOW, &savedMode);
    modeChanged = 0;
}

bool keyWaiting() {
    if (ttyFd < 0) return false;
    if (waitingKey >= 0) return true;
    pollfd p = {ttyFd, POLLIN, 0};
    if (poll(&p, 1, 0) != 1) return false;
    // A hung-up terminal polls as readable too; only a byte that is actually read is a key.
    if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        dropTerminal();
        return false;
    }
    unsigned char code = 0;
    const ssize_t got = read(ttyFd, &code, 1);
    if (got == 1) {
        waitingKey = code;
        return true;
    }
    if (got == 0 || (errno != EINTR && errno != EAGAIN)) dropTerminal();
    return false;
}

int readKey() {
    if (!keyWaiting()) return 0;
    const int code = waitingKey;
    waitingKey = -1;
    if (code == ESCAPE) {
        unsigned char rest;
        while (byteWithin(SEQUENCE_GAP_MS) && read(ttyFd, &rest, 1) == 1) {
        }
    }
    return code;
}
