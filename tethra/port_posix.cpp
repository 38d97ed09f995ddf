// SPDX-License-Identifier: MIT
// The POSIX (Linux) backend: a tty in raw mode set through termios2, so that any speed (8192
// baud has no B-constant) is set exactly; all waiting is done with ppoll() on a non-blocking
// descriptor against a monotonic clock, since VMIN/VTIME count in 100 ms steps.
//
// <termios.h> must stay out of this file: its struct termios clashes with the kernel's
// <asm/termbits.h>, which termios2 needs.
#include "line_check.h"
#include "port.h"
#include "settings_text.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// The record read, changed and written back by thInit, and the timeouts thTimeOut sets; Linux
// keeps no timeouts of its own.
struct termios2 line {};
LineSettings wanted{};
// The settings as the port had them, to tell what a driver kept from what it set.
LineSettings portHad{};
// The speed as the port had it, kept when the text names none: rewriting it as BOTHER could turn
// a driver's unset speed (0) into a hang-up.
tcflag_t portSpeedCode = 0;
speed_t portInSpeed = 0;
speed_t portOutSpeed = 0;
Timeouts timeouts{};
// The caller's timer slack while the port is open (-1: not changed).
long callerTimerSlack = -1;
// A read that ends by its gap limit ends a sample's turnaround: Linux lets a sleeping thread's
// timeout run late by its timer slack (50 us by default), every sample, so the port's waits are
// made precise while it is open.
constexpr unsigned long WAIT_TIMER_SLACK_NS = 1000;
constexpr std::chrono::microseconds LAST_STRETCH{300};
// A failure's account of our own, where the driver reported none (settings it did not take);
// lastErrorText() hands it out once, in place of the system's text.
char ownErrorText[256] = "";

int fdOf(Handle port) {
    return static_cast<int>(port);
}

// A device without modem lines (a pseudo-terminal) answers these; that is no fault.
bool noModemLines(int error) {
    return error == ENOTTY || error == EINVAL;
}

tcflag_t sizeFlag(int dataBits) {
    switch (dataBits) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    default:
        return CS8;
    }
}

int dataBitsOf(tcflag_t cflag) {
    switch (cflag & CSIZE) {
    case CS5:
        return 5;
    case CS6:
        return 6;
    case CS7:
        return 7;
    default:
        return 8;
    }
}

Parity parityOf(tcflag_t cflag) {
    if (!(cflag & PARENB)) return Parity::none;
    if (cflag & CMSPAR) return (cflag & PARODD) ? Parity::mark : Parity::space;
    return (cflag & PARODD) ? Parity::odd : Parity::even;
}

// What a line record says, in the terms of a settings text. Flow control off reads as DTR and
// RTS raised, which is how the library leaves the modem lines.
LineSettings settingsOf(const struct termios2& record) {
    LineSettings settings{};
    settings.baud = record.c_ospeed;
    settings.parity = parityOf(record.c_cflag);
    settings.dataBits = dataBitsOf(record.c_cflag);
    // With 5 data bits CSTOPB gives 1.5 stop bits, not 2.
    if (record.c_cflag & CSTOPB)
        settings.stopBits = settings.dataBits == 5 ? StopBits::oneAndHalf : StopBits::two;
    else
        settings.stopBits = StopBits::one;
    settings.xonXoff = (record.c_iflag & (IXON | IXOFF)) != 0;
    settings.outCtsFlow = (record.c_cflag & CRTSCTS) != 0;
    settings.rts = settings.outCtsFlow ? RtsControl::handshake : RtsControl::on;
    settings.dtr = DtrControl::on;
    return settings;
}

// Keeps a deadline within what the clock can hold (a century is as good as never).
long long capped(long long ms) {
    constexpr long long century = 100LL * 365 * 24 * 3600 * 1000;
    return ms < century ? ms : century;
}

// Set by interrupt(), from a signal handler; taken by the transfer it ends.
volatile std::sig_atomic_t interruptAsked = 0;

// Tells the waits of a transfer that a signal has come, without letting it in: signals stay
// held while a transfer runs, so its waits can tell one whose handler asks for interrupted calls
// to end (installed without SA_RESTART) from one whose handler wants them resumed. Kept from the
// first transfer to the port's close.
int signalFd = -1;
bool signalFdNarrowed = false;

