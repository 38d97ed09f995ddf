// SPDX-License-Identifier: MIT
// getopt_probe <opterr> <calls> <optstring> [arguments...]
// The same report as argsift_probe, from the system's getopt in POSIX mode (a leading "+" stops
// at the first non-option, as argsift does). It does not link argsift: both define optarg,
// optind and opterr.
#include "probe_report.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

int main(int argc, char* argv[]) {
    if (argc < 4) return 2;
    opterr = std::atoi(argv[1]);
    const int calls = std::atoi(argv[2]);
    const std::string optstring = std::string("+") + argv[3];
    argv[3] = argv[0];
    char** scanned = argv + 3;
    const int scannedCount = argc - 3;

    reportCall("start", optarg, optind);
    for (int i = 0; i < calls; ++i) {
        const int result = getopt(scannedCount, scanned, optstring.c_str());
        reportResult(result, optarg, optind);
    }
    return 0;
}
