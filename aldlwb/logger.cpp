// SPDX-License-Identifier: MIT
#include "logger.h"

#include "interrupt.h"
#include "port_help.h"
#include "replylog.h"

#include <tethra.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>

namespace {

// What a read asks for, and how it ends: a pause of 10 ms after bytes came (a packet's end at
// these rates, whose bytes follow each other within a millisecond), or 250 ms with none, so a
// stop and a silent stream are seen soon.
constexpr int READ_BYTES = 256;
constexpr int GAP_MS = 10;
constexpr int QUIET_MS = 250;
// A stream that stops this long is said on the screen.
constexpr long long SILENT_MS = 3000;
// How long --detect listens at each rate.
constexpr long long DETECT_MS = 2000;

int outputError = 0;

bool flushOutput() {
    if (std::fflush(stdout) == 0) return true;
    if (outputError == 0) outputError = errno != 0 ? errno : EIO;
    return false;
}

int openPort(const WbSettings& settings, const char* comSpec) {
    if (settings.devicePath[0] != '\0') return thInitDevice(settings.devicePath, comSpec);
    return thInit(settings.portNumber, comSpec);
}

const char* portName(const WbSettings& settings) {
    static char name[WB_TEXT_MAX + 16];
    if (settings.devicePath[0] != '\0')
        std::snprintf(name, sizeof name, "%s", settings.devicePath);
    else
        std::snprintf(name, sizeof name, "COM%d", settings.portNumber);
    return name;
}

// Opens the port and sets the read's timeouts; says why not, with kurto's hints.
bool portReady(const WbSettings& settings, const char* comSpec) {
    if (openPort(settings, comSpec) == 0 && thTimeOut(GAP_MS, 0, QUIET_MS) == 0) return true;
    std::printf("Error %d: %s\n", errCode, errText);
    if (errCode == TH_ERR_OPEN) showPortHelp(settings.portNumber, settings.devicePath);
    thDone();
    return false;
}

struct Run {
    std::FILE* log = nullptr;
    int shown = 0;
    bool linkLost = false;
    bool logLost = false;
    long long lastReadingMs = 0;
    bool silenceTold = false;
};

// The time of day a read returned, as the log writes it: seconds since the epoch and the
// milliseconds past them.
struct ReadTime {
    std::time_t seconds = 0;
    int milliseconds = 0;
};

ReadTime readTimeNow() {
    using namespace std::chrono;
    const auto now = time_point_cast<milliseconds>(system_clock::now()).time_since_epoch();
    const auto whole = duration_cast<seconds>(now);
    return {static_cast<std::time_t>(whole.count()), static_cast<int>((now - whole).count())};
}

// Shows the reading and logs it, stamped with the time its read returned: the screen first,
// then the log, as kurto does, so the log holds exactly the readings shown. False when the run
// must end.
bool showReading(Run& run, const WbReading& reading, const ReadTime& at) {
    ++run.shown;
    int printed = 0;
    if (reading.status == WbStatus::ok)
        printed = std::printf("Reading %d: lambda %.3f  AFR %.2f  ok\n", run.shown, reading.lambda,
                              reading.afr);
    else
        printed = std::printf("Reading %d: %s\n", run.shown, statusWord(reading));
    if (printed < 0 || !flushOutput()) return false;
    if (run.log != nullptr &&
        !logLineAt(run.log, at.seconds, at.milliseconds, readingFields(reading))) {
        run.logLost = true;
        return false;
    }
    return true;
}

void watchSilence(Run& run, long long nowMs) {
    if (run.silenceTold || nowMs - run.lastReadingMs < SILENT_MS) return;
    run.silenceTold = true;
    std::printf("Info: No reading for %lld s: is the controller powered, and sending at this "
                "rate? (--detect finds the protocol)\n",
                SILENT_MS / 1000);
    flushOutput();
}

void readings(const WbSettings& settings, Run& run) {
    WbParser parser;
    parserStart(parser, settings.protocol->protocol, settings.sensor);
    unsigned char buffer[READ_BYTES];
    run.lastReadingMs = clockMs();
    while (!stopRequested() && (settings.readingCount == 0 || run.shown < settings.readingCount)) {
        const int got = thRead(buffer, READ_BYTES);
        const ReadTime at = readTimeNow();
        // A read cut short by a stop still hands over what came: its readings are shown.
        for (int i = 0; i < got; ++i) {
            WbReading reading;
            if (!parserPush(parser, buffer[i], reading)) continue;
            if (run.silenceTold) {
                run.silenceTold = false;
                std::printf("Info: Readings again.\n");
            }
            run.lastReadingMs = clockMs();
            if (!showReading(run, reading, at)) return;
            if (settings.readingCount != 0 && run.shown == settings.readingCount) return;
        }
        if (got < 0) {
            if (stopRequested()) return;
            run.linkLost = true;
            std::printf("Error %d: %s\n", errCode, errText);
            return;
        }
        watchSilence(run, clockMs());
    }
}

int runReadings(const WbSettings& settings) {
    const char* comSpec =
        settings.comSpec[0] != '\0' ? settings.comSpec : settings.protocol->comSpec;
    std::printf("Info: %s: %s\n", portName(settings), comSpec);
    std::printf("Info: Protocol: %s (%s)\n", settings.protocol->name, settings.protocol->document);
    std::printf("Info: Sensor: %d\n", settings.sensor);
    if (settings.readingCount > 0)
        std::printf("Info: Readings: %d\n", settings.readingCount);
    else
        std::printf("Info: Readings: until stopped (Ctrl+C)\n");
    char logName[WB_TEXT_MAX + 1];
    std::memcpy(logName, settings.logPath, sizeof logName);
    if (logName[0] != '\0') {
        char shownName[WB_TEXT_MAX + 1];
        std::memcpy(shownName, logName, sizeof shownName);
        if (logFileNameWith(shownName, sizeof shownName, ".wbl"))
            std::printf("Info: Log: %s\n", shownName);
    }
    std::printf("\n");
    flushOutput();
    if (stopRequested()) return WB_EXIT_DONE;
    if (!portReady(settings, comSpec)) return WB_EXIT_NOT_OPENED;

    Run run;
    if (logName[0] != '\0' && !stopRequested()) {
        bool nameRefused = false;
        run.log = openLogWith(logName, sizeof logName, ".wbl", nameRefused);
        if (run.log == nullptr) {
            thDone();
            return nameRefused ? WB_EXIT_REFUSED : WB_EXIT_NOT_OPENED;
        }
    }
    readings(settings, run);
    flushOutput();
    int status = run.linkLost ? WB_EXIT_LINK_LOST : WB_EXIT_DONE;
    if ((outputError != 0 || std::ferror(stdout) != 0) && !stopRequested()) {
        std::fprintf(stderr,
                     "Error: standard output could not be written: %s; the readings "
                     "ended there.\n",
                     std::strerror(outputError != 0 ? outputError : EIO));
        status = WB_EXIT_REFUSED;
    }
    if (run.logLost) status = WB_EXIT_REFUSED;
    if (run.log != nullptr && closeLog(run.log) < 0) status = WB_EXIT_REFUSED;
    thDone();
    return status;
}

// Listens at one protocol's rate; returns the readings its parser found in a state the protocol
// defines. Unknown readings do not count: another protocol's bytes can now and then frame as
// this one's, but they do not then hold this one's states.
int listenFor(const WbSettings& settings, const WbProtocolInfo& protocol, const char* comSpec,
              bool& failed) {
    failed = false;
    if (!portReady(settings, comSpec)) {
        failed = true;
        return 0;
    }
    WbParser parser;
    parserStart(parser, protocol.protocol, 1);
    unsigned char buffer[READ_BYTES];
    int found = 0;
    const long long start = clockMs();
    while (!stopRequested() && clockMs() - start < DETECT_MS) {
        const int got = thRead(buffer, READ_BYTES);
        if (got < 0) {
            failed = !stopRequested();
            if (failed) std::printf("Error %d: %s\n", errCode, errText);
            break;
        }
        WbReading reading;
        for (int i = 0; i < got; ++i)
            if (parserPush(parser, buffer[i], reading) && reading.status != WbStatus::unknown)
                ++found;
    }
    thDone();
    return found;
}

int runDetect(const WbSettings& settings) {
    std::printf("Info: Listening on %s at each protocol's rate, %lld s each.\n", portName(settings),
                DETECT_MS / 1000);
    flushOutput();
    const char* foundName = nullptr;
    const char* foundSpec = nullptr;
    int foundCount = 0;
    for (int i = 0; i < WB_PROTOCOL_COUNT && !stopRequested(); ++i) {
        const WbProtocolInfo& protocol = protocolAt(i);
        for (const char* comSpec : {protocol.comSpec, protocol.detectAt}) {
            if (comSpec[0] == '\0' || stopRequested()) continue;
            bool failed = false;
            const int found = listenFor(settings, protocol, comSpec, failed);
            if (failed) return WB_EXIT_NOT_OPENED;
            std::printf("Info: %s at \"%s\": %d reading%s\n", protocol.name, comSpec, found,
                        found == 1 ? "" : "s");
            flushOutput();
            // Two readings at least: one can be noise that happened to frame. The most wins; of
            // equals, the first tried (a controller's usual rate before its other one).
            if (found >= 2 && found > foundCount) {
                foundName = protocol.name;
                foundSpec = comSpec;
                foundCount = found;
            }
        }
    }
    if (stopRequested()) return WB_EXIT_DONE;
    if (foundName == nullptr) {
        std::printf("Error: no wideband protocol answered on %s.\n", portName(settings));
        return WB_EXIT_NOT_FOUND;
    }
    std::printf("Found: %s (-t %s -c \"%s\")\n", foundName, foundName, foundSpec);
    return WB_EXIT_DONE;
}

} // namespace

int runWideband(const WbSettings& settings) {
    stopSignalsBegin();
    const int status = settings.detect ? runDetect(settings) : runReadings(settings);
    flushOutput();
    stopSignalsEnd();
    return status;
}
