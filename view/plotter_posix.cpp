// SPDX-License-Identifier: MIT
#include "plotter.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// gnuplot's path by the PATH, as the shell finds it; "" when it is in none of its folders. Looked
// up here rather than left to posix_spawnp, whose failure to find it a child may only report as
// its exit status (under valgrind, or where spawning forks).
std::string findOnPath(const char* name) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t colon = folders.find(':', start);
        if (colon == std::string::npos) colon = folders.size();
        // An empty entry is the current folder, as for the shell.
        const std::string candidate =
            (colon > start ? folders.substr(start, colon - start) : std::string(".")) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = colon + 1;
    }
    return "";
}

// The data file while it is there, for a signal that ends the program to take with it (a long
// log's data is many megabytes). Fixed storage: the handler may only call what is safe there.
char dataFileToRemove[4096];

void removeDataFileAndEnd(int signal) {
    if (dataFileToRemove[0] != '\0') unlink(dataFileToRemove);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

bool startPlotter(PlotterProcess& plotter, std::string& error) {
    const std::string program = findOnPath("gnuplot");
    if (program.empty()) {
        error = "gnuplot is not installed; it draws the plots: install the package gnuplot-nox "
                "(sudo apt-get install gnuplot-nox)";
        return false;
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe to gnuplot: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    posix_spawn_file_actions_addclose(&actions, ends[1]);
    // gnuplot draws to its standard output when it cannot open the picture (-o in a folder that
    // is not there); that binary must not reach ours, which carries no data of this verb.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Its standard error goes to a file of ours, unnamed, so that what it says is said in one
    // line of our own rather than as its block of script, caret and message.
    const char* folder = std::getenv("TMPDIR");
    std::string errorsPath = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                             "/aldlview-gnuplot-XXXXXX";
    const int errors = mkostemp(errorsPath.data(), O_CLOEXEC);
    if (errors >= 0) {
        unlink(errorsPath.c_str());
        posix_spawn_file_actions_adddup2(&actions, errors, 2);
    }
    plotter.errorsHandle = errors;
    char name[] = "gnuplot";
    char* argv[] = {name, nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[0]);
    if (spawned != 0) {
        close(ends[1]);
        if (errors >= 0) close(errors);
        plotter.errorsHandle = -1;
        error = "cannot start " + program + ": " + std::strerror(spawned);
        return false;
    }
    // A gnuplot that stops reading (it failed) must give a write error here, not end us.
    std::signal(SIGPIPE, SIG_IGN);
    plotter.script = fdopen(ends[1], "w");
    plotter.handle = pid;
    if (plotter.script == nullptr) {
        close(ends[1]);
        finishPlotter(plotter);
        error = "cannot write to gnuplot";
        return false;
    }
    return true;
}

std::FILE* createDataFile(std::string& path, std::string& error) {
    const char* folder = std::getenv("TMPDIR");
    path = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
           "/aldlview-plot-XXXXXX";
    if (path.size() >= sizeof dataFileToRemove) {
        error = "cannot make a data file for gnuplot: the temporary folder's name is too long";
        return nullptr;
    }
    // The stop signals wait while the file is made and its removal set up: a Ctrl+C in between
    // would otherwise leave the file behind.
    sigset_t stops, before;
    sigemptyset(&stops);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&stops, signal);
    sigprocmask(SIG_BLOCK, &stops, &before);
    const int fd = mkostemp(path.data(), O_CLOEXEC);
    std::FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (file == nullptr) {
        error = "cannot make a data file for gnuplot (" + path + "): " + std::strerror(errno);
        if (fd >= 0) {
            close(fd);
            unlink(path.c_str());
        }
        sigprocmask(SIG_SETMASK, &before, nullptr);
        return nullptr;
    }
    std::memcpy(dataFileToRemove, path.c_str(), path.size() + 1);
    struct sigaction action {};
    action.sa_handler = removeDataFileAndEnd;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaction(signal, &action, nullptr);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return file;
}

void removeDataFile(const std::string& path) {
    dataFileToRemove[0] = '\0';
    unlink(path.c_str());
}

int finishPlotter(PlotterProcess& plotter) {
    if (plotter.script != nullptr) std::fclose(plotter.script);
    plotter.script = nullptr;
    int status = 0;
    pid_t waited = 0;
    do {
        waited = waitpid(static_cast<pid_t>(plotter.handle), &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (plotter.errorsHandle >= 0) {
        const int fd = static_cast<int>(plotter.errorsHandle);
        char block[4096];
        ssize_t got = 0;
        // The first of what it said is enough to say why; a run of warnings is not kept whole.
        for (off_t at = 0; at < (1 << 16) && (got = pread(fd, block, sizeof block, at)) > 0;
             at += got)
            plotter.errors.append(block, static_cast<std::size_t>(got));
        close(fd);
        plotter.errorsHandle = -1;
    }
    if (waited < 0 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}