sigset_t heldSignals() {
    sigset_t held;
    sigfillset(&held);
    // Faults still reach their handlers at once.
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT})
        sigdelset(&held, fault);
    return held;
}

// Holds signals off for the whole of a transfer and lets them in only when one has come during a
// wait, where the transfer decides whether to end or to wait on. One arriving between two system
// calls is thus seen by the next wait, never missed. Without a signalfd (none left to the
// process) every signal that comes ends the wait, as a handler without SA_RESTART would.
class SignalGate {
  public:
    SignalGate() : held_(heldSignals()), watched_(held_) {
        ::pthread_sigmask(SIG_BLOCK, &held_, &caller_);
        if (signalFd < 0)
            signalFd = ::signalfd(-1, &watched_, SFD_NONBLOCK | SFD_CLOEXEC);
        else if (signalFdNarrowed)
            ::signalfd(signalFd, &watched_, 0);
        signalFdNarrowed = false;
    }
    ~SignalGate() { ::pthread_sigmask(SIG_SETMASK, &caller_, nullptr); }
    SignalGate(const SignalGate&) = delete;
    SignalGate& operator=(const SignalGate&) = delete;

    const sigset_t* callerMask() const { return &caller_; }

    // True once: thInterrupt was called since the last transfer that took it.
    static bool takeInterrupt() {
        if (interruptAsked == 0) return false;
        interruptAsked = 0;
        return true;
    }

    // Signals are pending: lets in those the caller takes, so their handlers run now, and says
    // whether the wait must end: a handler installed without SA_RESTART ran, or thInterrupt was
    // called. One the caller blocks stays pending for it and is no longer watched here.
    bool signalEndsTheWait() {
        sigset_t pending;
        ::sigpending(&pending);
        bool ends = false;
        bool letIn = false;
        for (int number = 1; number < NSIG; ++number) {
            if (!sigismember(&pending, number) || !sigismember(&watched_, number)) continue;
            if (sigismember(&caller_, number)) {
                sigdelset(&watched_, number);
                signalFdNarrowed = true;
                continue;
            }
            struct sigaction action {};
            ::sigaction(number, nullptr, &action);
            const bool handled = action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
            if (handled && (action.sa_flags & SA_RESTART) == 0) ends = true;
            letIn = true;
        }
        if (signalFdNarrowed) ::signalfd(signalFd, &watched_, 0);
        if (letIn) {
            ::pthread_sigmask(SIG_SETMASK, &caller_, nullptr); // the handlers run here
            ::pthread_sigmask(SIG_BLOCK, &held_, nullptr);
        }
        return takeInterrupt() || ends;
    }

  private:
    sigset_t held_;
    sigset_t watched_;
    sigset_t caller_;
};

// resumed: a signal came whose handler wants the transfer to go on, with the time it has left.
enum class Wait { ready, timedOut, interrupted, resumed, failed };

// Waits for `events` until `deadline` (or without limit), or for a signal. A hang-up or error
// without the events asked for is an unplugged adapter or a closed far end: failed, with EIO as
// its cause.
Wait waitFor(int fd, short events, bool limited, Clock::time_point deadline, SignalGate& gate) {
    struct timespec left {};
    if (limited) {
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
        // A long sleep lets the processor sink into a deep idle state, from which the timer's
        // wake-up comes late; the last stretch is slept apart, from a shallow one, so the wait
        // ends on time (the callers wait again while their deadline is still ahead).
        if (ns > 2 * LAST_STRETCH) ns -= LAST_STRETCH;
        if (ns.count() > 0) {
            left.tv_sec = static_cast<time_t>(ns.count() / 1000000000);
            left.tv_nsec = static_cast<long>(ns.count() % 1000000000);
        }
    }
    struct pollfd watch[2] = {{fd, events, 0}, {signalFd, POLLIN, 0}};
    const bool signalsWatched = signalFd >= 0;
    const int ready = ::ppoll(watch, signalsWatched ? 2 : 1, limited ? &left : nullptr,
                              signalsWatched ? nullptr : gate.callerMask());
    if (ready < 0) {
        if (errno != EINTR) return Wait::failed;
        return signalsWatched ? Wait::resumed : Wait::interrupted;
    }
    if (ready == 0) return Wait::timedOut;
    // A stop first: data that came with it waits for the caller's next read.
    if (signalsWatched && (watch[1].revents & POLLIN) != 0)
        return gate.signalEndsTheWait() ? Wait::interrupted : Wait::resumed;
    if (watch[0].revents & events) return Wait::ready;
    errno = (watch[0].revents & POLLNVAL) ? EBADF : EIO;
    return Wait::failed;
}

