// SPDX-License-Identifier: MIT
#include "sampler.h"

#include "interrupt.h"
#include "keys.h"
#include "latency_note.h"
#include "options.h"
#include "port_help.h"
#include "reply_start.h"
#include "replylog.h"
#include "request.h"
#include "settings.h"

#include <tethra.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// A read or write that failed, or a send that did not go out whole, means the link is no longer
// to be trusted: the run says so in its exit status, even where the samples went on.
bool linkLost = false;

// Why standard output could not be written, once it could not: the samples then end, and the
// run does not pass for a whole one (a full disk, a pipe whose reader left while its signal is
// ignored).
int outputError = 0;

bool flushOutput() {
    if (std::fflush(stdout) == 0) return true;
    if (outputError == 0) outputError = errno != 0 ? errno : EIO;
    return false;
}

int openPort() {
    if (settings.devicePath[0] != '\0') return thInitDevice(settings.devicePath, settings.comSpec);
    return thInit(settings.portNumber, settings.comSpec);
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
    if (log == nullptr) return true;
    // The screen shows a reply before its log line is written, as an operator watching a stuck
    // log drive expects; without a log the line waits for the next request to be on the wire.
    return flushOutput() && logReply(log, reply, replyLength);
}

// Sends the whole request and shows the Request line. A write the driver took only in part is
// no send: the line shows what went out and that the rest did not, and the samples end.
bool sendRequest(int sample, const unsigned char* request, int requestLength) {
    const int sent = thWrite(request, requestLength);
    if (sent == requestLength) {
        std::printf("Request %4d: %s\n", sample, hexText(request, requestLength));
        return true;
    }
    // A stop that came before anything went out: there is no send to show.
    if (sent == 0 && stopRequested()) return false;
    linkLost = true;
    if (sent < 0)
        std::printf("Request %4d: %s\n", sample, errText);
    else
        std::printf("Request %4d: %s%s(only %d of %d bytes were sent)\n", sample,
                    hexText(request, sent), sent > 0 ? " " : "", sent, requestLength);
    return false;
}

// Bytes that are no reply of ours (the late tail of an earlier one, noise) are shown on a line of
// their own and never logged.
void showStray(int sample, const unsigned char* bytes, int count) {
    if (count > 0) std::printf("Stray   %4d: %s\n", sample, hexText(bytes, count));
}

// What the reply read found in the buffer: bytes [0, start) came ahead of the reply and are no
// part of it; the reply is [start, start + length), or its read failed (length -1) or nothing
// of it came (length 0); `after` bytes came behind it.
struct ReplyRead {
    int start = 0;
    int length = 0;
    // Bytes that came behind a whole, sound reply: no part of it (the start of a frame after it).
    int after = 0;
    // The reply ended short of what its length byte announces, or the read filled its count: the
    // rest of a frame may still be coming.
    bool lineBusy = false;
    // A stop cut the read short: what came is no whole reply.
    bool cutByStop = false;
    // The request's echo came ahead of the reply, where -e said none would: it is in [0, start).
    bool echoAhead = false;
};

// A whole reply whose checksum is right ends where its length byte says: what came behind it
// (answers queued up after a cut one, the start of another module's frame) is no part of it,
// and more of it may still be coming.
void endAtTheFrame(const unsigned char* reply, ReplyRead& read, unsigned char id) {
    if (!soundFrameAt(reply + read.start, read.length, id)) return;
    const int length = announcedLength(reply + read.start, read.length);
    read.after = read.length - length;
    read.length = length;
    if (read.after > 0) read.lineBusy = true;
}

// Whether bytes[0, count) begin with the request's echo and a frame's start right behind it.
bool echoThenFrame(const unsigned char* bytes, int count, const unsigned char* echo, int echoLength,
                   unsigned char id) {
    return echo != nullptr && count > echoLength &&
           std::memcmp(bytes, echo, static_cast<std::size_t>(echoLength)) == 0 &&
           frameStart(bytes + echoLength, count - echoLength, id) == 0;
}

