// SPDX-License-Identifier: MIT
// entry_probe [arguments...]
// Runs kurto's own option scan over its arguments and prints the outcome and every setting,
// one "<name> <value>" line each, texts in brackets so empty ones show.
#include "options.h"
#include "settings.h"

#include <cstdio>

namespace {
const char* outcomeName(ScanOutcome outcome) {
    switch (outcome) {
    case ScanOutcome::run:
        return "run";
    case ScanOutcome::usage:
        return "usage";
    case ScanOutcome::version:
        return "version";
    case ScanOutcome::refused:
        return "refused";
    }
    return "?";
}
} // namespace

int main(int argc, char* argv[]) {
    std::printf("outcome %s\n", outcomeName(scanOptions(argc, argv)));
    std::printf("comSpec [%s]\n", settings.comSpec);
    std::printf("requestText [%s]\n", settings.requestText);
    std::printf("portNumber %d\n", settings.portNumber);
    std::printf("devicePath [%s]\n", settings.devicePath);
    std::printf("waitMs %d\n", settings.waitMs);
    std::printf("sampleCount %d\n", settings.sampleCount);
    std::printf("echoExpected %d\n", settings.echoExpected);
    std::printf("logPath [%s]\n", settings.logPath);
    std::printf("timeoutText [%s]\n", settings.timeoutText);
    std::printf("exactReplies %d\n", settings.exactReplies);
    std::printf("listenMode %d\n", settings.listenMode);
    return 0;
}
