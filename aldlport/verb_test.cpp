// SPDX-License-Identifier: MIT
// aldlport test PORT [-c SETTINGS]: sends the pattern of echo_check.h at the line settings and
// reads back what comes: the echo and its bytes, the wait for the first one, the bursts, the
// pace. With the key off or the cable on the bench only the interface answers; no control unit
// acts on the pattern.
#include "chip.h"
#include "echo_check.h"
#include "port_block.h"
#include "ports.h"
#include "verb.h"

#include "tethra.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kDefaultSettings = "baud=8192 parity=N data=8 stop=1";
// The echo may be held up to an FTDI latency timer's highest setting, 255 ms.
constexpr int kEchoWaitMs = 600;
// After the echo: anything more within this is the bus talking.
constexpr int kQuietMs = 100;
constexpr int kCapacity = 512;
// The longest the look at what waits before the pattern goes may take.
constexpr double kDrainLimitMs = 1000;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void printHex(const unsigned char* bytes, int count) {
    for (int i = 0; i < count; ++i)
        std::printf("%s%02x", i > 0 ? " " : "", bytes[i]);
}

// The bytes that came, each stamped with when it could be read; -1 when a read failed.
int collect(unsigned char* got, double* atMs, Clock::time_point start) {
    int count = 0;
    double quietUntil = -1;
    while (count < kCapacity) {
        const double now = msSince(start);
        const double end = quietUntil >= 0 ? quietUntil : kEchoWaitMs;
        if (now >= end) break;
        // A byte a read, so each byte has the time it became there to read; a burst's bytes
        // come with one read after the other.
        if (thTimeOut(0, 0, static_cast<int>(std::ceil(end - now))) < 0) return -1;
        const int n = thRead(got + count, 1);
        if (n < 0) return -1;
        const double at = msSince(start);
        for (int i = 0; i < n; ++i)
            atMs[count + i] = at;
        count += n;
        if (quietUntil < 0 && count >= kPatternLength) quietUntil = at + kQuietMs;
    }
    return count;
}

// What was waiting before the pattern goes: a bus that talks on its own. The first `capacity`
// bytes are kept in `into`, to tell who talks.
int drainWaiting(unsigned char* into, int capacity) {
    unsigned char scrap[kCapacity];
    int drained = 0;
    if (thTimeOut(5, 0, 30) < 0) return -1;
    // A bus that never pauses for 30 ms would keep every read full: the drain ends after a
    // second all the same.
    const Clock::time_point start = Clock::now();
    for (int n; msSince(start) < kDrainLimitMs && (n = thRead(scrap, kCapacity)) > 0;) {
        const int kept = std::max(0, std::min(n, capacity - drained));
        std::memcpy(into + std::min(drained, capacity), scrap, static_cast<std::size_t>(kept));
        drained += n;
    }
    return drained;
}

// Names the modules heard talking and how kurto keeps each quiet: its silence request, mode 8
// to its id (a body or instrument computer keeps quiet for some seconds after it).
void sayWhoTalks(const unsigned char* before, int beforeCount, const unsigned char* got, int count,
                 const EchoReport& echo) {
    unsigned char ids[8];
    int idCount = talkingIds(before, beforeCount, ids, 8);
    unsigned char more[8];
    const int ahead = talkingIds(got, echo.echoStart, more, 8);
    const int behindStart = echo.echoStart + echo.echoed;
    const int behind = talkingIds(got + behindStart, count - behindStart, more + ahead, 8 - ahead);
    for (int i = 0; i < ahead + behind; ++i)
        if (std::find(ids, ids + idCount, more[i]) == ids + idCount && idCount < 8)
            ids[idCount++] = more[i];
    for (int i = 0; i < idCount; ++i)
        std::printf("Talking:    module %02x sent frames of its own; kurto keeps it quiet with -s "
                    "\"%02x 56 08\"\n",
                    ids[i], ids[i]);
}

int fail(const char* reason) {
    std::printf("Result:     the cable will not work for kurto: %s\n", reason);
    return kExitFault;
}

