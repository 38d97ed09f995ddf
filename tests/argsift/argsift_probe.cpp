// argsift_probe <opterr> <calls> <optstring> [arguments...]
// Calls argsift <calls> times over the vector {probe, arguments...} and reports each call, after
// a "start" line with the state before the first call.
#include "probe_report.h"

// Both headers on purpose: the scanner's declarations must agree with the system's.
#include <unistd.h>

#include "argsift.h"

#include <cstdlib>

int main(int argc, char* argv[]) {
    if (argc < 4) return 2;
    opterr = std::atoi(argv[1]);
    const int calls = std::atoi(argv[2]);
    const char* optstring = argv[3];
    // The scanned vector is the probe's name followed by the arguments under test.
    argv[3] = argv[0];
    char* const* scanned = argv + 3;
    const int scannedCount = argc - 3;

    reportCall("start", optarg, optind);
    for (int i = 0; i < calls; ++i) {
        const signed char result = argsift(optstring, scannedCount, scanned);
        reportResult(result, optarg, optind);
    }
    return 0;
}