// The read that asks for FRAME_MAX bytes and lets the timeouts end it. Bytes ahead of the
// reply's start take room from it, so they are made up for by a read of as many more. `echo` is
// the request when -e says no echo comes (else nullptr): an echo that comes all the same is
// ahead of the reply, no part of it.
ReplyRead readReplyByTimeouts(unsigned char* reply, unsigned char id, bool findStart,
                              const unsigned char* echo, int echoLength) {
    ReplyRead read;
    int got = thRead(reply, FRAME_MAX);
    if (got < 0) {
        read.length = -1;
        return read;
    }
    bool filled = got == FRAME_MAX;
    int start = findStart ? frameStart(reply, got, id) : got;
    // No start in what came: all of it is the reply, as the unit sent it.
    const bool started = start < got;
    if (started && echoThenFrame(reply + start, got - start, echo, echoLength, id)) {
        start += echoLength;
        read.echoAhead = true;
    }
    read.start = started ? start : 0;
    if (read.start > 0 && filled && !stopRequested()) {
        const int more = thRead(reply + got, read.start);
        if (more > 0) got += more;
        if (more < 0) linkLost = true; // the next transfer on the line says what became of it
        filled = more == read.start;
    }
    // A start that begins no sound frame may lie inside the tail of a reply that paused, with
    // this reply beginning further on and ending past what the read's count took in: its end is
    // waited for, so the reply is found whole instead of joined to the tail before it.
    if (started && filled && !stopRequested() &&
        !soundFrameAt(reply + read.start, got - read.start, id)) {
        const int wanted = std::min(laterFrameEnd(reply, got, read.start, id), REPLY_MAX) - got;
        if (wanted > 0) {
            const int more = thRead(reply + got, wanted);
            if (more > 0) got += more;
            if (more < 0) linkLost = true;
            filled = more == wanted;
        }
    }
    if (started) read.start = soundStart(reply, got, read.start, id);
    read.length = got - read.start;
    const int announced = started ? announcedLength(reply + read.start, read.length) : 0;
    const bool whole = announced != 0 && read.length >= announced;
    read.lineBusy = filled || (started && !whole);
    read.cutByStop = stopRequested() && !whole && read.length > 0;
    if (started) endAtTheFrame(reply, read, id);
    return read;
}

// Reads the body of the frame whose header is at read.start, as far as its length byte says and
// the buffer has room. False when the read failed (read.length is then -1).
bool readExactBody(unsigned char* reply, ReplyRead& read) {
    unsigned char* frame = reply + read.start;
    const int wanted = exactBodyLength(frame, REPLY_MAX - read.start);
    const int body = thRead(frame + HEADER_LENGTH, wanted);
    if (body < 0) {
        read.length = -1;
        return false;
    }
    read.length = HEADER_LENGTH + body;
    read.lineBusy = body < wanted;
    read.cutByStop = body < wanted && stopRequested();
    return true;
}

