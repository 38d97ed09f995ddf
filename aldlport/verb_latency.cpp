// SPDX-License-Identifier: MIT
// aldlport latency PORT [MS]: an FTDI port's latency timer, shown or set, and how to make a
// setting last.
#include "chip.h"
#include "ports.h"
#include "verb.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

PortInfo port;

void showTimer(const char* device, int ms) {
    char cost[256];
    latencyCost(ms, cost, sizeof cost);
    std::printf("%s: latency timer %s\n", device, cost);
}

int runLatency(const Verb& verb, int argc, char** argv) {
    if (asksHelp(argc, argv)) {
        printVerbHelp(verb);
        return kExitOk;
    }
    if (argc < 2) return usageError(verb, "needs the port");
    if (argc > 3) return usageError(verb, "takes a port and at most one number");
    const char* device = argv[1];
    long ms = -1;
    if (argc == 3) {
        char* end = nullptr;
        ms = std::strtol(argv[2], &end, 10);
        if (end == argv[2] || *end != '\0' || ms < 1 || ms > 255)
            return usageError(verb, "the latency timer is 1 to 255 ms");
    }
    if (!describePort(device, port)) {
        std::printf("%s: no such port\n", device);
        return kExitFault;
    }
    if (port.latencyMs < 0) {
        const bool ftdi = std::strcmp(port.driver, "ftdi_sio") == 0 || port.vid == 0x0403;
        if (ftdi) {
            std::printf("%s: an FTDI port whose latency timer this system does not show\n", device);
        } else {
            std::printf("%s: no FTDI port (%s%s), so it has no latency timer to set\n", device,
                        port.driver[0] != '\0' ? "driver " : "",
                        port.driver[0] != '\0' ? port.driver : "no USB adapter");
        }
        return kExitFault;
    }
    showTimer(device, port.latencyMs);
    int status = kExitOk;
    if (ms >= 0) {
        char why[512];
        if (setLatencyTimer(port, static_cast<int>(ms), why, sizeof why) < 0) {
            std::printf("Cannot set it: %s\n", why);
            status = kExitFault;
        } else if (describePort(device, port) && port.latencyMs >= 0) {
            std::printf("Set: ");
            showTimer(device, port.latencyMs);
            if (port.latencyMs != ms) {
                std::printf("The driver kept %d ms where %ld was asked\n", port.latencyMs, ms);
                status = kExitFault;
            }
        }
    }
    std::printf("\n%s", latencyLastingAdvice());
    return status;
}

} // namespace

extern const Verb latencyVerb{
    "latency", "PORT [MS]", "shows or sets an FTDI adapter's latency timer, and how to keep it",
    "An FTDI adapter holds received bytes for up to its latency timer (16 ms unless set)\n"
    "before it hands them over, so replies come in bursts. Without MS: the timer now and what\n"
    "it costs. With MS (1 to 255): sets it, which takes root on Linux, and reads it back. Both\n"
    "print the udev rule that sets it at every plug-in.\n",
    runLatency};