// The system's words for these two cases speak of ioctls and retrying; the operator needs to
// hear what is wrong with the device named.
void noSerialPort(int fd, const char* device) {
    struct stat info {};
    const char* kind = "no terminal";
    if (::fstat(fd, &info) == 0) {
        if (S_ISREG(info.st_mode)) kind = "a regular file";
        if (S_ISFIFO(info.st_mode)) kind = "a pipe";
        if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) kind = "a device, but no terminal";
    }
    std::snprintf(ownErrorText, sizeof ownErrorText, "Not a serial port: %s is %s.", device, kind);
}

void heldElsewhere(const char* device) {
    std::snprintf(ownErrorText, sizeof ownErrorText,
                  "Device or resource busy: another program holds %s.", device);
}

} // namespace

// Port 1 is the first built-in port. Counted wide, so the lowest number names no device rather
// than overflowing; a number below 1 names none that exists.
void deviceName(int number, char* name, std::size_t size) {
    std::snprintf(name, size, "/dev/ttyS%lld", static_cast<long long>(number) - 1);
}

namespace {

// A caller started with standard input, output or error closed would get the port there, and
// whatever it prints would go onto the line: the port is moved above them.
int aboveStandardStreams(int fd) {
    if (fd < 0 || fd > STDERR_FILENO) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int error = errno;
    ::close(fd);
    errno = error;
    return moved;
}

} // namespace