// The exact read: the header, found where the reply begins, then as many bytes as its length
// byte announces, as far as the buffer has room. The search for the header reads no more than
// would complete one, so a reply that begins at once costs one read of three bytes, and it ends
// when the line goes quiet or after REPLY_MAX bytes. A header not found is said on its own line
// (with the bytes that came shown as stray), unless bytes came without anything like a start
// among them: those are the reply, as the unit sent them. Without `findStart` the first three
// bytes are the header. `echo` is the request when -e says no echo comes (else nullptr): a frame
// that is the request itself may then be the echo, with the reply behind it.
ReplyRead readExactReply(int sample, unsigned char* reply, unsigned char id, bool findStart,
                         const unsigned char* echo, int echoLength) {
    ReplyRead read;
    int got = 0;
    bool failed = false;
    bool quiet = false;
    for (;;) {
        read.start = findStart ? frameStart(reply, got, id) : 0;
        const int have = got - read.start;
        if (have >= HEADER_LENGTH || quiet || failed || stopRequested()) break;
        const int wanted = std::min(HEADER_LENGTH - have, REPLY_MAX - got);
        if (wanted == 0) break;
        const int n = thRead(reply + got, wanted);
        if (n < 0) {
            failed = true;
            continue;
        }
        got += n;
        quiet = n < wanted;
    }
    if (got - read.start < HEADER_LENGTH) {
        if (stopRequested()) {
            // A header cut short by a stop is the operator's doing, not the link's.
            read.start = got;
            read.cutByStop = got > 0;
            return read;
        }
        if (read.start == got && got >= HEADER_LENGTH && !failed) {
            // Not the unit's form of frame: what came is the reply, shown and logged as it is.
            read.start = 0;
            read.length = got;
            return read;
        }
        if (failed) linkLost = true;
        // Shown here, ahead of the line that says what they are: nothing is left for the caller.
        showStray(sample, reply, got);
        std::printf("Header not received. %s\n", thErrText());
        read.start = 0;
        return read;
    }
    if (!readExactBody(reply, read)) return read;
    int bytesBehind = 0;
    if (echo != nullptr && read.length == echoLength &&
        std::memcmp(reply + read.start, echo, static_cast<std::size_t>(echoLength)) == 0) {
        // The request again, where -e says no echo comes: the unit repeats this request, or the
        // interface echoes after all, and then the reply is behind it. A frame's header right
        // behind it tells; nothing behind it costs one read's timeouts.
        const int behind = read.start + read.length;
        const int n = thRead(reply + behind, std::min(HEADER_LENGTH, REPLY_MAX - behind));
        if (n == HEADER_LENGTH && frameStart(reply + behind, n, id) == 0) {
            read.start = behind;
            read.echoAhead = true;
            if (!readExactBody(reply, read)) return read;
        } else if (n > 0) {
            bytesBehind = n;
        } else if (n < 0) {
            linkLost = true; // the next transfer on the line says what became of it
        }
    }
    const int end = read.start + read.length;
    const int sound = findStart ? soundStart(reply, end, read.start, id) : read.start;
    if (sound != read.start) {
        // A whole frame came after all, behind what was taken for its start.
        read.start = sound;
        read.length = end - sound;
        read.lineBusy = false;
        read.cutByStop = false;
    }
    if (findStart) endAtTheFrame(reply, read, id);
    if (bytesBehind > 0) {
        read.after = bytesBehind;
        read.lineBusy = true;
    }
    return read;
}

// Before a request goes out, takes off the line what is already there and what keeps coming
// right behind it (a reply's tail that came after its read had ended): the echo and the reply
// then begin with this request's own bytes, and the request does not go out over the end of a
// frame. After a read that ended by a quiet line, a look at what waits finds what came since,
// and a clear line costs nothing: no wait lies between a reply and the next request. After one
// that ended with its count full, or short of what its length byte announced (`lineBusy`), a
// frame may still be arriving, and the look lasts t1. Taking ends when no byte comes within t1
// or after REPLY_MAX bytes. Returns false when the read timeouts could not be set back (the
// error line is shown).
bool takeStray(int sample, const Timeouts& timeouts, bool lineBusy, unsigned char* buffer) {
    if (!lineBusy && thInQueue() == 0) return true;
    const int quietMs = std::max(timeouts.interval, 1);
    int got = 0;
    // A failure here is left to the send that follows, which reports the lost link.
    if (thTimeOut(0, 0, lineBusy ? quietMs : 1) == 0) {
        int n = thRead(buffer, REPLY_MAX);
        if (n > 0 && thTimeOut(quietMs, 0, quietMs) == 0) {
            got = n;
            while (n > 0 && got < REPLY_MAX && !stopRequested()) {
                n = thRead(buffer + got, REPLY_MAX - got);
                if (n > 0) got += n;
            }
        }
    }
    showStray(sample, buffer, got);
    if (thTimeOut(timeouts.interval, timeouts.multiplier, timeouts.constant) < 0) {
        linkLost = true;
        std::printf("Error %d: %s\n", errCode, errText);
        return false;
    }
    return true;
}

