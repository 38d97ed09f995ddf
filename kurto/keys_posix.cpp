// SPDX-License-Identifier: MIT
// Keys from the controlling terminal (/dev/tty), in non-canonical, no-echo mode while sampling.
// The key mode is kurto's only while it is the terminal's foreground job: a job stopped with
// Ctrl+Z hands the terminal back in its own mode before it stops, and takes the key mode again
// when it is continued in the foreground (under a shell that restores nothing, such as dash,
// as much as under one that does).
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

constexpr int JOB_SIGNALS[] = {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT};
constexpr int JOB_SIGNAL_COUNT = sizeof JOB_SIGNALS / sizeof JOB_SIGNALS[0];

// Read by the job-control handlers, so the same types as a flag would have.
volatile std::sig_atomic_t ttyFd = -1;
volatile std::sig_atomic_t keysWanted = 0;
volatile std::sig_atomic_t modeChanged = 0;
termios savedMode; // the terminal's own mode, as it was when kurto took the key mode
termios keyMode;
struct sigaction previousJobActions[JOB_SIGNAL_COUNT];
bool jobHandlersInstalled = false;
// A key read off the terminal by keyWaiting, for readKey; -1 when none.
int waitingKey = -1;

bool byteWithin(int milliseconds) {
    pollfd p = {ttyFd, POLLIN, 0};
    return poll(&p, 1, milliseconds) == 1 && (p.revents & POLLIN) != 0;
}

sigset_t jobSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signalNumber : JOB_SIGNALS)
        sigaddset(&set, signalNumber);
    return set;
}

bool inForeground() {
    return ttyFd >= 0 && tcgetpgrp(ttyFd) == getpgrp();
}

bool sameMode(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

// Sets the terminal's mode with SIGTTOU held off: from the background the change then simply
// happens instead of stopping the process on its way out. Async-signal-safe.
bool setMode(const termios& mode) {
    sigset_t ttou, before;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &before);
    const bool set = tcsetattr(ttyFd, TCSANOW, &mode) == 0;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return set;
}

// Takes the key mode, remembering the terminal's own mode first: it may have changed while the
// job was stopped. Only the foreground job does; async-signal-safe.
void takeKeyMode() {
    if (keysWanted == 0 || modeChanged != 0 || !inForeground()) return;
    termios mode;
    if (tcgetattr(ttyFd, &mode) != 0) return;
    savedMode = mode;
    // Ctrl+C keeps raising its signal (ISIG stays on), so a stop reaches the loop.
    mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    keyMode = mode;
    modeChanged = 1;
    if (!setMode(mode)) modeChanged = 0;
}

// Gives the terminal its own mode back. From the background only while the terminal still holds
// the key mode: otherwise the shell has set its own since, which is not to be overwritten.
void giveModeBack() {
    if (modeChanged == 0) return;
    termios now;
    if (inForeground() || (tcgetattr(ttyFd, &now) == 0 && sameMode(now, keyMode)))
        setMode(savedMode);
    modeChanged = 0;
}

void setJobAction(int signalNumber, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    // Nothing kurto waits for is cut short by a pause of the job.
    action.sa_flags = SA_RESTART;
    action.sa_mask = jobSignalSet();
    sigaction(signalNumber, &action, nullptr);
}

// Ctrl+Z, or the terminal used from the background: hand the terminal back, then stop for real
// with the signal's own action, so the shell sees the job stopped as it expects.
void onJobStop(int signalNumber) {
    const int savedErrno = errno;
    giveModeBack();
    setJobAction(signalNumber, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    raise(signalNumber);
    sigprocmask(SIG_UNBLOCK, &only, nullptr); // the process stops here
    sigprocmask(SIG_BLOCK, &only, nullptr);
    setJobAction(signalNumber, onJobStop);
    // A stop that did not happen (an orphaned job ignores it) leaves the keys where they were.
    takeKeyMode();
    errno = savedErrno;
}

void onContinue(int) {
    const int savedErrno = errno;
    takeKeyMode();
    errno = savedErrno;
}

// Keeps the job-control handlers out while the keys change hands.
class JobSignalsHeld {
  public:
    JobSignalsHeld() {
        const sigset_t set = jobSignalSet();
        sigprocmask(SIG_BLOCK, &set, &before_);
    }
    ~JobSignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
    JobSignalsHeld(const JobSignalsHeld&) = delete;
    JobSignalsHeld& operator=(const JobSignalsHeld&) = delete;

  private:
    sigset_t before_;
};

// The terminal hung up (a dropped ssh session under nohup): it reads as end of file from now on,
// which is no key. Nothing is left to give back to it.
void dropTerminal() {
    const JobSignalsHeld held;
    modeChanged = 0;
    keysWanted = 0;
    close(ttyFd);
    ttyFd = -1;
}

} // namespace

void keysBegin() {
    const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    const JobSignalsHeld held;
    ttyFd = fd;
    keysWanted = 1;
    jobHandlersInstalled = true;
    for (int i = 0; i < JOB_SIGNAL_COUNT; ++i) {
        sigaction(JOB_SIGNALS[i], nullptr, &previousJobActions[i]);
        // A stop the caller chose to ignore stays ignored.
        if (previousJobActions[i].sa_handler == SIG_IGN && JOB_SIGNALS[i] != SIGCONT) continue;
        setJobAction(JOB_SIGNALS[i], JOB_SIGNALS[i] == SIGCONT ? onContinue : onJobStop);
    }
    // A job started in the background gets the keys when it is brought to the foreground.
    takeKeyMode();
}

void keysEnd() {
    waitingKey = -1;
    if (!jobHandlersInstalled) return;
    const JobSignalsHeld held;
    keysWanted = 0;
    giveModeBack();
    // Also after a hang-up, which closed the terminal but left the handlers in place.
    jobHandlersInstalled = false;
    for (int i = 0; i < JOB_SIGNAL_COUNT; ++i)
        sigaction(JOB_SIGNALS[i], &previousJobActions[i], nullptr);
    if (ttyFd >= 0) close(ttyFd);
    ttyFd = -1;
}

void keysRestoreNow() {
    giveModeBack();
}

bool keyWaiting() {
    if (waitingKey >= 0) return true;
    // Keys belong to the foreground job; reading them from the background would stop kurto.
    if (modeChanged == 0 || !inForeground()) return false;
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
