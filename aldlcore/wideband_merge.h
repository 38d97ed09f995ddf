// SPDX-License-Identifier: MIT
// The wideband's readings (wideband_log.h) beside a log's replies, by time: each reply gets the
// reading nearest to it within a window, after the readings are moved back by the sensor's lag
// (a reading stamped t tells of the mixture the engine burnt at t - lag). The merge walks both
// logs forward together, holding only the readings within the window, so a long drive costs no
// more memory than a short one.
//
// Both logs stamp times of day by one clock. Each counts days as the log clock does (a step back
// of more than 12 hours is midnight), and the wideband's first reading is put on the day that
// brings it within 12 hours of the log's first reply. A smaller step back is another run appended
// to a log: the runs of the two logs are paired in order, so a reply of the log's second run is
// matched only with readings of the wideband's second run. A step back of less than a minute is
// no new run but the clock set a little back while the logs ran (a time service's correction),
// and both logs go on as they were.
//
// The merged readings become three values of the definition (addWidebandValues): "AFR",
// "Lambda" and "WB status", which every verb shows, tests and draws as it does the definition's
// own. A reading whose status is not "ok" (warming, a calibration, an error) leaves AFR and Lambda
// without a value and says its status; no reading within the window leaves all three without.
#pragma once

#include "decode.h"
#include "definition.h"
#include "log_clock.h"
#include "wideband_log.h"

#include <array>
#include <string>
#include <vector>

constexpr long kWbWindowDefaultMs = 250;
// The bounds --wb-lag and --wb-window are checked against: a sensor's lag is a fraction of a
// second; a window of minutes would pair a reply with a reading of another moment of the drive.
constexpr long kWbLagMaxMs = 10000;
constexpr long kWbWindowMaxMs = 10000;

struct WidebandSettings {
    std::string path;
    long lagMs = 0;
    long windowMs = kWbWindowDefaultMs;
};

// The names of the three values, in the order addWidebandValues appends them.
constexpr const char* kWbAfrName = "AFR";
constexpr const char* kWbLambdaName = "Lambda";
constexpr const char* kWbStatusName = "WB status";

// Appends the wideband's values to the definition's, after its own: AFR (2 decimals), Lambda (3)
// and WB status (the status number of wbStatusNumber, named by its word as a state). False with
// `why` when the definition has a value, flag or text of one of those names already.
bool addWidebandValues(Definition& def, std::string& why);

// The index in def.values of AFR as addWidebandValues put it, or -1 when it did not.
int widebandValuesAt(const Definition& def);

// Puts `reading` (null: none within the window) into the three values from `at` on.
void fillWidebandValues(const WbLine* reading, Decoded& decoded, std::size_t at);

class WidebandMerge {
  public:
    explicit WidebandMerge(WidebandSettings settings);
    ~WidebandMerge();
    WidebandMerge(const WidebandMerge&) = delete;
    WidebandMerge& operator=(const WidebandMerge&) = delete;

    // Opens the wideband log; false with `why` (the file named) when it cannot.
    bool open(std::string& why);

    // The reading nearest the reply whose line `log` has just counted (elapsedMs was called for
    // it), or null when none lies within the window. `follow`: the wideband log is still being
    // written, and readings that have not come yet are looked for again at the next reply. The
    // reading lives until the next call.
    const WbLine* nearest(const LogClock& log, bool follow = false);

    // Says, once, how many replies met a reading without a mixture (by status), how many met
    // none, and where the two logs' times lay when none met at all. False when a line of the
    // wideband log was no reading (each was named as it was read).
    bool finish();

    // Each line the merge says, as ReplyScan's note; nullptr writes them to standard error.
    void (*note)(void* context, const char* line) = nullptr;
    void* noteContext = nullptr;

    // What the last nearest() gave, until the next call.
    const WbLine* last() const { return last_; }
    const WidebandSettings& settings() const { return settings_; }
    long replies() const { return replies_; }   // replies asked for
    long mixtures() const { return mixtures_; } // those given a reading with a mixture
    long unmatched() const { return none_; }    // those given none within the window
    long readings() const { return readings_; } // readings read from the log so far
    long unreadable() const { return unreadable_; }

  private:
    struct Held {
        WbLine line;
        long long ms; // its time, the lag taken off: on the wideband's clock ahead, the log's held
    };
    bool pull(bool follow);
    void align(long long logMs, const Held& held);
    long long timeOf(const WbLine& line);
    void say(const char* format, ...) __attribute__((format(printf, 2, 3)));

    WidebandSettings settings_;
    const WbLine* last_ = nullptr;
    WbReader reader_;
    std::string why_;
    // The readings within the window, a ring, oldest first.
    std::vector<Held> ring_;
    std::size_t ringHead_ = 0;
    std::size_t ringCount_ = 0;
    Held ahead_{};                // the next reading, read and not yet in the window
    bool haveAhead_ = false;      // ahead_ holds one
    bool aheadStartsRun_ = false; // it begins the wideband's next run: held for the log's
    bool aligned_ = false;
    long long lastNow_ = 0; // the last reply's time, to see the log's clock go back a run
    // The wideband log's own clock: days counted at its midnights, its last time of day.
    bool wbStarted_ = false;
    long wbLastMs_ = 0;
    long long wbDayBase_ = 0;
    long long offset_ = 0; // days added to bring its clock onto the log's
    long replies_ = 0;
    long mixtures_ = 0;
    long none_ = 0;
    long readings_ = 0;
    long unreadable_ = 0;
    long leftAside_ = 0; // readings of a run the log had no run for
    // Replies by the status number of the reading they met, for the statuses without a mixture.
    std::array<long, 100 + kWbErrorCodeMax + 1> byStatus_{};
    // Where the two logs' times lay, to say so when they never met.
    long logFirstMs_ = -1, logLastMs_ = -1, wbFirstMs_ = -1, wbLastSeenMs_ = -1;
};
