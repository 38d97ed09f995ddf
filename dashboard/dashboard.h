// SPDX-License-Identifier: MIT
// aldldash: the dashboard `aldlview serve` runs, a thin layer over the decoding core. A page in
// the browser (built into the program) shows the chosen values of a log as kurto writes it, or
// plays a finished one; this library serves it:
//   - log_feed.h follows the log and decodes each new reply, as watch does;
//   - stream_hub.h hands each reply's event to every open page, each with a bounded lag;
//   - server.h answers HTTP: the page, its assets, /api/meta, /api/events (Server-Sent Events),
//     /api/log (a replay), POST /api/mark (with --marks, the only write);
//   - reply_json.h writes what the page reads.
// Platform code sits behind connection_io.h, host_addresses.h and stop_request.h.
#pragma once

#include "definition.h"
#include "where.h"
#include "wideband_merge.h"

#include <string>
#include <vector>

struct DashboardSetup {
    const Definition* def = nullptr;
    std::string logPath;
    std::vector<int> values;      // shown, in order (watch's choice)
    std::vector<Condition> where; // replies that meet all of them are shown
    std::string units;            // "metric", "us", "own", for the page
    bool replay = false;
    double speed = 1;
    bool marks = false;
    bool token = false; // a random token in the URL, wanted with every request
    std::string host = "127.0.0.1";
    int port = 8192;
    WidebandSettings wideband; // merged into the replies when its path is not empty
};

// Whether `host` is a loopback address (127.0.0.0/8, ::1) or "localhost".
bool isLoopback(const std::string& host);

// Serves until Ctrl+C or a stop signal. Prints the URL(s) to open on standard output (and, when
// listening beyond loopback, a QR code of the first); what goes wrong on standard error. Returns
// the exit status: 0 after a stop, 1 when the log or the port could not be had.
int runDashboard(const DashboardSetup& setup);
