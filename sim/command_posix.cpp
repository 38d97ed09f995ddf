// SPDX-License-Identifier: MIT
#include "command.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

std::string withPath(std::string_view arg, std::string_view path, const char* widebandPath) {
    std::string out;
    for (std::size_t i = 0; i < arg.size();) {
        if (widebandPath != nullptr && arg.substr(i, 4) == "{wb}") {
            out += widebandPath;
            i += 4;
        } else if (arg.substr(i, 2) == "{}") {
            out += path;
            i += 2;
        } else {
            out += arg[i++];
        }
    }
    return out;
}

} // namespace

long commandStart(char** argv, int argc, const char* path, const char* widebandPath, char* error,
                  std::size_t errorSize) {
    // Built before the fork: the child should only exec.
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.push_back(withPath(argv[i], path, widebandPath));
    std::vector<char*> pointers;
    for (std::string& arg : args)
        pointers.push_back(arg.data());
    pointers.push_back(nullptr);

    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        std::snprintf(error, errorSize, "cannot start '%s': %s", argv[0], std::strerror(errno));
        return -1;
    }
    if (pid == 0) {
        // An ignored signal stays ignored across exec; the command gets the usual defaults.
        std::signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execvp(pointers[0], pointers.data());
        std::fprintf(stderr, "aldlsim: cannot run '%s': %s\n", pointers[0], std::strerror(errno));
        _exit(127);
    }
    return pid;
}
