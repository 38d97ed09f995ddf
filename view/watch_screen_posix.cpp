// SPDX-License-Identifier: MIT
#include "watch_screen.h"

#include "log_follow.h"
#include "log_reader.h"
#include "marks.h"
#include "watch.h"
#include "watch_replay.h"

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

// The m key: a mark at the last reply's time in the log's side file; what became of it, for the
// status line.
std::string writeMark(const WatchModel& model, const std::string& logPath) {
    if (model.lastMsOfDay() < 0) return "no reply yet to mark";
    const std::string path = marksPathFor(logPath);
    std::string label, why;
    if (!appendMark(path, model.lastMsOfDay(), label, why)) return why;
    return label + " at " + model.lastTimeOfDay() + " written to " + path;
}

// Pauses in the log longer than this play as this long: a drive is watched again, not its
// stops.
constexpr long long kLongestPauseMs = 3000;

std::string seconds(long long ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
    return text;
}

// --replay: the log plays in its own time (times the speed); space pauses, the arrow keys step a
// reply back or on (and pause), m marks, q ends.
void replay(const Definition& def, const WatchOptions& options, WatchStatus& status) {
    WatchModel model(def);
    model.useWideband(options.wideband);
    LogReplay log(options.logPath, options.run);
    std::string why;
    const bool opened = log.open(why);
    bool paused = false;
    double wallStart = secondsNow();
    // The log's time at wallStart: a run's own start with --run, which a later run's lines have.
    long long logStart = opened && options.run != 0 && !log.atEnd() ? log.nextMs() : 0;
    std::string note; // a word after a key, such as the mark written
    bool dirty = true;
    timeout(50);
    for (;;) {
        const double now = secondsNow();
        if (opened && !paused && !log.atEnd()) {
            // A long pause of the log is cut short: the clock moves on to the next reply.
            if (log.nextMs() - log.playedMs() > kLongestPauseMs && log.played() > 0) {
                const long long target =
                    logStart + static_cast<long long>((now - wallStart) * 1000 * options.speed);
                if (log.nextMs() - target > kLongestPauseMs)
                    logStart += log.nextMs() - target - kLongestPauseMs;
            }
            const long before = log.played();
            log.playTo(model,
                       logStart + static_cast<long long>((now - wallStart) * 1000 * options.speed));
            dirty = dirty || log.played() != before;
        }
        std::string state;
        char speed[32];
        std::snprintf(speed, sizeof speed, "%g", options.speed);
        if (!opened)
            state = why;
        else if (log.atEnd())
            state = "replayed to its end (" + seconds(log.playedMs()) + ")";
        else
            state = std::string(paused ? "replay paused" : "replaying") + " at x" + speed + ", " +
                    seconds(log.playedMs());
        if (!note.empty()) state += "; " + note;
        if (state != status.state) {
            status.state = state;
            dirty = true;
        }
        if (dirty) {
            draw(watchScreen(model, status, COLS, LINES));
            dirty = false;
        }
        const int key = getch();
        if (key == 'q' || key == 'Q' || stopSignal != 0) break;
        if (key == KEY_RESIZE) dirty = true;
        if (key == ' ') {
            paused = !paused;
            wallStart = secondsNow();
            logStart = log.playedMs();
        } else if (key == KEY_RIGHT || key == KEY_LEFT) {
            paused = true;
            if (key == KEY_RIGHT)
                log.step(model);
            else
                log.stepBack(model);
            dirty = true;
        } else if (key == 'm' || key == 'M') {
            note = writeMark(model, options.logPath);
        }
    }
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
    status.values = options.values;
    status.keys =
        options.replay ? "space pauses  arrows step  m marks  q quits" : "m marks  q quits";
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
    if (options.replay) {
        replay(def, options, status);
        endwin();
        return 0;
    }

    WatchModel model(def);
    model.useWideband(options.wideband);
    LogFollower follower(options.logPath, options.fromStart);
    std::vector<std::string> lines;
    LogLine line;
    std::string why;
    double lastLineAt = secondsNow();
    std::string lastState;
    std::string restartedAt; // when the log was last replaced or cut short
    bool dirty = true;
    std::string markNote; // what the last m did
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
        if (!markNote.empty()) state += "; " + markNote;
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
        if (key == 'm' || key == 'M') markNote = writeMark(model, options.logPath);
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
