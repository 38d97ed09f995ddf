// SPDX-License-Identifier: MIT
#include "probe_run.h"
#include "pty_pair.h"
#include "tethra.h"

// termios2 comes from the kernel's headers, which clash with <termios.h>; this file needs only
// them, to read back what the slave side was given.
#include <asm/ioctls.h>
#include <asm/termbits.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// The far end's bytes 1, 2, 3, sent when the library makes ioctl call `request` (before it, or
// after it with `after`); 0 sends nothing.
unsigned long sendOnRequest = 0;
bool sendAfterRequest = false;
const PtyPair* sendFrom = nullptr;

void sendDuring(unsigned long request, bool after, const PtyPair& pty) {
    sendOnRequest = request;
    sendAfterRequest = after;
    sendFrom = request != 0 ? &pty : nullptr;
}

void sendIfAsked(unsigned long request, bool after) {
    if (sendFrom == nullptr || request != sendOnRequest || after != sendAfterRequest) return;
    const PtyPair* pty = sendFrom;
    sendFrom = nullptr;
    pty->send({1, 2, 3});
}

} // namespace

// Stands in front of the C library's ioctl for the whole test program, the library's calls
// included, and passes every call on unchanged.
extern "C" __attribute__((visibility("default"))) int ioctl(int fd, unsigned long request,
                                                            ...) __THROW {
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    using Ioctl = int (*)(int, unsigned long, ...);
    static const auto next = reinterpret_cast<Ioctl>(::dlsym(RTLD_NEXT, "ioctl"));
    sendIfAsked(request, false);
    const int result = next(fd, request, argument);
    const int error = errno;
    sendIfAsked(request, true);
    errno = error;
    return result;
}

namespace {

// Each test starts and ends with the port closed, whatever happened in between.
class TethraLink : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_GE(pty.masterFd(), 0); }
    void TearDown() override { thDone(); }

    void open() { ASSERT_EQ(thInitDevice(pty.slavePath(), aldlSettings), 0) << errText; }

    PtyPair pty;
};

std::vector<unsigned char> everyByteValue() {
    std::vector<unsigned char> bytes(256);
    for (int i = 0; i < 256; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i);
    return bytes;
}

