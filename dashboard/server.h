// SPDX-License-Identifier: MIT
// The dashboard's HTTP side: a table of routes (the page, its assets, the description, the
// stream, the replay's log, the one write: a mark) over cpp-httplib, with the request loop of
// its own that keeps the limits (request_head.h) and the checks (request_checks.h) before a
// route sees a request.
#pragma once

#include "request_checks.h"
#include "stream_hub.h"

#include <functional>
#include <memory>
#include <string>

struct ServerSetup {
    std::string host = "127.0.0.1";
    int port = 8192;   // 0: any free one (port() says which)
    ServedNames names; // its port is set by bind
    std::string token; // "": none wanted
    std::string metaJson;
    std::shared_ptr<const std::string> logJson; // a replay's /api/log; null when following
    // Marks: only when set. The last reply's time of day (-1 before one) and the file.
    bool marks = false;
    std::function<int()> lastMsOfDay;
    std::string marksPath;
};

// The limits of the request loop, for the tests and aldlview(1).
constexpr int kIdleMs = 5000;  // a connection without a request for this long is closed
constexpr int kHeadMs = 10000; // a head begun must be whole within this: else 408
constexpr int kBodyMs = 5000;  // each wait for a body's bytes or for room to write
constexpr int kRequestsPerConnection = 100;
constexpr std::size_t kMarkBodyMax = 1024;

class DashboardServer {
  public:
    DashboardServer(ServerSetup setup, StreamHub& hub);
    ~DashboardServer();
    DashboardServer(const DashboardServer&) = delete;
    DashboardServer& operator=(const DashboardServer&) = delete;

    // Takes the address and port; false with `why` when it cannot.
    bool bind(std::string& why);
    int port() const;
    // Serves until stop(), from any thread.
    void run();
    void stop();

    class Impl;

  private:
    std::unique_ptr<Impl> impl_;
};