// How many bytes at the end of bytes[0, count) begin the request: all of them once its echo is in.
int echoMatched(const unsigned char* bytes, int count, const unsigned char* request,
                int requestLength) {
    for (int n = std::min(count, requestLength); n > 0; --n)
        if (std::memcmp(bytes + count - n, request, static_cast<std::size_t>(n)) == 0) return n;
    return 0;
}

// Reads the echo of the request just sent. Its bytes mark where the reply begins, so they are
// looked for in what arrives: each read asks for no more than would complete the echo, leaving
// the reply to its own read, and the search ends when the line goes quiet (a read cut short by
// the timeouts) or after REPLY_MAX bytes, a few frames' worth. What came before the echo is
// shown as stray; an echo never found leaves everything that came on the Echo line.
void readEcho(int sample, const unsigned char* request, int requestLength, unsigned char* buffer) {
    int got = 0;
    int matched = 0;
    bool failed = false;
    bool quiet = false;
    while (matched < requestLength && got + requestLength - matched <= REPLY_MAX) {
        const int wanted = requestLength - matched;
        const int n = thRead(buffer + got, wanted);
        if (n < 0) {
            failed = true;
            break;
        }
        got += n;
        matched = echoMatched(buffer, got, request, requestLength);
        quiet = n < wanted;
        if (quiet || stopRequested()) break;
    }
    if (failed) {
        linkLost = true;
        showStray(sample, buffer, got);
        std::printf("Echo    %4d: %s\n", sample, errText);
        return;
    }
    const int before = matched == requestLength ? got - requestLength : 0;
    showStray(sample, buffer, before);
    std::printf("Echo    %4d: %s\n", sample, hexText(buffer + before, got - before));
    // Bytes came, then the line went quiet without the request's own among them: an interface
    // that does not echo has just had its reply taken for the echo, and it is neither checked
    // nor logged. (A search that ran out of room was noise on the line.) Said once a run.
    static bool told = false;
    if (matched < requestLength && got > 0 && quiet && !told && !stopRequested()) {
        told = true;
        std::printf("Info: The request's echo was not in what came: if the interface does not "
                    "echo, give -e.\n");
    }
}

// With -e the interface is taken not to echo; a reply that begins with the request just sent
// says it does, and every reply would then be read one echo late. Or the unit repeated the
// request, as it answers the modes that silence and release the bus: one frame cannot tell
// the two apart, so the hint allows for both.
void checkUnexpectedEcho(const unsigned char* request, int requestLength,
                         const unsigned char* reply, int replyLength, bool echoAhead) {
    static bool told = false;
    if (told) return;
    if (!echoAhead && (replyLength < requestLength ||
                       std::memcmp(reply, request, static_cast<std::size_t>(requestLength)) != 0))
        return;
    told = true;
    std::printf("Info: The reply begins with the request just sent: unless the unit repeats "
                "this request, the interface echoes it, so leave out -e.\n");
}

