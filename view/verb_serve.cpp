// SPDX-License-Identifier: MIT
// aldlview serve: the dashboard in a browser, live from the log kurto writes or played back
// from a finished one; the server is the dashboard library's (dashboard/).
#include "dashboard.h"
#include "verb.h"
#include "where.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kDefaultPort = 8192;

// HOST:PORT, [IPv6]:PORT, or HOST alone (the default port). PORT 0 takes any free one.
bool readListen(const std::string& text, std::string& host, int& port) {
    std::string portText;
    if (!text.empty() && text[0] == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string::npos) return false;
        host = text.substr(1, close - 1);
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':') return false;
            portText = text.substr(close + 2);
        }
    } else {
        const std::size_t colon = text.find(':');
        if (colon != std::string::npos && text.find(':', colon + 1) != std::string::npos) {
            host = text; // an IPv6 address without brackets and without a port
        } else {
            host = text.substr(0, colon);
            if (colon != std::string::npos) portText = text.substr(colon + 1);
        }
    }
    if (host.empty()) return false;
    port = kDefaultPort;
    if (!portText.empty() || text.back() == ':') {
        char* end = nullptr;
        const long number = std::strtol(portText.c_str(), &end, 10);
        if (portText.empty() || *end != '\0' || number < 0 || number > 65535) return false;
        port = static_cast<int>(number);
    }
    return true;
}

int runServe(const Verb& verb, int argc, char** argv) {
    std::vector<std::string> words = withReplaySpeed(argc, argv);
    std::vector<char*> args8;
    for (std::string& word : words)
        args8.push_back(word.data());
    VerbArgs args;
    if (const int status =
            startDefinitionAndLogVerb(verb, static_cast<int>(args8.size()), args8.data(),
                                      {{"--listen", true},
                                       {"--values", true},
                                       {"--where", true},
                                       {"--replay", true},
                                       {"--marks", false},
                                       {"--token", false}},
                                      args);
        status != kVerbGoesOn)
        return status;
    DashboardSetup setup;
    setup.logPath = args.positional[1];
    if (setup.logPath == "-")
        return usageError(verb, "serve follows a log file, not standard input");
    if (const std::string* listen = args.value("--listen");
        listen != nullptr && !readListen(*listen, setup.host, setup.port))
        return usageError(verb, "--listen takes HOST:PORT (127.0.0.1:8192, 0.0.0.0:8192, "
                                "[::1]:8192), not '" +
                                    *listen + "'");
    if (const std::string* speed = args.value("--replay")) {
        if (!isReplaySpeed(speed->c_str(), setup.speed) || setup.speed <= 0 || setup.speed > 1000)
            return usageError(verb, "--replay plays at a speed above 0 and up to 1000, not '" +
                                        *speed + "'");
        setup.replay = true;
    }
    setup.marks = args.has("--marks");
    if (setup.marks && setup.replay)
        return usageError(verb, "--marks marks a log being followed, not a replay");
    setup.token = args.has("--token");
    setup.units = args.units == UnitSystem::Metric ? "metric"
                  : args.units == UnitSystem::Us   ? "us"
                                                   : "own";
    if (!followedLogOrSay(setup.logPath, setup.replay)) return kExitFault;
    Definition def;
    if (!loadDefinitionOrSay(args, def)) return kExitFault;
    std::string why;
    if (!chooseShownValues(def, args.value("--values"), setup.values, why, false) ||
        !readConditions(def, args, setup.where, why))
        return usageError(verb, why);
    // Without a list, the first by meaning: what watch's first screen shows a tuner first, as
    // many as a phone shows at a glance.
    constexpr std::size_t kFirstScreen = 8;
    if (!args.has("--values") && def.watchValues.empty() && setup.values.size() > kFirstScreen)
        setup.values.resize(kFirstScreen);
    // A wideband merged: its AFR and status are on the first screen too, beside what it holds.
    if (const int afr = widebandValuesAt(def); afr >= 0 && !args.has("--values"))
        for (const int column : {afr, afr + 2})
            if (std::find(setup.values.begin(), setup.values.end(), column) == setup.values.end())
                setup.values.push_back(column);
    setup.def = &def;
    setup.wideband = args.wideband;
    return runDashboard(setup);
}

} // namespace

extern const Verb serveVerb{
    "serve",
    "DEF LOG.alg [--listen HOST:PORT] [--values NAME,...] [--where COND]... [--replay [SPEED]]\n"
    "      [--marks] [--token]",
    "The dashboard in a browser: the log's values live as kurto writes it, or a drive played back.",
    "Serves a page (built into aldlview: it loads nothing from elsewhere) with each chosen value\n"
    "large, its gauge with the definition's bands, a trend of the last 60 s, the flags as lamps,\n"
    "the active codes, the age of the last reply and a banner when none came for 2 s. Follows the\n"
    "log as watch does, from its start (a page opened mid-drive shows the last minute at once);\n"
    "a log not there yet is waited for, one replaced or cut short read again. Each reply reaches\n"
    "every open page as it lands. Read-only: only GET and HEAD are answered, and only the page,\n"
    "its assets and the data; --marks adds the one write. Ctrl+C ends it.\n"
    "\n"
    "  --listen HOST:PORT  where to listen (default 127.0.0.1:8192, this machine only);\n"
    "                      0.0.0.0:8192 serves a phone on the car's hotspot: the URL of each\n"
    "                      address is printed, with a QR code of the first; port 0: any free one\n"
    "  --token             a random token in the printed URL, wanted with every request\n"
    "  --values LIST       the values shown, in this order (default: the definition's [watch]\n"
    "                      values, else the first eight watch shows: engine speed, load,\n"
    "                      coolant, spark, knock retard, oxygen sensors, trims, idle air)\n"
    "  --where COND        only the replies that meet it, as csv has it; repeatable\n"
    "  --replay [SPEED]    a finished log played on the page with a scrub bar and its marks\n"
    "                      (LOG.marks), SPEED times as fast (default 1)\n"
    "  --marks             a mark button on the page that writes LOG.marks, as watch's m does\n"
    "                      (POST /api/mark; not with --replay)\n",
    runServe,
};
