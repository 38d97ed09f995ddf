#include "options.h"
#include "output_buffering.h"
#include "sampler.h"

#include <cstdio>

int main(int argc, char* argv[]) {
    showEachLineAtOnce();
    showBanner();
    switch (scanOptions(argc, argv)) {
    case ScanOutcome::usage:
        showUsage();
        return -1;
    case ScanOutcome::refused:
        return 1;
    case ScanOutcome::run:
        break;
    }
    return runSampling();
}