void runSamples(const unsigned char* request, int requestLength, const Timeouts& timeouts,
                std::FILE* log) {
    unsigned char reply[REPLY_MAX];
    bool lineBusy = false;
    // Standard output is written at moments when nothing is due on the line: here, once the
    // request is on the wire (with the last reply's lines), and once its echo is in. No write
    // lies between a reply and the next request. Output that cannot be written any more (a
    // closed pipe whose signal is ignored) ends the samples.
    if (!flushOutput()) return;
    for (int sample = 0; sample < settings.sampleCount && !stopRequested(); ++sample) {
        bool send = settings.listenMode == 0;
        if (keyWaiting()) {
            if (std::toupper(readKey()) != 'R') return;
            send = true;
        }
        if (send) {
            // In listen mode what arrives between samples is the traffic being watched.
            if (settings.listenMode == 0 && !takeStray(sample, timeouts, lineBusy, reply)) return;
            if (stopRequested()) return; // a stop while the line was cleared: send nothing more
            if (!sendRequest(sample, request, requestLength) || !flushOutput()) return;
            if (settings.echoExpected != 0) readEcho(sample, request, requestLength, reply);
        }
        if (!flushOutput()) return;
        pauseMs(settings.waitMs);
        if (stopRequested()) return;
        // The reply is looked for where it begins only when a request went out: in listen mode
        // what comes is the chatter being watched, shown as it is.
        // With -e no echo is read: one that comes all the same is told from the reply.
        const unsigned char* echo = send && settings.echoExpected == 0 ? request : nullptr;
        const ReplyRead read =
            settings.exactReplies != 0
                ? readExactReply(sample, reply, request[0], send, echo, requestLength)
                : readReplyByTimeouts(reply, request[0], send, echo, requestLength);
        lineBusy = read.lineBusy;
        showStray(sample, reply, read.start);
        if (read.cutByStop) {
            // Cut short by the stop: no reply, so shown as stray and not logged.
            showStray(sample, reply + read.start, read.length);
            return;
        }
        if (echo != nullptr)
            checkUnexpectedEcho(request, requestLength, reply + read.start, read.length,
                                read.echoAhead);
        if (!showReply(sample, reply + read.start, read.length, log)) return;
        showStray(sample, reply + read.start + read.length, read.after);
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

namespace {

// Everything of a run from its first Info line to the port's close. The stop signals are caught
// around all of it (see runSampling), so a stop that comes while the port or the log opens (a
// log on a FIFO or a stuck drive blocks there) ends the run through the close as well.
int runPrepared() {
    if (settings.devicePath[0] != '\0')
        std::printf("Info: %s: %s\n", settings.devicePath, settings.comSpec);
    else
        std::printf("Info: COM%d: %s\n", settings.portNumber, settings.comSpec);
    // An empty text would leave the port at whatever speed it had, as an empty shell variable in
    // a script does without a word.
    if (settings.comSpec[std::strspn(settings.comSpec, " \t")] == '\0') {
        std::printf("Error: line settings text is empty; nothing is sent.\n");
        return EXIT_REFUSED;
    }

    int count = 0;
    unsigned char* request = parseRequest(settings.requestText, count);
    if (request == nullptr) {
        std::printf("%s\n", requestError());
        return EXIT_REFUSED;
    }
    const int requestLength = thAddChkSum(request, count);
    std::printf("Info: Request: %s\n", hexText(request, requestLength));
    if (const char* note = lengthByteNote(request, requestLength); note[0] != '\0')
        std::printf("%s\n", note);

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
    showLatencyNote(settings.portNumber, settings.devicePath);
    std::printf("\n");
    // Shown before the port and the log open, either of which can keep the run waiting.
    flushOutput();
    if (stopRequested()) return EXIT_DONE;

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
    if (settings.logPath[0] != '\0' && !stopRequested()) {
        bool nameRefused = false;
        log = openLog(settings.logPath, sizeof settings.logPath, nameRefused);
        if (log == nullptr) {
            thDone();
            return nameRefused ? EXIT_REFUSED : EXIT_NOT_OPENED;
        }
    }

    keysBegin();
    runSamples(request, requestLength, timeouts, log);
    // The last reply's lines go out before a cleanup that may be slow (a log on a stuck drive).
    flushOutput();
    keysEnd();
    // Lines missing from the log or from the output weigh most: they are what outlives the run.
    int status = linkLost ? EXIT_LINK_LOST : EXIT_DONE;
    // A stop signal ends the run by that signal; a write it cut short is no lost output.
    if ((outputError != 0 || std::ferror(stdout) != 0) && !stopRequested()) {
        const int reason = outputError != 0 ? outputError : EIO;
        std::fprintf(stderr,
                     "Error: standard output could not be written: %s; the samples ended there.\n",
                     std::strerror(reason));
        status = EXIT_REFUSED;
    }
    if (log != nullptr && closeLog(log) < 0) status = EXIT_REFUSED;
    thDone();
    return status;
}

} // namespace

int runSampling() {
    stopSignalsBegin();
    const int status = runPrepared();
    // A stop that came on the way ends the process here, by its signal, with the output flushed.
    stopSignalsEnd();
    return status;
}
