// SPDX-License-Identifier: MIT
#include "dashboard.h"

#include "host_addresses.h"
#include "log_feed.h"
#include "marks.h"
#include "reply_json.h"
#include "server.h"
#include "stop_request.h"
#include "stream_hub.h"
#include "terminal_qr.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>

namespace {

bool listensEverywhere(const std::string& host) {
    return host == "0.0.0.0" || host == "::" || host.empty();
}

// 80 bits from the system's source of randomness (std::random_device is it on Linux and on
// mingw-w64, whose libstdc++ draws on rand_s), as hex: short enough for a URL typed by hand.
std::string randomToken() {
    std::random_device source;
    std::string token;
    static constexpr char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 20; ++i)
        token += kHex[source() & 0xF];
    return token;
}

std::string urlFor(const std::string& host, int port, const std::string& token) {
    const bool v6 = host.find(':') != std::string::npos;
    std::string url = "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port) + "/";
    if (!token.empty()) url += "?token=" + token;
    return url;
}

} // namespace

bool isLoopback(const std::string& host) {
    return host.rfind("127.", 0) == 0 || host == "::1" || host == "[::1]" || host == "localhost";
}

int runDashboard(const DashboardSetup& setup) {
    catchStopRequests();
    FeedSetup feed{setup.def, setup.logPath, setup.values, setup.where, setup.wideband};

    DashboardMeta meta;
    meta.definition = setup.def->name;
    meta.log = std::filesystem::path(setup.logPath).filename().string();
    meta.replay = setup.replay;
    meta.speed = setup.replay ? setup.speed : 1;
    meta.marks = setup.marks && !setup.replay;
    meta.units = setup.units;
    meta.values = setup.values;

    StreamHub hub;
    LiveFeed live(feed, hub);
    ServerSetup server;
    server.lastMsOfDay = [&live] { return live.lastMsOfDay(); };
    server.host = setup.host;
    server.port = setup.port;
    server.metaJson = metaJson(*setup.def, meta);
    server.marks = meta.marks;
    server.marksPath = marksPathFor(setup.logPath);
    if (setup.token) server.token = randomToken();
    if (setup.replay) {
        auto json = std::make_shared<std::string>();
        long replies = 0;
        if (!readReplayLog(feed, *json, replies)) return 1;
        server.logJson = std::move(json);
    }

    const bool everywhere = listensEverywhere(setup.host);
    const bool beyond = !isLoopback(setup.host);
    server.names.names = {"localhost", "127.0.0.1", "[::1]"};
    std::vector<std::string> shownHosts;
    if (everywhere) {
        shownHosts = machineAddresses();
        for (const std::string& address : shownHosts)
            server.names.names.push_back(address);
        const std::string name = machineName();
        if (!name.empty()) {
            server.names.names.push_back(name);
            server.names.names.push_back(name + ".local"); // as a phone's mDNS resolves it
        }
    } else {
        const bool v6 = setup.host.find(':') != std::string::npos;
        server.names.names.push_back(v6 ? "[" + setup.host + "]" : setup.host);
        shownHosts.push_back(setup.host);
    }
    const std::string token = server.token;

    DashboardServer http(std::move(server), hub);
    std::string why;
    if (!http.bind(why)) {
        std::fprintf(stderr, "aldlview serve: %s\n", why.c_str());
        return 1;
    }
    const int port = http.port();
    if (beyond) {
        std::printf("aldlview serve: listening beyond this machine on %s:%d: any device on its "
                    "networks can open the dashboard%s\n",
                    setup.host.c_str(), port,
                    token.empty() ? " (--token asks for a token it cannot guess)"
                                  : " with the token");
        if (shownHosts.empty())
            std::printf("aldlview serve: this machine has no network address but loopback yet\n");
    }
    if (shownHosts.empty()) shownHosts.push_back("127.0.0.1");
    for (const std::string& host : shownHosts)
        std::printf("%s\n", urlFor(host, port, token).c_str());
    if (beyond && !shownHosts.empty()) printQrCode(stdout, urlFor(shownHosts[0], port, token));
    std::printf("aldlview serve: %s %s; Ctrl+C ends it\n", setup.replay ? "replaying" : "following",
                setup.logPath.c_str());
    std::fflush(stdout);

    if (!setup.replay) live.start();
    std::thread serving([&http] { http.run(); });
    while (!stopRequested())
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    http.stop();
    serving.join();
    live.stop();
    return 0;
}
