// SPDX-License-Identifier: MIT
// A far end with a UART of its own at 8192 baud that echoes what it reads, as an interface
// with a microcontroller does: on a pseudo-terminal, whose slave side the tool sets to its rate.
// Bytes sent at the rate the tool asked are read at 8192 and sent back at 8192, to be read at
// the tool's rate again, so a tool at a wrong rate gets its bytes back garbled.
//
//   garbling_end -- command args...   every {} in args is the slave's path; exits with the
//                                     command's status
#include "uart_model.h"

#include <asm/termbits.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr double FAR_END_BAUD = 8192;

double toolBaud(int slave) {
    struct termios2 line {};
    if (ioctl(slave, TCGETS2, &line) < 0) return FAR_END_BAUD;
    return line.c_ospeed > 0 ? line.c_ospeed : FAR_END_BAUD;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || std::strcmp(argv[1], "--") != 0) {
        std::fprintf(stderr, "usage: garbling_end -- command args...\n");
        return 2;
    }
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return 2;
    const std::string path = ptsname(master);
    // Held open throughout, to read the settings the tool gives the line.
    const int slave = open(path.c_str(), O_RDWR | O_NOCTTY);
    if (slave < 0) return 2;

    std::vector<std::string> args;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        for (std::size_t at; (at = arg.find("{}")) != std::string::npos;)
            arg.replace(at, 2, path);
        args.push_back(arg);
    }
    const pid_t child = fork();
    if (child == 0) {
        close(master);
        close(slave);
        std::vector<char*> childArgv;
        for (std::string& arg : args)
            childArgv.push_back(arg.data());
        childArgv.push_back(nullptr);
        execv(childArgv[0], childArgv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        pollfd fd{master, POLLIN, 0};
        if (poll(&fd, 1, 10) <= 0 || (fd.revents & POLLIN) == 0) continue;
        std::vector<std::uint8_t> bytes(512);
        const ssize_t n = read(master, bytes.data(), bytes.size());
        if (n <= 0) continue;
        bytes.resize(static_cast<std::size_t>(n));
        const double baud = toolBaud(slave);
        const auto heard = receivedAtOtherRate(bytes, baud, FAR_END_BAUD);
        const auto back = receivedAtOtherRate(heard, FAR_END_BAUD, baud);
        if (!back.empty() && write(master, back.data(), back.size()) < 0) break;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
