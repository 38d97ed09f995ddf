#include "sampler.h"

#include "interrupt.h"
#include "keys.h"
#include "options.h"
#include "replylog.h"
#include "request.h"
#include "settings.h"

#include <tethra.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

constexpr int HEADER_LENGTH = 3;
// A frame's length byte is this plus the count of bytes after the header, checksum included.
constexpr int LENGTH_BASE = 0x55;

int openPort() {
    if (settings.devicePath[0] != '\0') return thInitDevice(settings.devicePath, settings.comSpec);
    return thInit(settings.portNumber, settings.comSpec);
}

// One exact read: the header, then as many bytes as its length byte announces, as far as the
// buffer has room. Returns the frame length, -1 when the body read failed, or 0 with the
// header's failure already shown.
int readExactReply(unsigned char* reply) {
    if (thRead(reply, HEADER_LENGTH) < HEADER_LENGTH) {
        // A header cut short by a stop signal is the operator's doing, not the link's.
        if (!stopRequested()) std::printf("Header not received. %s\n", thErrText());
        return 0;
    }
    const int announced = (reply[1] - LENGTH_BASE) & 0xFF;
    const int body = thRead(reply + HEADER_LENGTH, std::min(announced, REPLY_MAX - HEADER_LENGTH));
    return body < 0 ? -1 : body + HEADER_LENGTH;
}

void showReply(int sample, const unsigned char* reply, int replyLength, std::FILE* log) {
    if (replyLength < 0) {
        std::printf("Reply   %4d: %s\n", sample, thErrText());
        return;
    }
    if (replyLength == 0) return;
    if (thChkSum(reply, replyLength) == 0) std::printf("Bad Checksum\n");
    std::printf("Reply   %4d: %s\n", sample, hexText(reply, replyLength));
    if (log != nullptr) logReply(log, reply, replyLength);
}

void runSamples(const unsigned char* request, int requestLength, std::FILE* log) {
    unsigned char reply[REPLY_MAX];
    for (int sample = 0; sample < settings.sampleCount && !stopRequested(); ++sample) {
        bool send = settings.listenMode == 0;
        if (keyWaiting()) {
            if (std::toupper(readKey()) != 'R') return;
            send = true;
        }
        if (send) {
            if (thWrite(request, requestLength) < 1) {
                std::printf("Request %4d: %s\n", sample, errText);
                return;
            }
            std::printf("Request %4d: %s\n", sample, hexText(request, requestLength));
            if (settings.echoExpected != 0) {
                const int echoLength = thRead(reply, requestLength);
                std::printf("Echo    %4d: %s\n", sample, hexText(reply, echoLength));
            }
        }
        pauseMs(settings.waitMs);
        if (stopRequested()) return;
        const int replyLength =
            settings.exactReplies != 0 ? readExactReply(reply) : thRead(reply, FRAME_MAX);
        showReply(sample, reply, replyLength, log);
    }
}

} // namespace

Timeouts parseTimeouts(char* text) {
    Timeouts timeouts;
    int* fields[] = {&timeouts.interval, &timeouts.multiplier, &timeouts.constant};
    char* token = std::strtok(text, ",");
    for (int* field : fields) {
        if (token == nullptr) break;
        *field = decimalValue(token);
        token = std::strtok(nullptr, ",");
    }
    return timeouts;
}

int runSampling() {
    if (settings.devicePath[0] != '\0')
        std::printf("Info: %s: %s\n", settings.devicePath, settings.comSpec);
    else
        std::printf("Info: COM%d: %s\n", settings.portNumber, settings.comSpec);

    int count = 0;
    unsigned char* request = parseRequest(settings.requestText, count);
    if (request == nullptr) {
        std::printf("%s\n", requestError());
        return 1;
    }
    const int requestLength = thAddChkSum(request, count);
    std::printf("Info: Request: %s\n", hexText(request, requestLength));

    const Timeouts timeouts = parseTimeouts(settings.timeoutText);
    std::printf("Info: Timeout: %d,%d,%d ms\n", timeouts.interval, timeouts.multiplier,
                timeouts.constant);
    std::printf("Info: Wait: %d ms\n", settings.waitMs);
    std::printf("Info: Samples: %d\n", settings.sampleCount);
    std::printf("Info: Use -h to show options.\n\n");

    // Early failures leave the port to the process exit, which follows at once.
    if (openPort() < 0 ||
        thTimeOut(timeouts.interval, timeouts.multiplier, timeouts.constant) < 0) {
        std::printf("Error %d: %s\n", errCode, errText);
        return 0;
    }
    std::FILE* log = nullptr;
    if (settings.logPath[0] != '\0') {
        bool nameRefused = false;
        log = openLog(settings.logPath, sizeof settings.logPath, nameRefused);
        if (log == nullptr) return nameRefused ? 1 : 0;
    }

    stopSignalsBegin();
    keysBegin();
    runSamples(request, requestLength, log);
    keysEnd();
    const int status = log != nullptr && closeLog(log) < 0 ? 1 : 0;
    thDone();
    stopSignalsEnd();
    return status;
}