Handle open(const char* device) {
    const int fd = aboveStandardStreams(::open(device, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    if (fd < 0) {
        // Another program's exclusive hold (TIOCEXCL) refuses the open itself.
        if (errno == EBUSY) heldElsewhere(device);
        return none;
    }
    // A regular file, /dev/null or any device that is no terminal opens like a port and would
    // fail only at its first settings call, as "Inappropriate ioctl for device". Say at the open
    // that it is no serial port.
    struct termios2 probe {};
    if (::ioctl(fd, TCGETS2, &probe) < 0) {
        const int error = errno;
        if (error == ENOTTY) noSerialPort(fd, device);
        ::close(fd);
        errno = error;
        return none;
    }
    // Not shared, like a Windows port: TIOCEXCL stops other openers except root, the advisory
    // lock stops other users of this library, root included. Neither is ours yet on the way out
    // here, so the descriptor closes without giving up a hold another program has.
    if (::flock(fd, LOCK_EX | LOCK_NB) < 0 || (::ioctl(fd, TIOCEXCL) < 0 && !noModemLines(errno))) {
        const int error = errno;
        if (error == EWOULDBLOCK) heldElsewhere(device);
        ::close(fd);
        errno = error;
        return none;
    }
    timeouts = Timeouts{};
    // A stop asked for before this port opened was not meant for it.
    interruptAsked = 0;
    if (callerTimerSlack < 0) {
        callerTimerSlack = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
        if (callerTimerSlack >= 0) ::prctl(PR_SET_TIMERSLACK, WAIT_TIMER_SLACK_NS, 0, 0, 0);
    }
    errno = 0;
    return fd;
}

bool setupQueues(Handle port, int, int) {
    // Linux sizes its tty buffers itself; only check the descriptor is there.
    return ::fcntl(fdOf(port), F_GETFD) >= 0;
}

bool readLineSettings(Handle port) {
    if (::ioctl(fdOf(port), TCGETS2, &line) < 0) return false;
    portSpeedCode = line.c_cflag & (CBAUD | CIBAUD);
    portInSpeed = line.c_ispeed;
    portOutSpeed = line.c_ospeed;
    portHad = settingsOf(line);
    wanted = portHad;
    return true;
}

bool applySettingsText(const char* text) {
    std::string_view refused;
    if (text != nullptr && ::applySettingsText(text, wanted, refused)) return true;
    // Say which part to mend: the code's message alone does not.
    if (text == nullptr)
        std::snprintf(ownErrorText, sizeof ownErrorText,
                      "The settings text is longer than 127 characters.");
    else if (refused.empty())
        std::snprintf(ownErrorText, sizeof ownErrorText, "The settings text has an empty field.");
    else
        std::snprintf(ownErrorText, sizeof ownErrorText,
                      "Can't read \"%.*s\" in the settings text.", static_cast<int>(refused.size()),
                      refused.data());
    errno = EINVAL;
    return false;
}

void fixFlowControl() {
    wanted.outCtsFlow = false;
    wanted.outDsrFlow = false;
    wanted.dtr = DtrControl::on;
    wanted.dsrSensitivity = false;
    wanted.xonXoff = false;
    wanted.rts = RtsControl::on;
}

bool writeLineSettings(Handle port) {
    const int fd = fdOf(port);
    // Linux has 1.5 stop bits only with 5 data bits (CSTOPB then means 1.5).
    if (wanted.stopBits == StopBits::oneAndHalf && wanted.dataBits != 5) {
        errno = EINVAL;
        return false;
    }
    // A raw, transparent line: every byte value passes unchanged both ways, nothing is echoed,
    // translated or turned into a signal, and the modem lines are not waited for.
    line.c_iflag = wanted.xonXoff ? (IXON | IXOFF) : 0;
    line.c_oflag = 0;
    line.c_lflag = 0;
    // HUPCL drops DTR and RTS on the last close, as a Windows port does when its handle closes.
    line.c_cflag = CREAD | CLOCAL | HUPCL | sizeFlag(wanted.dataBits);
    if (wanted.stopBits != StopBits::one) line.c_cflag |= CSTOPB;
    if (wanted.outCtsFlow) line.c_cflag |= CRTSCTS;
    switch (wanted.parity) {
    case Parity::none:
        break;
    case Parity::even:
        line.c_cflag |= PARENB;
        break;
    case Parity::odd:
        line.c_cflag |= PARENB | PARODD;
        break;
    case Parity::mark:
        line.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case Parity::space:
        line.c_cflag |= PARENB | CMSPAR;
        break;
    }
    if (wanted.baud == portOutSpeed) {
        line.c_cflag |= portSpeedCode;
        line.c_ispeed = portInSpeed;
        line.c_ospeed = portOutSpeed;
    } else {
        // BOTHER takes the speed as a number, exactly: 8192 has no B-constant.
        line.c_cflag |= BOTHER;
        line.c_ispeed = wanted.baud;
        line.c_ospeed = wanted.baud;
    }
    line.c_cc[VMIN] = 1;
    line.c_cc[VTIME] = 0;
    if (::ioctl(fd, TCSETS2, &line) < 0) return false;
    // Success only says the driver took the call: what it made of it shows in the read-back.
    struct termios2 made {};
    if (::ioctl(fd, TCGETS2, &made) < 0) return false;
    if (!lineAsAsked(wanted, portHad, settingsOf(made), ownErrorText, sizeof ownErrorText)) {
        errno = 0;
        return false;
    }

    int lines = 0;
    if (wanted.dtr == DtrControl::on) lines |= TIOCM_DTR;
    if (wanted.rts == RtsControl::on) lines |= TIOCM_RTS;
    if (lines != 0 && ::ioctl(fd, TIOCMBIS, &lines) < 0 && !noModemLines(errno)) return false;
    // Only now is the line what the link reads: bytes from an earlier user, at the old speed or
    // from an interface powering up on DTR do not count as the first echo or reply.
    ::ioctl(fd, TCFLSH, TCIFLUSH);
    errno = 0;
    return true;
}

bool readTimeouts(Handle port, Timeouts& out) {
    if (::fcntl(fdOf(port), F_GETFD) < 0) return false;
    out = timeouts;
    return true;
}

bool writeTimeouts(Handle port, const Timeouts& in) {
    if (::fcntl(fdOf(port), F_GETFD) < 0) return false;
    if (in.readInterval < 0 || in.readMultiplier < 0 || in.readConstant < 0 ||
        in.writeMultiplier < 0 || in.writeConstant < 0) {
        errno = EINVAL;
        return false;
    }
    timeouts = in;
    return true;
}

int read(Handle port, unsigned char* buffer, int count) {
    if (count < 0) {
        errno = EINVAL;
        return -1;
    }
    const int fd = fdOf(port);
    const auto start = Clock::now();
    const bool totalLimit = timeouts.readMultiplier != 0 || timeouts.readConstant != 0;
    const auto totalEnd =
        start +
        std::chrono::milliseconds(capped(static_cast<long long>(timeouts.readMultiplier) * count +
                                         timeouts.readConstant));
    const auto gap = std::chrono::milliseconds(timeouts.readInterval);
    SignalGate gate;
    if (SignalGate::takeInterrupt()) return 0;
    auto lastByte = start;
    int got = 0;
    while (got < count) {
        // The gap limit starts with the first byte; before it only the total limit counts.
        bool limited = totalLimit;
        auto deadline = totalEnd;
        if (got > 0 && timeouts.readInterval != 0 && (!limited || lastByte + gap < deadline)) {
            deadline = lastByte + gap;
            limited = true;
        }
        const Wait wait = waitFor(fd, POLLIN, limited, deadline, gate);
        // Bytes that came before a hang-up are handed out; the next read reports it, as the
        // line still fails then.
        if (wait == Wait::failed) return got > 0 ? got : -1;
        if (wait == Wait::interrupted)
            break; // a signal ends the read with what came, so the program can stop cleanly
        if (wait == Wait::resumed) continue;
        if (wait == Wait::timedOut) {
            if (Clock::now() >= deadline) break;
            continue;
        }
        const ssize_t n = ::read(fd, buffer + got, static_cast<std::size_t>(count - got));
        if (n > 0) {
            got += static_cast<int>(n);
            lastByte = Clock::now();
            continue;
        }
        if (n == 0) {
            // Readable yet nothing to read: the device is gone.
            errno = EIO;
            return got > 0 ? got : -1;
        }
        if (errno == EINTR) break;
        if (errno != EAGAIN) return got > 0 ? got : -1;
    }
    return got;
}

int write(Handle port, const unsigned char* buffer, int count) {
    if (count < 0) {
        errno = EINVAL;
        return -1;
    }
    const int fd = fdOf(port);
    const bool limited = timeouts.writeMultiplier != 0 || timeouts.writeConstant != 0;
    const auto deadline =
        Clock::now() +
        std::chrono::milliseconds(static_cast<long long>(timeouts.writeMultiplier) * count +
                                  timeouts.writeConstant);
    SignalGate gate;
    if (SignalGate::takeInterrupt()) return 0;
    int sent = 0;
    while (sent < count) {
        const ssize_t n = ::write(fd, buffer + sent, static_cast<std::size_t>(count - sent));
        if (n > 0) {
            sent += static_cast<int>(n);
            continue;
        }
        if (n == 0) {
            // The driver takes nothing while saying it has room: treat it as gone, never spin.
            errno = EIO;
            return -1;
        }
        if (errno == EINTR) break;
        if (errno != EAGAIN) return -1;
        const Wait wait = waitFor(fd, POLLOUT, limited, deadline, gate);
        if (wait == Wait::failed) return -1;
        if (wait == Wait::interrupted) break;
        if (wait == Wait::timedOut && Clock::now() >= deadline) break;
    }
    return sent;
}

int inQueue(Handle port) {
    int waiting = 0;
    return ::ioctl(fdOf(port), FIONREAD, &waiting) < 0 ? -1 : waiting;
}

void interrupt() {
    interruptAsked = 1;
}

void close(Handle port) {
    if (signalFd >= 0) ::close(signalFd);
    signalFd = -1;
    // The kernel keeps TIOCEXCL on the tty, not on this descriptor: left set, it would outlive
    // the close wherever the tty stays allocated (a pseudo-terminal whose far end is open, a port
    // another program holds) and refuse every later opener but root.
    ::ioctl(fdOf(port), TIOCNXCL);
    ::close(fdOf(port));
    if (callerTimerSlack >= 0) ::prctl(PR_SET_TIMERSLACK, callerTimerSlack, 0, 0, 0);
    callerTimerSlack = -1;
}

bool lastErrorText(char* text, std::size_t size) {
    if (ownErrorText[0] != '\0') {
        std::snprintf(text, size, "%s", ownErrorText);
        ownErrorText[0] = '\0';
        return size > 0 && text[0] != '\0';
    }
    const int error = errno;
    if (error == 0 || size == 0) return false;
    // The GNU strerror_r returns its text (possibly a static one), not an int.
    char scratch[256];
    const char* description = ::strerror_r(error, scratch, sizeof scratch);
    std::snprintf(text, size, "%s", description);
    return text[0] != '\0';
}

} // namespace platform
