// SPDX-License-Identifier: MIT
// aldlport list [PORT...]: every serial port, or the ones named, one block each.
#include "port_block.h"
#include "ports.h"
#include "verb.h"

#include <cstdio>

namespace {

PortInfo ports[PORTS_MAX];

int runList(const Verb& verb, int argc, char** argv) {
    if (asksHelp(argc, argv)) {
        printVerbHelp(verb);
        return kExitOk;
    }
    if (argc > 1) {
        int status = kExitOk;
        for (int i = 1; i < argc; ++i) {
            if (argv[i][0] == '-') return usageError(verb, "takes no options but --help");
            PortInfo& port = ports[0];
            if (!describePort(argv[i], port)) {
                std::printf("%s\n  %-11sno such port\n", argv[i], "kind:");
                status = kExitFault;
            } else {
                printPortBlock(stdout, port);
            }
            if (i + 1 < argc) std::printf("\n");
        }
        return status;
    }
    const int count = findPorts(ports, PORTS_MAX);
    if (count == 0) std::printf("No serial port found.\n");
    for (int i = 0; i < count; ++i) {
        if (i > 0) std::printf("\n");
        printPortBlock(stdout, ports[i]);
    }
    // Every terminal window has one, so they get a line, not a block each.
    const int terminals = findPseudoTerminals(ports, PORTS_MAX);
    if (terminals > 0) {
        std::printf("\nPseudo-terminals (no chip, any rate; aldlsim serves one, and aldlport list "
                    "PATH describes one):\n ");
        for (int i = 0; i < terminals; ++i)
            std::printf(" %s", ports[i].device);
        std::printf("\n");
    }
    return kExitOk;
}

} // namespace

extern const Verb listVerb{
    "list", "[PORT...]", "every serial port, or the ones named: chip, 8192 baud, latency, access",
    "For each port: its device and stable name, its USB ids, driver, maker and serial number,\n"
    "the chip and what it makes of 8192 baud by its maker's divisor rules, an FTDI latency\n"
    "timer and what it costs, whether this user may open it and who holds it, and the known\n"
    "faults of the part. Pseudo-terminals are named on one line, and described when named.\n",
    runList};
