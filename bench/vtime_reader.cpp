// SPDX-License-Identifier: MIT
// The plain termios way to read ALDL replies, as a user without a serial library would write it:
// a raw line, VMIN/VTIME for the read limits, blocking read() and write(). It stands in the
// benchmark for what kurto's timeout rules are weighed against.
//
//   vtime_reader DEVICE SAMPLES T1 [exact]
//
// Every sample writes F4 56 01 B5, reads the 4 echo bytes, then the reply: by default one read
// of up to 80 bytes that the gap timer ends; with "exact" the 3 header bytes, then as many as
// the length byte announces. Each reply is printed as kurto prints it.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr unsigned char REQUEST[] = {0xF4, 0x56, 0x01, 0xB5};
constexpr int FRAME_MAX = 80;

void printFrame(const char* label, int sample, const unsigned char* bytes, int count) {
    std::printf("%s %4d: ", label, sample);
    for (int i = 0; i < count; ++i)
        std::printf(i == 0 ? "%02x" : ",%02x", bytes[i]);
    std::printf("\n");
}

// read() returns early on a pseudo-terminal when bytes come in pieces; VMIN only says when the
// kernel wakes the reader, so the count is made up here, and a read of 0 is the gap timer.
int readUpTo(int fd, unsigned char* buffer, int count) {
    int got = 0;
    while (got < count) {
        const ssize_t n = ::read(fd, buffer + got, static_cast<size_t>(count - got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<int>(n);
    }
    return got;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: vtime_reader DEVICE SAMPLES T1 [exact]\n");
        return 2;
    }
    const int samples = std::atoi(argv[2]);
    const int t1 = std::atoi(argv[3]);
    const bool exact = argc > 4;
    const int fd = ::open(argv[1], O_RDWR | O_NOCTTY);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    // termios has no 8192 baud (that takes termios2); on a pseudo-terminal the speed is moot.
    tio.c_cflag |= CLOCAL | CREAD;
    // VTIME counts tenths of a second and 0 switches the gap timer off, so any t1 becomes
    // at least 100 ms. With VMIN set, the timer runs only once the first byte is in.
    tio.c_cc[VMIN] = FRAME_MAX;
    tio.c_cc[VTIME] = static_cast<cc_t>(t1 <= 100 ? 1 : (t1 + 99) / 100);
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        std::perror("tcsetattr");
        return 1;
    }
    unsigned char reply[256];
    for (int sample = 0; sample < samples; ++sample) {
        if (::write(fd, REQUEST, sizeof REQUEST) != sizeof REQUEST) return 1;
        const int echo = readUpTo(fd, reply, sizeof REQUEST);
        printFrame("Echo   ", sample, reply, echo);
        int length = 0;
        if (exact) {
            length = readUpTo(fd, reply, 3);
            if (length == 3) length += readUpTo(fd, reply + 3, (reply[1] - 0x55) & 0xFF);
        } else {
            length = static_cast<int>(::read(fd, reply, FRAME_MAX));
        }
        if (length > 0) printFrame("Reply  ", sample, reply, length);
    }
    ::close(fd);
    return 0;
}
