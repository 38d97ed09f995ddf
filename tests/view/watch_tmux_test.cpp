// SPDX-License-Identifier: MIT
// aldlview watch through a real terminal: tmux runs it in an 80x24 pane, aldlsim and kurto write
// the log it follows, and the test reads the pane as a user would see it.
#include "../support/run_program.h"
#include "../support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A tmux server of the test's own (its own socket, no configuration read), killed at the end.
class Tmux {
  public:
    explicit Tmux(const std::string& folder) : socket_(folder + "/tmux.sock") {}
    ~Tmux() { run({"kill-server"}); }
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;

    ProgramRun run(const std::vector<std::string>& args) const {
        std::vector<std::string> all{"-S", socket_, "-f", "/dev/null"};
        all.insert(all.end(), args.begin(), args.end());
        return runProgram(TMUX_EXE, all);
    }
    std::string pane() const { return run({"capture-pane", "-p", "-t", "watch"}).out; }

  private:
    std::string socket_;
};

// Waits up to `limit` for the pane to show what `seen` looks for; the last capture.
std::string waitForPane(const Tmux& tmux, const std::function<bool(const std::string&)>& seen,
                        std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::string pane;
    do {
        pane = tmux.pane();
        if (seen(pane)) return pane;
        std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < end);
    return pane;
}

long repliesShown(const std::string& pane) {
    std::smatch match;
    if (!std::regex_search(pane, match, std::regex("\n(\\d+) replies  "))) return -1;
    return std::stol(match[1]);
}

// The values' table as shown: from its heading to the flags.
std::string valueRows(const std::string& pane) {
    const std::size_t from = pane.find("\nValue ");
    const std::size_t to = pane.find("\nFlags");
    if (from == std::string::npos || to == std::string::npos) return "";
    return pane.substr(from, to - from);
}

