#include "options.h"
#include "sampler.h"

#include <cstdio>

int main(int argc, char* argv[]) {
    // Line-buffered even into a pipe, so `kurto | tee` shows each sample as it happens.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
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
