// SPDX-License-Identifier: MIT
// argsift_probe [optind=N] <opterr> <calls> <optstring> [arguments...]
// Calls argsift <calls> times over the vector {probe, arguments...} and reports each call, after
// a "start" line with the state before the first call. optind=N stores N in optind first, as a
// caller may.
#include "probe_report.h"

// Both headers on purpose: the scanner's declarations must agree with the system's.
#include <unistd.h>

#include "argsift.h"

#include <cstdlib>
#include <cstring>

int main(int argc, char* argv[]) {
    int control = 1;
    const bool storeOptind = argc > 1 && std::strncmp(argv[1], "optind=", 7) == 0;
    if (storeOptind) ++control;
    if (argc < control + 3) return 2;
    opterr = std::atoi(argv[control]);
    const int calls = std::atoi(argv[control + 1]);
    const char* optstring = argv[control + 2];
    // The scanned vector is the probe's name followed by the arguments under test.
    argv[control + 2] = argv[0];
    char* const* scanned = argv + control + 2;
    const int scannedCount = argc - control - 2;

    if (storeOptind) optind = std::atoi(argv[1] + 7);
    reportCall("start", optarg, optind);
    for (int i = 0; i < calls; ++i) {
        const signed char result = argsift(optstring, scannedCount, scanned);
        reportResult(result, optarg, optind);
    }
    return 0;
}