// Whether the tty still carries an exclusive hold (TIOCEXCL), which the kernel keeps on the tty
// itself: an opener that is not root is refused with EBUSY, root may look at the flag.
bool heldExclusively(const char* path) {
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == EBUSY;
    int exclusive = 0;
    const bool known = ::ioctl(fd, TIOCGEXCL, &exclusive) == 0;
    ::close(fd);
    return !known || exclusive != 0;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

TEST_F(TethraLink, TheSlaveIsARawLineAtExactly8192Baud) {
    open();
    // On a pseudo-terminal the master's TCGETS2 reports the slave's settings.
    struct termios2 line {};
    ASSERT_EQ(::ioctl(pty.masterFd(), TCGETS2, &line), 0);
    EXPECT_EQ(line.c_cflag & CBAUD, static_cast<tcflag_t>(BOTHER));
    EXPECT_EQ(line.c_ospeed, 8192u);
    EXPECT_EQ(line.c_ispeed, 8192u);
    EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(line.c_cflag & (PARENB | CMSPAR | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(line.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u);
    EXPECT_EQ(line.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT), 0u);
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
}

TEST_F(TethraLink, OtherSettingsTextsReachTheLine) {
    struct Case {
        const char* text;
        tcflag_t flags;
        unsigned baud;
    };
    const Case cases[] = {
        {"baud=4800 parity=N data=8 stop=2", CSTOPB, 4800},
        {"stop=1", 0, 4800}, // what the text leaves out stays as it was
        {"BAUD=8192 PARITY=n STOP=2", CSTOPB, 8192},
        {"115200,n,8,1", 0, 115200},
        {"baud=300", 0, 300},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(thInitDevice(pty.slavePath(), c.text), 0) << c.text << ": " << errText;
        struct termios2 line {};
        ASSERT_EQ(::ioctl(pty.masterFd(), TCGETS2, &line), 0);
        EXPECT_EQ(line.c_cflag & (PARENB | PARODD | CMSPAR | CSTOPB), c.flags) << c.text;
        EXPECT_EQ(line.c_ospeed, c.baud) << c.text;
    }
}

// A pseudo-terminal takes any settings without complaint but keeps 8 data bits and no parity,
// as a driver that cannot make what it is asked keeps or picks other settings: the read-back
// catches it, and the port is left open for thDone.
TEST_F(TethraLink, SettingsTheDriverDidNotTakeFail) {
    struct Case {
        const char* text;
        const char* account;
    };
    const Case cases[] = {
        {"baud=8192 data=7", "The driver kept 8 data bits where 7 were asked."},
        {"baud=8192 parity=E", "The driver kept no parity where even parity was asked."},
        {"baud=8192 parity=m", "The driver kept no parity where mark parity was asked."},
        {"4800,o,7,2",
         "The driver kept 8 data bits where 7 were asked; kept no parity where odd parity was "
         "asked."},
        {"baud=8192 data=5 stop=1.5",
         "The driver kept 8 data bits where 5 were asked; set 2 stop bits where 1.5 were asked."},
    };
    for (const auto& c : cases) {
        open(); // each from the ALDL settings, which the driver keeps where it can
        EXPECT_EQ(thInitDevice(pty.slavePath(), c.text), -1) << c.text;
        EXPECT_EQ(errCode, TH_ERR_SET_SETTINGS);
        EXPECT_EQ(std::string(errText),
                  std::string("Can't write com port settings.\nWindows error: ") + c.account);
        EXPECT_EQ(thTimeOut(20, 10, 50), 0) << "the port stays open";
    }
    // Linux has 1.5 stop bits only with 5 data bits; asking it with 8 fails before the write.
    EXPECT_EQ(thInitDevice(pty.slavePath(), "baud=8192 data=8 stop=1.5"), -1);
    EXPECT_EQ(errCode, TH_ERR_SET_SETTINGS);
    // And the ALDL settings still pass.
    open();
}

TEST_F(TethraLink, EveryByteValuePassesBothWays) {
    open();
    ASSERT_EQ(thTimeOut(0, 0, 5000), 0);
    const auto bytes = everyByteValue();

    ASSERT_EQ(thWrite(bytes.data(), 256), 256) << errText;
    EXPECT_EQ(pty.receive(256, 5s), bytes);

    pty.send(bytes);
    std::vector<unsigned char> got(256);
    ASSERT_EQ(thRead(got.data(), 256), 256) << errText;
    EXPECT_EQ(got, bytes);
}

// The look at the line before a send: it counts what waits, at once, and takes none of it.
TEST_F(TethraLink, InQueueCountsWhatWaitsWithoutTakingIt) {
    open();
    EXPECT_EQ(thInQueue(), 0);
    const std::vector<unsigned char> bytes = {0xF4, 0x56, 0x01};
    pty.send(bytes);
    // The pseudo-terminal hands bytes on a moment after they are written.
    const auto end = Clock::now() + 5s;
    while (thInQueue() < 3 && Clock::now() < end)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(thInQueue(), 3);
    ASSERT_EQ(thTimeOut(0, 0, 5000), 0);
    std::vector<unsigned char> got(3);
    ASSERT_EQ(thRead(got.data(), 3), 3) << errText;
    EXPECT_EQ(got, bytes);
    EXPECT_EQ(thInQueue(), 0);
}

// Bytes that are on the line before the port is set up (an earlier user's, bytes at the old
// speed, the interface's own as it powers up on DTR) are not the first reply's. The far end
// sends them at the exact moment named, through the library's own ioctl calls.
TEST_F(TethraLink, InputFromBeforeTheLineWasSetUpIsDiscarded) {
    const struct {
        const char* when;
        unsigned long request; // 0: before the open
        bool after;
    } cases[] = {
        {"before the open", 0, false},
        {"as the line settings are written", TCSETS2, false},
        {"as the modem lines rise", TIOCMBIS, true},
    };
    for (const auto& c : cases) {
        if (c.request == 0) {
            open();
            pty.send({1, 2, 3});
            std::this_thread::sleep_for(100ms);
        }
        sendDuring(c.request, c.after, pty);
        open();
        sendDuring(0, false, pty);
        std::this_thread::sleep_for(100ms);
        ASSERT_EQ(thTimeOut(0, 0, 300), 0);
        pty.send({4});
        unsigned char got[4] = {};
        ASSERT_EQ(thRead(got, 4), 1) << c.when;
        EXPECT_EQ(got[0], 4) << c.when;
        thDone();
    }
}

TEST_F(TethraLink, ARefusedSettingsTextLeavesThePortOpen) {
    const std::string tooLong = "baud=8192 " + std::string(200, ' ') + "parity=N";
    const struct {
        std::string text;
        const char* account;
    } cases[] = {
        {"baud=8192 parity=X", "Can't read \"parity=X\" in the settings text."},
        {"speed=8192", "Can't read \"speed=8192\" in the settings text."},
        {"8192,,8", "The settings text has an empty field."},
        {tooLong, "The settings text is longer than 127 characters."},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(thInitDevice(pty.slavePath(), c.text.c_str()), -1) << c.text;
        EXPECT_EQ(errCode, TH_ERR_SETTINGS_TEXT);
        EXPECT_EQ(std::string(errText),
                  std::string("Can't build Device Control Block.\nWindows error: ") + c.account);
        EXPECT_EQ(thTimeOut(20, 10, 50), 0) << "the port stays open";
    }
    EXPECT_EQ(thDone(), 0);
}

TEST_F(TethraLink, ASuccessKeepsTheEarlierFailure) {
    ASSERT_EQ(thTimeOut(5, 1, 10), -1);
    const std::string failure = errText;
    open();
    EXPECT_EQ(thTimeOut(20, 10, 50), 0);
    EXPECT_EQ(errCode, TH_ERR_NOT_INITIALISED);
    EXPECT_EQ(failure, errText);
}

TEST_F(TethraLink, ASecondProcessCannotOpenThePort) {
    open();
    const std::string answer = runProbe({"open", pty.slavePath()});
    EXPECT_EQ(answer, std::string("-1 20003\nCan't create connection to com port.\nWindows error: "
                                  "Device or resource busy: another program holds ") +
                          pty.slavePath() + ".")
        << answer;
    // The refused opener gave up nothing of the hold it never had.
    EXPECT_TRUE(heldExclusively(pty.slavePath()));
    EXPECT_EQ(thDone(), 0);
    EXPECT_EQ(runProbe({"open", pty.slavePath()}).rfind("0 ", 0), 0u) << "free once closed";
}

// What opens like a port but is none fails at the open, saying so, and leaves no port open.
TEST(TethraOpen, WhatIsNoSerialPortIsRefusedAtTheOpen) {
    char folder[] = "/tmp/tethra_open_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string file = std::string(folder) + "/file";
    const std::string pipe = std::string(folder) + "/pipe";
    ASSERT_EQ(close(::open(file.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const struct {
        std::string device;
        std::string says;
    } cases[] = {
        {file, "Not a serial port: " + file + " is a regular file."},
        {pipe, "Not a serial port: " + pipe + " is a pipe."},
        {"/dev/null", "Not a serial port: /dev/null is a device, but no terminal."},
        {folder, "Is a directory"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(thInitDevice(c.device.c_str(), aldlSettings), -1) << c.device;
        EXPECT_EQ(errCode, TH_ERR_OPEN) << c.device;
        EXPECT_EQ(std::string(errText),
                  "Can't create connection to com port.\nWindows error: " + c.says);
        EXPECT_EQ(thDone(), -1) << "no port is left open after " << c.device;
    }
    std::remove(file.c_str());
    std::remove(pipe.c_str());
    rmdir(folder);
}

TEST_F(TethraLink, OpeningAgainClosesTheEarlierPort) {
    open();
    open(); // the same device: only possible when the earlier hold was released
    EXPECT_EQ(thDone(), 0);
    // Nothing of either open is left holding the device.
    EXPECT_EQ(runProbe({"open", pty.slavePath()}).rfind("0 ", 0), 0u);
}

TEST_F(TethraLink, TheExclusiveHoldEndsWithThePort) {
    open();
    EXPECT_TRUE(heldExclusively(pty.slavePath()));
    EXPECT_EQ(thDone(), 0);
    EXPECT_FALSE(heldExclusively(pty.slavePath())) << "after a plain close";

    open();
    open(); // closes the first before taking the device again
    EXPECT_EQ(thDone(), 0);
    EXPECT_FALSE(heldExclusively(pty.slavePath())) << "after opening again";

    ASSERT_EQ(thInitDevice(pty.slavePath(), "baud=8192 parity=X"), -1);
    EXPECT_EQ(thDone(), 0);
    EXPECT_FALSE(heldExclusively(pty.slavePath())) << "after a failed open";
}

TEST_F(TethraLink, DoneTwice) {
    open();
    EXPECT_EQ(thDone(), 0);
    EXPECT_EQ(thDone(), -1);
    EXPECT_EQ(errCode, TH_ERR_NOT_INITIALISED);
}

TEST_F(TethraLink, AnUnpluggedDeviceFailsTheReadAtOnce) {
    open();
    ASSERT_EQ(thTimeOut(0, 0, 30000), 0);
    std::thread unplug([this] {
        std::this_thread::sleep_for(200ms);
        pty.closeMaster();
    });
    unsigned char buffer[80];
    const auto start = Clock::now();
    const int got = thRead(buffer, 80);
    const double took = secondsSince(start);
    unplug.join();
    EXPECT_EQ(got, -1);
    EXPECT_EQ(errCode, TH_ERR_READ);
    EXPECT_NE(std::string(errText).find("Can't read from COM port.\nWindows error: "),
              std::string::npos)
        << errText;
    EXPECT_LT(took, 10.0) << "the read must not wait out its timeout";

    EXPECT_EQ(thRead(buffer, 80), -1) << "and again, without hanging";
    EXPECT_EQ(thWrite(buffer, 4), -1);
    EXPECT_EQ(errCode, TH_ERR_WRITE);
}

// A far end that sends and then hangs up while the read waits for more: the read hands out
// what came, and the next one says the line is gone.
TEST_F(TethraLink, BytesThatCameBeforeAHangUpAreHandedOut) {
    open();
    ASSERT_EQ(thTimeOut(2000, 0, 30000), 0);
    const std::vector<unsigned char> sent = {0xf4, 0x95, 0x01, 0x00, 0x3c, 0x02, 0xf9, 0x96, 0, 0};
    std::thread farEnd([&] {
        pty.send(sent);
        std::this_thread::sleep_for(5ms);
        pty.closeMaster();
    });
    unsigned char buffer[80] = {};
    const int got = thRead(buffer, 80);
    farEnd.join();
    ASSERT_EQ(got, static_cast<int>(sent.size())) << errText;
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), buffer));
    EXPECT_EQ(thRead(buffer, 80), -1);
    EXPECT_EQ(errCode, TH_ERR_READ);
}

// A program started with a standard stream closed would otherwise get the port on it, and its
// own output would go onto the line.
TEST_F(TethraLink, ThePortIsNeverAStandardStream) {
    const int saved = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    ASSERT_GE(saved, 0);
    ::close(STDIN_FILENO);
    const int opened = thInitDevice(pty.slavePath(), aldlSettings);
    const bool standardInputTaken = ::fcntl(STDIN_FILENO, F_GETFD) >= 0;
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    ASSERT_EQ(opened, 0) << errText;
    EXPECT_FALSE(standardInputTaken) << "the port was opened on descriptor 0";
    const std::vector<unsigned char> request = {0xf4, 0x56, 0x01, 0xb5};
    ASSERT_EQ(thWrite(request.data(), 4), 4);
    EXPECT_EQ(pty.receive(4, 2s), request);
}

TEST_F(TethraLink, NegativeTimeoutsAreRefused) {
    open();
    EXPECT_EQ(thTimeOut(-1, 0, 0), -1);
    EXPECT_EQ(errCode, TH_ERR_SET_TIMEOUTS);
    EXPECT_EQ(thTimeOut(20, 10, 50), 0) << "the port stays usable";
}

namespace {

void ignoreSignal(int) {}

volatile std::sig_atomic_t handled = 0;

void noteSignal(int) {
    handled = 1;
}

void interruptTransfer(int) {
    handled = 1;
    thInterrupt();
}

// Sends SIGUSR1 to the calling thread after `delay`, with `handler` installed with `flags`. By
// default as the program installs its SIGINT handler: without SA_RESTART, so the call under way
// ends.
class Interrupter {
  public:
    explicit Interrupter(std::chrono::milliseconds delay, int flags = 0,
                         void (*handler)(int) = ignoreSignal) {
        struct sigaction action {};
        action.sa_handler = handler;
        action.sa_flags = flags;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGUSR1, &action, &previous_);
        const pthread_t target = ::pthread_self();
        thread_ = std::thread([target, delay] {
            std::this_thread::sleep_for(delay);
            ::pthread_kill(target, SIGUSR1);
        });
    }
    ~Interrupter() {
        thread_.join();
        ::sigaction(SIGUSR1, &previous_, nullptr);
    }

  private:
    struct sigaction previous_ {};
    std::thread thread_;
};

} // namespace

TEST_F(TethraLink, ASignalEndsTheReadWithWhatCame) {
    open();
    ASSERT_EQ(thTimeOut(0, 0, 30000), 0);
    pty.send({0xF4, 0x56});
    unsigned char buffer[80];
    const auto start = Clock::now();
    int got = 0;
    {
        Interrupter interrupt(300ms);
        got = thRead(buffer, 80);
    }
    EXPECT_EQ(got, 2);
    EXPECT_LT(secondsSince(start), 10.0);
}

TEST_F(TethraLink, ASignalEndsAWriteThatCannotFinish) {
    // Nobody reads the master, so the pseudo-terminal's buffer fills long before 200000 bytes,
    // whose write bound (over half an hour) only the signal cuts short.
    open();
    const std::vector<unsigned char> bytes(200000, 0x55);
    const auto start = Clock::now();
    int sent = 0;
    {
        Interrupter interrupt(300ms);
        sent = thWrite(bytes.data(), static_cast<int>(bytes.size()));
    }
    EXPECT_GT(sent, 0) << errText;
    EXPECT_LT(sent, 200000);
    EXPECT_LT(secondsSince(start), 10.0);
}

// A timer or a job stop with SA_RESTART handlers must not cut reads short: the read goes on with
// the time it has left and gets the byte that comes after the signal.
TEST_F(TethraLink, ASignalHandledWithSaRestartLetsTheReadGoOn) {
    open();
    ASSERT_EQ(thTimeOut(0, 0, 5000), 0);
    std::thread farEnd([this] {
        std::this_thread::sleep_for(800ms);
        pty.send({0x42});
    });
    unsigned char got = 0;
    int count = 0;
    handled = 0;
    const auto start = Clock::now();
    {
        Interrupter interrupt(200ms, SA_RESTART, noteSignal);
        count = thRead(&got, 1);
    }
    farEnd.join();
    EXPECT_EQ(handled, 1) << "the handler ran during the read";
    EXPECT_EQ(count, 1);
    EXPECT_EQ(got, 0x42);
    EXPECT_GE(secondsSince(start), 0.7);
}

// A signal the caller blocks is the caller's to take: it neither ends the read nor keeps it busy,
// and is still pending afterwards.
TEST_F(TethraLink, ASignalTheCallerBlocksStaysPendingForIt) {
    open();
    ASSERT_EQ(thTimeOut(0, 0, 500), 0);
    struct sigaction action {
    }, previous{};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGUSR2, &action, &previous);
    sigset_t usr2, before;
    sigemptyset(&usr2);
    sigaddset(&usr2, SIGUSR2);
    ::pthread_sigmask(SIG_BLOCK, &usr2, &before);
    handled = 0;
    ::pthread_kill(::pthread_self(), SIGUSR2);
    timespec cpuBefore{}, cpuAfter{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuBefore);
    const auto start = Clock::now();
    unsigned char buffer[4];
    const int count = thRead(buffer, 4);
    const double took = secondsSince(start);
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuAfter);
    const double busy = static_cast<double>(cpuAfter.tv_sec - cpuBefore.tv_sec) +
                        static_cast<double>(cpuAfter.tv_nsec - cpuBefore.tv_nsec) / 1e9;
    EXPECT_EQ(handled, 0);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    EXPECT_EQ(handled, 1) << "the signal was lost";
    ::sigaction(SIGUSR2, &previous, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_GE(took, 0.45);
    EXPECT_LT(busy, 0.25) << "the read spun on the pending signal";
}

// thInterrupt ends the transfer under way, or the next one when it comes between transfers (a
// stop signal just after the program looked at its flag), and only that one.
TEST_F(TethraLink, InterruptEndsTheTransferUnderWayOrTheNext) {
    open();
    ASSERT_EQ(thTimeOut(0, 0, 0), 0); // no total limit: only the interruption ends these reads
    unsigned char buffer[4];
    thInterrupt();
    auto start = Clock::now();
    EXPECT_EQ(thRead(buffer, 4), 0);
    EXPECT_LT(secondsSince(start), 5.0);

    handled = 0;
    start = Clock::now();
    {
        Interrupter interrupt(300ms, SA_RESTART, interruptTransfer);
        EXPECT_EQ(thRead(buffer, 4), 0);
    }
    EXPECT_EQ(handled, 1);
    EXPECT_LT(secondsSince(start), 5.0);

    thInterrupt();
    const std::vector<unsigned char> request = {0xF4, 0x56, 0x01, 0xB5};
    EXPECT_EQ(thWrite(request.data(), 4), 0) << "nothing goes out after the stop";
    ASSERT_EQ(thTimeOut(0, 0, 300), 0);
    EXPECT_EQ(pty.receive(4, 300ms), std::vector<unsigned char>{});
    EXPECT_EQ(thWrite(request.data(), 4), 4) << "taken once only";
}
