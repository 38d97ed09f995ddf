// SPDX-License-Identifier: MIT
// The dashboard's reading of the log. Live, a thread follows it as watch does (log_follow.h),
// decodes each new reply with the core's decoder and publishes its event to the hub at once.
// For a replay, the finished log is read through once (reply_scan.h) into /api/log's text.
#pragma once

#include "definition.h"
#include "stream_hub.h"
#include "where.h"
#include "wideband_merge.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

struct FeedSetup {
    const Definition* def = nullptr;
    std::string logPath;
    std::vector<int> values;
    std::vector<Condition> where;
    WidebandSettings wideband; // the wideband log merged into each reply, when its path is set
};

class LiveFeed {
  public:
    LiveFeed(const FeedSetup& setup, StreamHub& hub);
    ~LiveFeed(); // stops the thread
    LiveFeed(const LiveFeed&) = delete;
    LiveFeed& operator=(const LiveFeed&) = delete;

    void start();
    void stop();

    // The time of day of the last reply of the definition, for a mark; -1 before the first.
    int lastMsOfDay() const { return lastMsOfDay_.load(); }
    long replies() const { return replies_.load(); }
    long unreadable() const { return unreadable_.load(); }

  private:
    void run();
    FeedSetup setup_;
    StreamHub& hub_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> lastMsOfDay_{-1};
    std::atomic<long> replies_{0};
    std::atomic<long> unreadable_{0};
};

// /api/log: {"replies":[...],"marks":[...]} of the whole log, its marks from LOG.marks. False
// when the log cannot be read, with what the scan said already said (on standard error).
bool readReplayLog(const FeedSetup& setup, std::string& json, long& replies);