std::string fileText(const std::string& path) {
    std::string text = readFile(path);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

class WatchInTmux : public ::testing::TestWithParam<const char*> {};

TEST_P(WatchInTmux, FollowsKurtosLogAndEndsWithTheTerminalAsItWas) {
    if (access(TMUX_EXE, X_OK) != 0) GTEST_SKIP() << "tmux is not installed";
    TempFolder dir("aldlview_watch");
    const std::string log = dir.path + "/drive.alg";
    Tmux tmux(dir.path);

    // The pane's shell keeps the terminal's settings from before and after, and the status.
    const std::string command = "stty -g > " + dir.path + "/before; env LANG=C.UTF-8 " +
                                ALDLVIEW_EXE + " watch " + SIM_DEFINITION + " " + log +
                                "; echo $? > " + dir.path + "/status; stty -g > " + dir.path +
                                "/after; sleep 30";
    ASSERT_EQ(tmux.run({"-u", "new-session", "-d", "-s", "watch", "-x", "80", "-y", "24", command})
                  .exitCode,
              0);

    // Started before the log exists: it waits for it.
    std::string pane = waitForPane(tmux, [](const std::string& p) {
        return p.find("waiting for the log to appear") != std::string::npos;
    });
    ASSERT_NE(pane.find("waiting for the log to appear"), std::string::npos) << pane;

    // kurto samples the simulator into the log, ten or so a second, for a few seconds.
    ProgramRun sampling;
    std::thread kurto([&] {
        sampling = runProgram(ALDLSIM_EXE, {"--", KURTO_EXE, "-p", "{}", "-r", SIM_REQUEST, "-n",
                                            "60", "-w", "50", "-f", log});
    });
    const std::string early =
        waitForPane(tmux, [](const std::string& p) { return repliesShown(p) >= 5; });
    const long earlyCount = repliesShown(early);
    const std::string later =
        waitForPane(tmux, [&](const std::string& p) { return repliesShown(p) >= earlyCount + 10; });
    kurto.join();
    EXPECT_EQ(sampling.exitCode, 0) << sampling.err;

    EXPECT_GE(earlyCount, 5) << early;
    EXPECT_GE(repliesShown(later), earlyCount + 10) << later;
    EXPECT_NE(later.find(": following"), std::string::npos) << later;
    EXPECT_NE(later.find("Value "), std::string::npos) << later;
    EXPECT_NE(later.find("RPM "), std::string::npos) << later;
    EXPECT_NE(later.find(" samples/s  bad checksums 0.0 % (0)"), std::string::npos) << later;
    EXPECT_NE(later.find("values not shown: the terminal is too small"), std::string::npos)
        << later;
    EXPECT_NE(valueRows(early), valueRows(later)) << "the values did not change:\n" << later;

    // m marks the last reply's time beside the log, while following too.
    ASSERT_EQ(tmux.run({"send-keys", "-t", "watch", "m"}).exitCode, 0);
    const std::string marked = waitForPane(
        tmux, [](const std::string& p) { return p.find("written to") != std::string::npos; });
    EXPECT_TRUE(std::regex_match(readFile(dir.path + "/drive.marks"),
                                 std::regex("\\d\\d:\\d\\d:\\d\\d\\.\\d{3} mark 1\n")))
        << readFile(dir.path + "/drive.marks") << marked;

    // q or Ctrl+C ends it, with the status 0 and the terminal's settings as they were.
    ASSERT_EQ(tmux.run({"send-keys", "-t", "watch", GetParam()}).exitCode, 0);
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (readFile(dir.path + "/after").empty() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(100ms);
    EXPECT_EQ(fileText(dir.path + "/status"), "0");
    EXPECT_FALSE(fileText(dir.path + "/before").empty());
    EXPECT_EQ(fileText(dir.path + "/after"), fileText(dir.path + "/before"));
}

// A log of `count` replies of the simulator's 64-byte stream, 100 ms apart.
std::string replies(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        std::vector<int> frame{0xF4, 0x55 + 61, 1};
        for (int b = 0; b < 60; ++b)
            frame.push_back((b * 7 + i) % 256);
        int sum = 0;
        for (const int b : frame)
            sum += b;
        frame.push_back((256 - sum % 256) % 256);
        char stamp[48]; // room for any int, as the compiler counts it
        std::snprintf(stamp, sizeof stamp, "10:00:%02d.%03d", i / 10, i % 10 * 100);
        text += stamp;
        for (const int b : frame) {
            text += ',';
            text += std::to_string(b);
        }
        text += "\r\n";
    }
    return text;
}

// After a resize the view is drawn anew at the new size, and q leaves nothing of it, on a
// terminal without an alternate screen too (vt100), where what is drawn stays drawn.
TEST(WatchInTmuxResized, RedrawsAtTheNewSizeAndLeavesNothingBehind) {
    if (access(TMUX_EXE, X_OK) != 0) GTEST_SKIP() << "tmux is not installed";
    TempFolder dir("aldlview_watch");
    const std::string log = dir.path + "/drive.alg";
    {
        std::FILE* file = std::fopen(log.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        const std::string text = replies(20);
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    for (const char* term : {"vt100", "screen"}) {
        // A server of its own each, so the first one's going cannot meet the second's start.
        const std::string folder = dir.path + "/" + term;
        std::filesystem::create_directory(folder);
        Tmux tmux(folder);
        const std::string command = std::string("echo BEFORE; env TERM=") + term +
                                    " LANG=C.UTF-8 " + ALDLVIEW_EXE + " watch " + SIM_DEFINITION +
                                    " " + log + " --from-start; echo AFTER; sleep 30";
        ASSERT_EQ(
            tmux.run({"-u", "new-session", "-d", "-s", "watch", "-x", "80", "-y", "24", command})
                .exitCode,
            0);
        std::string pane =
            waitForPane(tmux, [](const std::string& p) { return repliesShown(p) == 20; });
        ASSERT_EQ(repliesShown(pane), 20) << term << "\n" << pane;
        ASSERT_EQ(tmux.run({"resize-window", "-t", "watch", "-x", "100", "-y", "30"}).exitCode, 0);
        // The title bar spans the new width, "q quits" at its right end.
        pane = waitForPane(tmux, [](const std::string& p) {
            return p.find(std::string(20, ' ') + "q quits") != std::string::npos &&
                   p.substr(0, p.find('\n')).size() == 100;
        });
        EXPECT_EQ(pane.substr(0, pane.find('\n')).size(), 100u) << term << "\n" << pane;
        ASSERT_EQ(tmux.run({"resize-window", "-t", "watch", "-x", "70", "-y", "20"}).exitCode, 0);
        std::this_thread::sleep_for(300ms);
        ASSERT_EQ(tmux.run({"send-keys", "-t", "watch", "q"}).exitCode, 0);
        pane = waitForPane(
            tmux, [](const std::string& p) { return p.find("AFTER") != std::string::npos; });
        EXPECT_NE(pane.find("AFTER"), std::string::npos) << term << "\n" << pane;
        for (const char* part : {"replies", "Value", "q quits", "Flags"})
            EXPECT_EQ(pane.find(part), std::string::npos)
                << term << ": '" << part << "' is left on the screen:\n"
                << pane;
    }
}

INSTANTIATE_TEST_SUITE_P(Ending, WatchInTmux, ::testing::Values("q", "C-c"), [](const auto& row) {
    return std::string(row.param[0] == 'q' ? "Q" : "CtrlC");
});

// A log of the simulator's stream (64-byte replies) written by the test: `count` replies 100 ms
// apart from 10:00:00, the engine speed byte (22) counting up from 40 (1000 rpm).
std::string simLog(const std::string& path, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        std::vector<int> frame(64, 0);
        frame[0] = 0xF4;
        frame[1] = 0x92;
        frame[2] = 0x01;
        frame[22 + 2] = 40 + i; // RPM
        frame[23 + 2] = 160;    // coolant
        int sum = 0;
        for (int k = 0; k < 63; ++k)
            sum += frame[static_cast<std::size_t>(k)];
        frame[63] = (256 - sum % 256) % 256;
        const long ms = 10L * 3600 * 1000 + i * 100L;
        char stamp[48];
        std::snprintf(stamp, sizeof stamp, "%02ld:%02ld:%02ld.%03ld", ms / 3600000, ms / 60000 % 60,
                      ms / 1000 % 60, ms % 1000);
        text += stamp;
        for (const int b : frame) {
            text += ',';
            text += std::to_string(b);
        }
        text += "\r\n";
    }
    std::FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
    return path;
}

// Starts watch in an 80x24 pane with `options`; the pane stays after it ends.
void startWatch(const Tmux& tmux, const std::string& log, const std::string& options,
                const std::string& definition = SIM_DEFINITION) {
    const std::string command = std::string("env LANG=C.UTF-8 ") + ALDLVIEW_EXE + " watch " +
                                definition + " " + log + " " + options + "; sleep 30";
    const ProgramRun started =
        tmux.run({"-u", "new-session", "-d", "-s", "watch", "-x", "80", "-y", "24", command});
    ASSERT_EQ(started.exitCode, 0) << started.out << started.err;
}

// The names of the value rows, top to bottom.
std::vector<std::string> rowNames(const std::string& pane) {
    std::vector<std::string> names;
    std::istringstream lines(valueRows(pane));
    std::string line;
    std::getline(lines, line); // the empty start
    std::getline(lines, line); // the heading
    while (std::getline(lines, line)) {
        if (line.find("values not shown") != std::string::npos) break;
        const std::size_t end = line.find("  ");
        names.push_back(line.substr(
            0, line.find_last_not_of(' ', end == std::string::npos ? line.size() : end) + 1));
    }
    return names;
}

TEST(WatchInTmux, ShowsTheChosenValuesOrThoseATunerReadsFirst) {
    if (access(TMUX_EXE, X_OK) != 0) GTEST_SKIP() << "tmux is not installed";
    TempFolder dir("aldlview_watch");
    const std::string log = simLog(dir.path + "/drive.alg", 5);
    // The stream with a [watch] list of its own: those first, then the rest where there is room.
    const std::string listed = dir.path + "/listed.toml";
    {
        std::ifstream in(SIM_DEFINITION, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf() << "\n[watch]\nvalues = [\"Coolant\", \"RPM\"]\n";
        std::ofstream(listed, std::ios::binary) << text.str();
    }
    struct Case {
        const char* options;
        std::vector<std::string> first; // the rows the screen opens with
        const char* hidden;
        std::string definition = SIM_DEFINITION;
    };
    const std::vector<Case> cases{
        {"--from-start --values 'Coolant,Knock retard,RPM'",
         {"Coolant", "Knock retard", "RPM"},
         "30 of 33 values not shown (--values chooses)"},
        // The blanks after the commas, as a list is written by hand, are the list's.
        {"--from-start --values 'Spark advance, MAP'",
         {"Spark advance", "MAP"},
         "31 of 33 values not shown (--values chooses)"},
        // At 80x24 the first screen: speed, load, coolant, spark, knock, oxygen sensors,
        // trims, idle air.
        {"--from-start",
         {"RPM", "MAP", "MAF", "Coolant", "Spark advance", "Knock retard", "O2 left", "O2 right",
          "INT left", "INT right", "BLM left", "BLM right", "IAC position"},
         "values not shown: the terminal is too small"},
        // A definition's list is an order, not a choice: the rest follow as the rows allow, and
        // no count of values not shown stands beside blank rows.
        {"--from-start",
         {"Coolant", "RPM", "Desired idle", "Reference period"},
         "values not shown: the terminal is too small",
         listed},
    };
    for (const Case& c : cases) {
        // A server of its own for each case: a new one on the socket of one just killed may
        // find it still going away.
        const std::string folder = dir.path + "/" + std::to_string(&c - &cases[0]);
        std::filesystem::create_directory(folder);
        Tmux tmux(folder);
        startWatch(tmux, log, c.options, c.definition);
        if (HasFatalFailure()) return;
        // Read once the screen is whole, with the line on what is hidden and the flags below
        // the values: a pane taken while it is drawn may hold half of it.
        const std::string pane = waitForPane(tmux, [&c](const std::string& p) {
            return repliesShown(p) == 5 && p.find(c.hidden) != std::string::npos &&
                   p.find("\nFlags") != std::string::npos;
        });
        ASSERT_EQ(repliesShown(pane), 5) << pane;
        const std::vector<std::string> names = rowNames(pane);
        ASSERT_GE(names.size(), c.first.size()) << pane;
        EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + c.first.size()), c.first)
            << pane;
        EXPECT_NE(pane.find(c.hidden), std::string::npos) << pane;
    }
}

TEST(WatchInTmux, ReplaysALogInItsOwnTimeWithPauseStepsAndMarks) {
    if (access(TMUX_EXE, X_OK) != 0) GTEST_SKIP() << "tmux is not installed";
    TempFolder dir("aldlview_watch");
    // 50 replies over 4.9 s.
    const std::string log = simLog(dir.path + "/drive.alg", 50);
    Tmux tmux(dir.path);
    startWatch(tmux, log, "--replay 1");
    if (HasFatalFailure()) return;
    // It plays in the log's time: neither all at once nor stuck.
    std::string pane = waitForPane(tmux, [](const std::string& p) { return repliesShown(p) >= 5; });
    const long early = repliesShown(pane);
    EXPECT_GE(early, 5) << pane;
    EXPECT_LT(early, 45) << pane;
    EXPECT_NE(pane.find("replaying at x1"), std::string::npos) << pane;

    // Space pauses: the count stands still.
    ASSERT_EQ(tmux.run({"send-keys", "-t", "watch", "Space"}).exitCode, 0);
    pane = waitForPane(
        tmux, [](const std::string& p) { return p.find("replay paused") != std::string::npos; });
    const long paused = repliesShown(pane);
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(repliesShown(tmux.pane()), paused) << tmux.pane();
    ASSERT_LT(paused, 50);

    // The arrows step a reply on and back.
    ASSERT_EQ(tmux.run({"send-keys", "-t", "watch", "Right"}).exitCode, 0);
    pane = waitForPane(tmux, [&](const std::string& p) { return repliesShown(p) == paused + 1; });
    EXPECT_EQ(repliesShown(pane), paused + 1) << pane;
    ASSERT_EQ(tmux.run({"send-keys", "-t", "watch", "Left", "Left"}).exitCode, 0);
    pane = waitForPane(tmux, [&](const std::string& p) { return repliesShown(p) == paused - 1; });
    EXPECT_EQ(repliesShown(pane), paused - 1) << pane;

    // m marks the last reply shown, at its time of day, beside the log.
    ASSERT_EQ(tmux.run({"send-keys", "-t", "watch", "m"}).exitCode, 0);
    pane = waitForPane(
        tmux, [](const std::string& p) { return p.find("written to") != std::string::npos; });
    const long shown = paused - 1;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "10:00:%02ld.%03ld", (shown - 1) / 10,
                  (shown - 1) % 10 * 100);
    EXPECT_EQ(readFile(dir.path + "/drive.marks"), std::string(stamp) + " mark 1\n") << pane;

    // Space plays on, to the end.
    ASSERT_EQ(tmux.run({"send-keys", "-t", "watch", "Space"}).exitCode, 0);
    pane = waitForPane(tmux, [](const std::string& p) { return repliesShown(p) == 50; });
    EXPECT_EQ(repliesShown(pane), 50) << pane;
    pane = waitForPane(tmux, [](const std::string& p) {
        return p.find("replayed to its end") != std::string::npos;
    });
    EXPECT_NE(pane.find("replayed to its end (4.9 s)"), std::string::npos) << pane;
}

} // namespace
