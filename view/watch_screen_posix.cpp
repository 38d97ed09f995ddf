// SPDX-License-Identifier: MIT
#include "watch_screen.h"

#include "log_follow.h"
#include "log_reader.h"
#include "watch.h"

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <langinfo.h>
#include <ncurses.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t stopSignal = 0;

void onStop(int signal) {
    stopSignal = signal;
}

// Ctrl+C, a closed terminal or a kill end the view through the loop, so the terminal is put back
// as it was before the program ends. No SA_RESTART: the wait for a key returns at once.
void catchStopSignals() {
    struct sigaction action {};
    action.sa_handler = onStop;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaction(signal, &action, nullptr);
}

double secondsNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

std::string timeOfDayNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

void draw(const std::vector<ScreenLine>& screen) {
    erase();
    int row = 0;
    for (const ScreenLine& line : screen) {
        move(row++, 0);
        for (const ScreenPiece& piece : line) {
            if (piece.emphasis) attron(A_REVERSE);
            addstr(piece.text.c_str());
            if (piece.emphasis) attroff(A_REVERSE);
        }
    }
    refresh();
}

} // namespace

int runWatchScreen(const Definition& def, const WatchOptions& options) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::fputs("aldlview watch: needs a terminal (standard input and output); aldlview csv "
                   "reads a log without one\n",
                   stderr);
        return 1;
    }
    std::setlocale(LC_ALL, "");
    WatchStatus status;
    status.logPath = options.logPath;
    status.unicode = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

    catchStopSignals();
    if (initscr() == nullptr) return 1;
    cbreak();
    noecho();
    keypad(stdscr, TRUE);
    curs_set(0);
    // Wake ten times a second to look at the log: a sample rate of ten a second shows every
    // sample, and the rest of the time the view sleeps in the wait for a key.
    timeout(100);

    WatchModel model(def);
    LogFollower follower(options.logPath, options.fromStart);
    std::vector<std::string> lines;
    LogLine line;
    std::string why;
    double lastLineAt = secondsNow();
    std::string lastState;
    std::string restartedAt; // when the log was last replaced or cut short
    bool dirty = true;
    for (;;) {
        const FollowEvent event = follower.poll(lines);
        if (event == FollowEvent::Restarted) {
            model.reset();
            restartedAt = timeOfDayNow();
            dirty = true;
        }
        for (const std::string& text : lines) {
            if (text.find_first_not_of(" \t") == std::string::npos) continue; // blank: no line
            if (parseLogLine(text.data(), text.size(), line, why))
                model.addLine(line);
            else
                model.addUnreadable();
        }
        const double now = secondsNow();
        if (!lines.empty()) {
            lastLineAt = now;
            dirty = true;
        }
        std::string state;
        if (event == FollowEvent::Waiting)
            state = "waiting for the log to appear";
        else if (now - lastLineAt >= 3)
            state = "following; no new line for " +
                    std::to_string(static_cast<int>(now - lastLineAt)) + " s";
        else
            state = "following";
        if (event != FollowEvent::Waiting && !restartedAt.empty())
            state += "; a new log since " + restartedAt + " (replaced or cut short)";
        if (state != lastState) {
            status.state = lastState = state;
            dirty = true;
        }
        if (dirty) {
            draw(watchScreen(model, status, COLS, LINES));
            dirty = false;
        }
        const int key = getch();
        if (key == 'q' || key == 'Q' || stopSignal != 0) break;
        // After a resize (ncurses' own SIGWINCH handler gives KEY_RESIZE) what the terminal
        // shows is no longer what ncurses thinks it shows: the next refresh repaints it all.
        if (key == KEY_RESIZE) {
            clear();
            dirty = true;
        }
    }
    // A terminal with an alternate screen gets its own back as endwin leaves it. One without
    // keeps what was drawn, and endwin puts the cursor on the last line, so the prompt would come
    // below the view's last lines: the screen is cleared instead, the cursor at its top.
    const char* alternate = tigetstr("smcup");
    const bool hasAlternate =
        alternate != nullptr && alternate != reinterpret_cast<char*>(-1) && *alternate != '\0';
    endwin();
    const char* clearScreen = tigetstr("clear");
    if (!hasAlternate && clearScreen != nullptr && clearScreen != reinterpret_cast<char*>(-1)) {
        putp(clearScreen);
        std::fflush(stdout);
    }
    return 0;
}
