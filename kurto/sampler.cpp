#include "sampler.h"

#include "interrupt.h"
#include "keys.h"
#include "options.h"
#include "port_help.h"
#include "replylog.h"
#include "request.h"
#include "settings.h"

#include <tethra.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// A read or write that failed, or a send that did not go out whole, means the link is no longer
// to be trusted: the run says so in its exit status, even where the samples went on.
bool linkLost = false;

int openPort() {
    if (settings.devicePath[0] != '\0') return thInitDevice(settings.devicePath, settings.comSpec);
    return thInit(settings.portNumber, settings.comSpec);
}

// One exact read: the header, then as many bytes as its length byte announces, as far as the
// buffer has room. Returns the frame length, -1 when the body read failed, or 0 with the
// header's failure already shown.
int readExactReply(unsigned char* reply) {
    const int header = thRead(reply, HEADER_LENGTH);
    if (header < HEADER_LENGTH) {
        if (header < 0) linkLost = true;
        // A header cut short by a stop signal is the operator's doing, not the link's.
        if (!stopRequested()) std::printf("Header not received. %s\n", thErrText());
        return 0;
    }
    const int body = thRead(reply + HEADER_LENGTH, exactBodyLength(reply, REPLY_MAX));
    return body < 0 ? -1 : body + HEADER_LENGTH;
}

// Shows the reply and logs it. Returns false when the samples must end: the reply line could not
// be shown (the output is gone, so the log, which holds exactly the replies shown, gets no line
// either), or its log line did not reach the file.
bool showReply(int sample, const unsigned char* reply, int replyLength, std::FILE* log) {
    if (replyLength < 0) {
        linkLost = true;
        std::printf("Reply   %4d: %s\n", sample, thErrText());
        return true;
    }
    if (replyLength == 0) return true;
    if (thChkSum(reply, replyLength) == 0) std::printf("Bad Checksum\n");
    if (std::printf("Reply   %4d: %s\n", sample, hexText(reply, replyLength)) < 0) return false;
    return log == nullptr || logReply(log, reply, replyLength);
}

// Sends the whole request and shows the Request line. A write the driver took only in part is
// no send: the line shows what went out and that the rest did not, and the samples end.
bool sendRequest(int sample, const unsigned char* request, int requestLength) {
    const int sent = thWrite(request, requestLength);
    if (sent == requestLength) {
        std::printf("Request %4d: %s\n", sample, hexText(request, requestLength));
        return true;
    }
    linkLost = true;
    if (sent < 0)
        std::printf("Request %4d: %s\n", sample, errText);
    else
        std::printf("Request %4d: %s%s(only %d of %d bytes were sent)\n", sample,
                    hexText(request, sent), sent > 0 ? " " : "", sent, requestLength);
    return false;
}

void readEcho(int sample, int requestLength, unsigned char* buffer) {
    const int echoLength = thRead(buffer, requestLength);
    if (echoLength < 0) {
        linkLost = true;
        std::printf("Echo    %4d: %s\n", sample, errText);
        return;
    }
    std::printf("Echo    %4d: %s\n", sample, hexText(buffer, echoLength));
}

// With -e the interface is taken not to echo; a reply that begins with the request just sent
// says it does, and every reply would then be read one echo late.
void checkUnexpectedEcho(const unsigned char* request, int requestLength,
                         const unsigned char* reply, int replyLength) {
    static bool told = false;
    if (told || replyLength < requestLength ||
        std::memcmp(reply, request, static_cast<std::size_t>(requestLength)) != 0)
        return;
    told = true;
    std::printf("Info: The reply begins with the request just sent: the interface echoes, so "
                "leave out -e.\n");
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
            if (!sendRequest(sample, request, requestLength)) return;
            if (settings.echoExpected != 0) readEcho(sample, requestLength, reply);
        }
        pauseMs(settings.waitMs);
        if (stopRequested()) return;
        const int replyLength =
            settings.exactReplies != 0 ? readExactReply(reply) : thRead(reply, FRAME_MAX);
        if (send && settings.echoExpected == 0)
            checkUnexpectedEcho(request, requestLength, reply, replyLength);
        if (!showReply(sample, reply, replyLength, log)) return;
    }
}

// The log's name as it will be written, since the name rule can surprise: -f run.1 writes
// run.alg, -f logs/ writes logs/.alg. A name that does not fit is refused when the log opens.
void showLogName() {
    if (settings.logPath[0] == '\0') return;
    char name[sizeof settings.logPath];
    std::memcpy(name, settings.logPath, sizeof name);
    if (logFileName(name, sizeof name)) std::printf("Info: Log: %s\n", name);
}

} // namespace

int exactBodyLength(const unsigned char* header, int capacity) {
    const int announced = (header[1] - LENGTH_BASE) & 0xFF;
    return std::clamp(capacity - HEADER_LENGTH, 0, announced);
}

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
        return EXIT_REFUSED;
    }
    const int requestLength = thAddChkSum(request, count);
    std::printf("Info: Request: %s\n", hexText(request, requestLength));

    const Timeouts timeouts = parseTimeouts(settings.timeoutText);
    // Refused here with the other input, not after the port has been opened and set up.
    if (timeouts.interval < 0 || timeouts.multiplier < 0 || timeouts.constant < 0) {
        std::printf("Error: read timeouts %d,%d,%d ms: none may be negative; nothing is sent.\n",
                    timeouts.interval, timeouts.multiplier, timeouts.constant);
        return EXIT_REFUSED;
    }
    std::printf("Info: Timeout: %d,%d,%d ms\n", timeouts.interval, timeouts.multiplier,
                timeouts.constant);
    std::printf("Info: Wait: %d ms\n", settings.waitMs);
    std::printf("Info: Samples: %d\n", settings.sampleCount);
    std::printf("Info: Use -h to show options.\n");
    showLogName();
    std::printf("\n");

    // Early failures close the port too: a device that opened keeps the library's exclusive hold
    // until thDone gives it back, even past this process's exit.
    if (openPort() < 0 ||
        thTimeOut(timeouts.interval, timeouts.multiplier, timeouts.constant) < 0) {
        std::printf("Error %d: %s\n", errCode, errText);
        if (errCode == TH_ERR_OPEN) showPortHelp(settings.portNumber, settings.devicePath);
        thDone();
        return EXIT_NOT_OPENED;
    }
    std::FILE* log = nullptr;
    if (settings.logPath[0] != '\0') {
        bool nameRefused = false;
        log = openLog(settings.logPath, sizeof settings.logPath, nameRefused);
        if (log == nullptr) {
            thDone();
            return nameRefused ? EXIT_REFUSED : EXIT_NOT_OPENED;
        }
    }

    stopSignalsBegin();
    keysBegin();
    runSamples(request, requestLength, log);
    keysEnd();
    // Lines missing from the log weigh most: the log is what outlives the run.
    int status = linkLost ? EXIT_LINK_LOST : EXIT_DONE;
    if (log != nullptr && closeLog(log) < 0) status = EXIT_REFUSED;
    thDone();
    stopSignalsEnd();
    return status;
}