int runTest(const Verb& verb, int argc, char** argv) {
    if (asksHelp(argc, argv)) {
        printVerbHelp(verb);
        return kExitOk;
    }
    const char* device = nullptr;
    const char* settings = kDefaultSettings;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-c") == 0) {
            if (++i == argc) return usageError(verb, "-c needs the line settings");
            settings = argv[i];
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            char text[128];
            std::snprintf(text, sizeof text, "unknown option %s", argv[i]);
            return usageError(verb, text);
        } else if (device == nullptr) {
            device = argv[i];
        } else {
            return usageError(verb, "takes one port");
        }
    }
    if (device == nullptr) return usageError(verb, "needs the port to test");
    const double baud = bauds(settings, kAldlBaud);

    std::printf("Port:       %s at \"%s\"\n", device, settings);
    static PortInfo port;
    if (describePort(device, port) && port.kind != PortKind::PseudoTerminal &&
        port.kind != PortKind::Other) {
        printChipLines(stdout, port);
        if (port.latencyMs >= 0) {
            char cost[256];
            latencyCost(port.latencyMs, cost, sizeof cost);
            std::printf("  %-11s%s\n", "latency:", cost);
        }
    }
    std::printf("Pattern:    ");
    printHex(kPattern, kPatternLength);
    std::printf("\n            (a mode 1 request to id aa, which no control unit has)\n");
    std::fflush(stdout);

    if (thInitDevice(device, settings) < 0) {
        std::printf("Error %d: %s\n", errCode, errText);
        if (port.access[0] != '\0') std::printf("%s", port.access);
        thDone();
        std::printf("Result:     the port could not be opened or set up\n");
        return kExitNotOpened;
    }
    static unsigned char before[kCapacity];
    const int waiting = drainWaiting(before, kCapacity);
    const Clock::time_point start = Clock::now();
    static unsigned char got[kCapacity];
    static double atMs[kCapacity];
    const int sent = thWrite(kPattern, kPatternLength);
    const int count = sent == kPatternLength ? collect(got, atMs, start) : -1;
    if (sent != kPatternLength || count < 0 || waiting < 0) {
        std::printf("Error %d: %s\n", errCode, errText);
        thDone();
        return fail("the port failed in the middle of the test");
    }
    thDone();

    const EchoReport echo = checkEcho(kPattern, kPatternLength, got, atMs, count, baud);
    if (waiting > 0)
        std::printf("Before:     %d bytes came before the pattern went: the bus is not quiet\n",
                    waiting);
    if (count == 0) {
        std::printf("Echo:       none within %d ms\n", kEchoWaitMs);
        return fail("nothing came back. An ALDL interface echoes every byte; one that does not "
                    "may lack power (many take it from the car's connector), or is of the kind "
                    "without echo (kurto -e), whose rate this test cannot check");
    }
    std::printf("Echo:       %d of %d bytes back", echo.echoed, kPatternLength);
    if (echo.intact) {
        std::printf(", every one intact\n");
    } else if (echo.changed > 0) {
        std::printf(", %d changed (the first is byte %d: %02x sent, %02x came)\n", echo.changed,
                    echo.firstChanged, kPattern[echo.firstChanged],
                    got[echo.echoStart + echo.firstChanged]);
    } else {
        std::printf(", the rest missing\n");
    }
    std::printf("First byte: after %.1f ms\n", echo.firstByteMs);
    if (echo.allAtOnce)
        std::printf("Arrival:    all at once\n");
    else if (!echo.heldBack)
        std::printf("Arrival:    byte by byte, nothing held back (largest gap %.1f ms)\n",
                    echo.largestGapMs);
    else
        std::printf("Arrival:    in %d bursts about %.1f ms apart (the longest wait %.1f ms): a "
                    "latency timer of about %.0f ms (aldlport latency %s 1 lowers an FTDI "
                    "adapter's)\n",
                    echo.bursts, echo.burstSpacingMs, echo.largestGapMs, echo.burstSpacingMs,
                    device);
    if (echo.timedRate > 0)
        std::printf("Rate:       the echo came at about %.0f baud (%.0f asked)\n", echo.timedRate,
                    baud);
    else if (echo.allAtOnce)
        std::printf("Rate:       not timed: no wire paced the echo (a pseudo-terminal?)\n");
    else
        std::printf("Rate:       not timed: the bursts hide the pace\n");
    if (echo.extra > 0)
        std::printf("Besides:    %d bytes came besides the echo: something on the bus talks (a "
                    "car with the key on)\n",
                    echo.extra);
    sayWhoTalks(before, std::min(waiting, kCapacity), got, count, echo);

    char reason[256];
    if (echo.changed > 0) {
        std::snprintf(reason, sizeof reason,
                      "bytes came back changed: the rate does not hold (the adapter makes "
                      "another rate than %.0f baud) or the connection is poor",
                      baud);
        return fail(reason);
    }
    if (!echo.intact) {
        std::snprintf(reason, sizeof reason, "only %d of the %d bytes came back", echo.echoed,
                      kPatternLength);
        return fail(reason);
    }
    if (echo.timedRate > 0 &&
        std::fabs(echo.timedRate - baud) / baud * 100 > kTimedRateTolerancePercent) {
        std::snprintf(reason, sizeof reason,
                      "the echo came at about %.0f baud, not %.0f: the adapter does not make "
                      "the rate asked",
                      echo.timedRate, baud);
        return fail(reason);
    }
    std::printf("Result:     the cable will work for kurto\n");
    return kExitOk;
}

} // namespace

extern const Verb testVerb{
    "test", "PORT [-c SETTINGS]", "sends a pattern no control unit acts on and judges its echo",
    "With the key off or the cable on the bench: sends 24 bytes, a mode 1 request to id aa\n"
    "(no control unit has it), and reads what comes back: whether the interface echoes and\n"
    "every byte is intact, how long the first byte took, in what bursts the bytes came (an\n"
    "adapter's latency timer, seen from outside) and at what pace (a wrong rate shows there,\n"
    "and garbles the bytes of a far end that runs at the right one).\n\n"
    "  -c SETTINGS   the line settings, as kurto's -c (default \"baud=8192 parity=N data=8 "
    "stop=1\")\n\n"
    "Exit status 0 when the cable will work for kurto; 1 with the reason when it will not; 3\n"
    "when the port could not be opened or set up.\n",
    runTest};
