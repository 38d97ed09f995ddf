// SPDX-License-Identifier: MIT
// aldlview watch: what the live view knows of a log being written, and how it lays that out on
// a terminal of a given size. The terminal itself (ncurses) and the following of the file are
// the platform's (watch_screen_posix.cpp); this part is plain text and numbers, so it can be
// tested without a terminal.
#pragma once

#include "decode.h"
#include "definition.h"
#include "log_clock.h"
#include "log_reader.h"
#include "wideband_merge.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

// The trend shows this many recent samples at most (fewer on a narrow terminal).
constexpr int kTrendSamples = 64;

struct ValueHistory {
    bool any = false; // a value seen: min and max hold (a reply without one, NaN, is no value)
    double now = 0;   // NaN when the last reply gave none
    double nowRaw = 0;
    double min = 0;
    double max = 0;
    std::array<double, kTrendSamples> recent{}; // a ring; `count` of them are filled
    int head = 0;                               // where the next sample goes
    int count = 0;
};

class WatchModel {
  public:
    explicit WatchModel(const Definition& def);

    // Forgets everything seen: the log was replaced or cut short, and a new run begins (the
    // wideband log, if any, is read again from its start too).
    void reset();
    // Merges the wideband log into each reply, as the definition's wideband values
    // (addWidebandValues); one that cannot be opened leaves them without a value.
    void useWideband(const WidebandSettings& settings);
    // One readable log line; lines of other replies are counted and otherwise left out.
    void addLine(const LogLine& line);
    // One line that is not a log line at all.
    void addUnreadable() { ++unreadable_; }

    const Definition& definition() const { return def_; }
    const std::vector<ValueHistory>& values() const { return values_; }
    const std::vector<int>& flags() const { return flags_; } // -1 before the first reply
    // Indexes into the definition's codes of those active in the last reply.
    const std::vector<int>& activePlaces() const { return decoded_.activePlaces; }
    // Each text of the last reply, shown as appendTextBytes gives it; empty before the first.
    const std::vector<std::string>& texts() const { return texts_; }
    // The last reply's raw numbers, for values with states.
    const std::vector<double>& raws() const { return decoded_.raws; }
    long replies() const { return replies_; }
    long badChecksums() const { return bad_; }
    long otherLines() const { return notOurs_ + unreadable_; }
    // Replies per second of log time over the last samples; 0 until two replies came.
    double samplesPerSecond() const;
    // The last reply's time of day, "HH:MM:SS.mmm"; "" before the first.
    std::string lastTimeOfDay() const;
    // The same as milliseconds of the day; -1 before the first reply.
    int lastMsOfDay() const { return lastMsOfDay_; }

  private:
    static constexpr int kRateSamples = 32;
    const Definition& def_;
    WidebandSettings widebandSettings_;
    std::unique_ptr<WidebandMerge> wideband_;
    std::vector<ValueHistory> values_;
    std::vector<int> flags_;
    std::vector<std::string> texts_;
    Decoded decoded_;
    LogClock clock_;
    std::array<long long, kRateSamples> times_{}; // elapsed ms of the last replies, a ring
    int timesHead_ = 0;
    int timesCount_ = 0;
    long replies_ = 0;
    long bad_ = 0;
    long notOurs_ = 0;
    long unreadable_ = 0;
    int lastMsOfDay_ = -1;
    // Several messages (combine.h): the row of every message's latest bytes, which were heard,
    // and the message of the reply before.
    std::vector<std::uint8_t> row_;
    std::vector<char> heard_;
    int lastMessage_ = -1;
};

// A piece of a screen line; emphasised pieces are shown in reverse (a title bar, a flag that is
// on, an active code).
struct ScreenPiece {
    std::string text; // UTF-8
    bool emphasis = false;
};
using ScreenLine = std::vector<ScreenPiece>;

struct WatchStatus {
    std::string logPath;
    std::string state;   // "following", "waiting for the log to appear", ...
    bool unicode = true; // block characters for the trend; ASCII otherwise
    // The values shown, in order, as indexes into the definition's values; empty: all of them in
    // its order. Those left out are counted on the line saying how many are not shown.
    std::vector<int> values;
    std::string keys = "q quits"; // the keys the title bar names
};

// The screen, top to bottom, for a terminal `width` columns by `height` lines: at most `height`
// lines, none wider than `width` columns.
std::vector<ScreenLine> watchScreen(const WatchModel& model, const WatchStatus& status, int width,
                                    int height);

// The trend of the last `width` samples of `history` (at most its count), low to high as block
// characters from ▁ to █ (or ASCII from . to #), scaled to the lowest and highest so far.
std::string trendText(const ValueHistory& history, int width, bool unicode);

// The text for a terminal that cannot show UTF-8: the characters of units spelled in ASCII
// ("\u00b0C" as "degC", "\u00b5s" as "us"), any other beyond ASCII as '?'.
std::string asciiText(const std::string& text);

// Columns a UTF-8 text takes on the screen (one per character).
int displayWidth(const std::string& text);
