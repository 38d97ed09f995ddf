// SPDX-License-Identifier: MIT
#include "sampler.h"

#include "bus_silence.h"
#include "framer.h"
#include "interrupt.h"
#include "keys.h"
#include "latency_note.h"
#include "options.h"
#include "port_help.h"
#include "replylog.h"
#include "request.h"
#include "settings.h"

#include <tethra.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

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

// What the run's summary counts, as the lines showed it.
struct Tally {
    int samples = 0; // samples under way, listen windows included
    int replies = 0; // Reply lines shown with bytes (so logged, with a log)
    int badChecksums = 0;
    int noReply = 0; // reads after a request that ended with no reply
    int stray = 0;   // Stray lines
    bool keyEnded = false;
    bool samplesDone = false; // every sample asked for ran
};
Tally tally;

// Which of the sample's requests a line is about, from 1, when -r gives several; 0 when it gives
// one, and the lines carry the sample number alone, as they always have.
int requestPlace = 0;

// "  12" for sample 12, or "  12.2" for its second request: right-aligned in four columns.
const char* label(int sample) {
    static char text[32];
    if (requestPlace == 0)
        std::snprintf(text, sizeof text, "%4d", sample);
    else
        std::snprintf(text, sizeof text, "%4d.%d", sample, requestPlace);
    return text;
}

// A sample's line, "Reply      3: f4,92,...": put together here and handed to the stream in one
// write. Through printf a Reply line took some 25 microseconds more in the Windows build (timed
// under Wine), and it lies between a reply's last byte and the next request. Returns -1 when
// the stream did not take it.
int sampleLine(const char* word, int sample, const char* text) {
    static char line[16 + 32 + 3 * REPLY_MAX + 8];
    std::size_t used = 0;
    for (const char* part : {word, label(sample), ": ", text}) {
        const std::size_t length = std::min(std::strlen(part), sizeof line - 1 - used);
        std::memcpy(line + used, part, length);
        used += length;
    }
    line[used++] = '\n';
    return std::fwrite(line, 1, used, stdout) == used ? static_cast<int>(used) : -1;
}

int openPort() {
    if (settings.devicePath[0] != '\0') return thInitDevice(settings.devicePath, settings.comSpec);
    return thInit(settings.portNumber, settings.comSpec);
}

// Shows the reply and logs it; `sound` says whether it is whole with a right checksum. Returns
// false when the samples must end: the reply line could not be shown (the output is gone, so the
// log, which holds exactly the replies shown, gets no line either), or its log line did not
// reach the file.
bool showReply(int sample, const unsigned char* reply, int replyLength, bool sound,
               std::FILE* log) {
    if (!sound) std::printf("Bad Checksum\n");
    if (sampleLine("Reply   ", sample, hexText(reply, replyLength)) < 0) return false;
    ++tally.replies;
    if (!sound) ++tally.badChecksums;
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
        sampleLine("Request ", sample, hexText(request, requestLength));
        return true;
    }
    // A stop that came before anything went out: there is no send to show.
    if (sent == 0 && stopRequested()) return false;
    linkLost = true;
    if (sent < 0)
        std::printf("Request %s: %s\n", label(sample), errText);
    else
        std::printf("Request %s: %s%s(only %d of %d bytes were sent)\n", label(sample),
                    hexText(request, sent), sent > 0 ? " " : "", sent, requestLength);
    return false;
}

// Bytes that are no reply of ours (the late tail of an earlier one, another module's frame, an
// echo, noise) are shown on a line of their own and never logged.
void showStray(int sample, const unsigned char* bytes, int count) {
    if (count <= 0) return;
    sampleLine("Stray   ", sample, hexText(bytes, count));
    ++tally.stray;
}

// The requests of a run, each with its checksum, sent in turn every sample.
struct Requests {
    RequestFrame frames[REQUESTS_MAX];
    int lengths[REQUESTS_MAX] = {};
    int count = 0;
    unsigned char ids[REQUESTS_MAX] = {}; // the units they are for: their frames are no chatter
};
Requests requests;

// A bus kept quiet with -s: the silence request, the resume request owed at the end once a
// silence went out, and when the next silence is due.
struct Silence {
    bool on = false;
    unsigned char request[FRAME_MAX] = {};
    int length = 0;
    unsigned char resume[FRAME_MAX] = {};
    int resumeLength = 0; // 0: -u off
    bool sent = false;
    long long lastMs = 0;
    bool otherHeard = false; // another module's frame was shown: its chatter is back
    bool answering = false;  // the module has repeated a silence request: it answers them
};
Silence silence;

// The sample the run was at, for the line of the resume request.
int lastSample = 0;

// Whether a frame may still be arriving after the last read (a reply cut short, a read that came
// back full): the loop's own, kept here so a silence or resume request sent next knows it too.
bool lineMayBeBusy = false;

// Shows pieces [from, to) of `framing` as stray lines, a frame each, runs of stray bytes as one.
void showPieces(int sample, const unsigned char* bytes, const Framing& framing, int from, int to) {
    for (int i = from; i < to; ++i) {
        const Piece& piece = framing.pieces[static_cast<std::size_t>(i)];
        showStray(sample, bytes + piece.start, piece.length);
        if (silence.on && anotherModule(bytes, piece, requests.ids, requests.count))
            silence.otherHeard = true;
    }
}

// What already waits in the driver, taken without waiting for more: after a stop, what came
// before it. A stop's interrupt still waiting for a transfer is taken first, by a read of none.
int takeWaiting(unsigned char* into, int room) {
    thRead(into, 0);
    const int waiting = std::min(thInQueue(), room);
    if (waiting <= 0) return 0;
    return std::max(thRead(into, waiting), 0);
}

// How the reads of one reply ended.
struct ReplyRead {
    int got = 0;         // bytes in the buffer, from its start
    bool quiet = false;  // the last read came back short: the line went quiet
    bool failed = false; // a read failed; the bytes before it are in
};

// Reads what comes after a request into `buffer` and frames it (`framing` holds the pieces of
// what was read, settled). Both modes read until the framer has the reply whole or the line goes
// quiet; they differ in how each read ends. Exact mode asks for what the framer wants (a header,
// then the rest of the reply its length byte announces), so a whole reply ends the read at its
// last byte. The other asks for FRAME_MAX bytes and lets the timeouts end the read, reading on
// only when it came back full short of a whole reply. A reply that begins too far into the
// buffer to fit has what came ahead of it shown as stray and moved out of its way. After a stop
// (one that came in the pause before, or one that cut a read short) what came before it is
// taken as it stands, without waiting: a reply that was in whole is a reply like any other.
ReplyRead readReply(int sample, unsigned char* buffer, const unsigned char* request,
                    int requestLength, bool exact, Framing& framing) {
    ReplyRead read;
    int ask = exact ? HEADER_LENGTH : FRAME_MAX;
    bool settled = false;
    for (;;) {
        if (stopRequested()) {
            read.got += takeWaiting(buffer + read.got, REPLY_MAX - read.got);
            break;
        }
        const int n = thRead(buffer + read.got, ask);
        if (n < 0) {
            read.failed = true;
            break;
        }
        read.got += n;
        if (n < ask) {
            // A read the stop cut short left what came before it in the driver's queue.
            if (stopRequested())
                read.got += takeWaiting(buffer + read.got, REPLY_MAX - read.got);
            else
                read.quiet = true;
            break;
        }
        frameReply(buffer, read.got, request, requestLength, false, framing);
        settled = framing.wanted == 0;
        if (settled) break;
        if (framing.reply > 0) {
            const Piece& reply = framing.pieces[static_cast<std::size_t>(framing.reply)];
            if (reply.start + framing.replyAnnounced > REPLY_MAX) {
                showPieces(sample, buffer, framing, 0, framing.reply);
                read.got -= reply.start;
                std::memmove(buffer, buffer + reply.start, static_cast<std::size_t>(read.got));
            }
        }
        const int room = REPLY_MAX - read.got;
        if (room == 0) break;
        ask = exact || framing.reply >= 0 ? std::min(framing.wanted, room) : room;
    }
    // Nothing more wanted: more bytes could not change the pieces, so they stand as framed.
    if (!settled) frameReply(buffer, read.got, request, requestLength, true, framing);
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
    // Framed for no request: each frame of what was taken on a line of its own.
    static Framing taken;
    frameReply(buffer, got, nullptr, 0, true, taken);
    showPieces(sample, buffer, taken, 0, taken.pieceCount);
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
        std::printf("Echo    %s: %s\n", label(sample), errText);
        return;
    }
    const int before = matched == requestLength ? got - requestLength : 0;
    showStray(sample, buffer, before);
    sampleLine("Echo    ", sample, hexText(buffer + before, got - before));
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

// With -e the interface is taken not to echo; an echo of the request ahead of the reply says it
// does, and every reply would then be read one echo late. A reply that is the request itself
// says so too, or the unit repeated the request, as it answers the modes that silence and
// release the bus: one frame cannot tell the two apart, so the hint allows for both.
void checkUnexpectedEcho(const unsigned char* request, int requestLength,
                         const unsigned char* bytes, const Framing& framing) {
    static bool told = false;
    if (told) return;
    bool echoed = false;
    for (int i = 0; i < framing.pieceCount && !echoed; ++i) {
        const Piece& piece = framing.pieces[static_cast<std::size_t>(i)];
        echoed = piece.kind == PieceKind::Echo ||
                 (piece.kind == PieceKind::Reply && piece.length >= requestLength &&
                  std::memcmp(bytes + piece.start, request,
                              static_cast<std::size_t>(requestLength)) == 0);
    }
    if (!echoed) return;
    told = true;
    std::printf("Info: The reply begins with the request just sent: unless the unit repeats "
                "this request, the interface echoes it, so leave out -e.\n");
}

// Listen mode's read, with no request sent: what comes is the chatter being watched, shown and
// logged as it came. Returns false when the samples must end.
bool listenOnce(int sample, unsigned char* buffer, std::FILE* log, bool& lineBusy) {
    const int got = thRead(buffer, FRAME_MAX);
    lineBusy = got == FRAME_MAX;
    if (got < 0) {
        linkLost = true;
        std::printf("Reply   %s: %s\n", label(sample), thErrText());
        return true;
    }
    if (got == 0) return true;
    if (stopRequested()) {
        // Cut short by the stop: shown as stray and not logged.
        showStray(sample, buffer, got);
        return false;
    }
    return showReply(sample, buffer, got, thChkSum(buffer, got) == 1, log);
}

// The read after a request went out: what came, framed; every piece shown, the reply shown and
// logged. A reply cut short by the line going quiet is logged with its bad checksum, one cut by
// a stop is shown as stray and the samples end. When no frame is the reply, nothing is logged
// and a line says so (exact mode's "Header not received."; the other mode's only when bytes
// came). `lineBusy` becomes whether a frame may still be arriving. Returns false when the
// samples must end.
bool replyOnce(int sample, unsigned char* buffer, const unsigned char* request, int requestLength,
               std::FILE* log, bool& lineBusy) {
    static Framing framing;
    const bool exact = settings.exactReplies != 0;
    const ReplyRead read = readReply(sample, buffer, request, requestLength, exact, framing);
    const int replyAt = framing.reply;
    showPieces(sample, buffer, framing, 0, replyAt >= 0 ? replyAt : framing.pieceCount);
    if (read.failed) {
        linkLost = true;
        ++tally.noReply;
        if (replyAt >= 0) showPieces(sample, buffer, framing, replyAt, framing.pieceCount);
        // Exact mode that found no header says so, with the failure's text.
        if (exact && replyAt < 0)
            std::printf("Header not received. %s\n", thErrText());
        else
            std::printf("Reply   %s: %s\n", label(sample), thErrText());
        lineBusy = false;
        return true;
    }
    if (replyAt < 0) {
        lineBusy = !read.quiet;
        if (stopRequested()) return false;
        ++tally.noReply;
        if (exact)
            std::printf("Header not received. %s\n", thErrText());
        else if (read.got > 0)
            std::printf("No reply came.\n");
        return true;
    }
    const Piece& reply = framing.pieces[static_cast<std::size_t>(replyAt)];
    if (!framing.replyWhole && stopRequested()) {
        showPieces(sample, buffer, framing, replyAt, framing.pieceCount);
        lineBusy = true; // the rest of it is still on its way
        return false;
    }
    if (settings.echoExpected == 0) checkUnexpectedEcho(request, requestLength, buffer, framing);
    if (!showReply(sample, buffer + reply.start, reply.length, framing.replySound, log))
        return false;
    showPieces(sample, buffer, framing, replyAt + 1, framing.pieceCount);
    lineBusy = !framing.replyWhole || replyAt + 1 < framing.pieceCount || (!exact && !read.quiet);
    return true;
}

// How long the wait for a quiet line goes on when the traffic never pauses: the silence request
// then goes out all the same, and its try tells how it went.
constexpr int QUIET_WAIT_LIMIT_MS = 1000;
// How long the module may take to repeat a silence or resume request, beyond the read timeouts.
constexpr int ANSWER_MS = 100;

// Waits until nothing has come for `quietMs`, taking what comes off the line and showing it as
// stray. Returns false when a read failed (the link is lost) or the timeouts could not be
// set; the caller sets the run's own timeouts back.
bool waitForQuiet(int sample, unsigned char* buffer, int quietMs) {
    if (thTimeOut(0, 0, quietMs) < 0) return false;
    const long long giveUpAt = clockMs() + std::max<long long>(QUIET_WAIT_LIMIT_MS, 4LL * quietMs);
    static Framing taken;
    int got = 0;
    for (;;) {
        const int n = thRead(buffer + got, REPLY_MAX - got);
        if (n < 0) return false;
        got += n;
        const bool quiet = n == 0 || clockMs() >= giveUpAt;
        if (quiet || got == REPLY_MAX) {
            frameReply(buffer, got, nullptr, 0, true, taken);
            showPieces(sample, buffer, taken, 0, taken.pieceCount);
            got = 0;
        }
        if (quiet || stopHurried()) return true;
    }
}

// One silence or resume request and what came after it.
struct Exchange {
    bool done = false;     // sent whole, and what came was read
    bool answered = false; // the module repeated the request
    SilenceHeard heard;
};

// Sends `request` on a quiet line (waited for first) and reads what comes back: its echo unless
// -e, the module's repeat of it, and, for `listenMs` more, anything else, which tells whether
// other modules still talk. Shows the exchange on one line, "Quiet" or "Resume" by `word`, then
// what else came as stray; the run's timeouts are set back at the end.
Exchange exchange(const char* word, int sample, const unsigned char* request, int length,
                  int listenMs, const Timeouts& timeouts, unsigned char* buffer) {
    Exchange result;
    // A wait cut short by a failed read still lets the request try: a resume that cannot go out
    // says so with the write's own error. One hurried by a second stop goes out at once.
    // A frame that may still be arriving (a reply cut short) pauses within t1 by the run's own
    // timeouts: the quiet waited for is that long at least, so the request does not go out into
    // such a pause and over the frame's rest.
    const int quietMs = std::max(
        lineMayBeBusy ? std::max(settings.quietMs, timeouts.interval) : settings.quietMs, 1);
    if (!stopHurried()) waitForQuiet(sample, buffer, quietMs);
    lineMayBeBusy = false;
    const int sent = thWrite(request, length);
    if (sent != length) {
        linkLost = true;
        std::printf("%-8s%s: %s could not be sent: %s\n", word, label(sample),
                    hexText(request, length), errText);
        thTimeOut(timeouts.interval, timeouts.multiplier, timeouts.constant);
        return result;
    }
    // A clean exchange ends at the module's repeat: the echo and the repeat, no more.
    const int copies = settings.echoExpected != 0 ? 2 : 1;
    int got = 0;
    // Hurried, the answer gets its own few milliseconds, not the run's read timeouts.
    const int answerMs = stopHurried() ? ANSWER_MS : std::max(timeouts.constant, ANSWER_MS);
    bool failed = thTimeOut(timeouts.interval, 0, answerMs) < 0;
    if (!failed) {
        const int n = thRead(buffer, copies * length);
        failed = n < 0;
        got = std::max(n, 0);
    }
    // Then the look for other modules, or, when the exchange was not clean, the rest of what
    // came, until the line goes quiet.
    const bool clean = got == copies * length;
    const int lookMs = stopHurried()  ? 0
                       : listenMs > 0 ? listenMs
                       : clean        ? 0
                                      : std::max(timeouts.interval, 1);
    if (!failed && lookMs > 0 && thTimeOut(listenMs > 0 ? 0 : lookMs, 0, lookMs) == 0) {
        for (int n = 1; n > 0 && got < REPLY_MAX;) {
            n = thRead(buffer + got, REPLY_MAX - got);
            failed = n < 0;
            got += std::max(n, 0);
            if (listenMs > 0) break; // the window is one read's total time
        }
    }
    static Framing framing;
    frameReply(buffer, got, request, length, true, framing);
    result.heard = silenceHeard(buffer, framing, request, length);
    result.answered = result.heard.copies >= copies;
    result.done = !failed;
    if (failed) linkLost = true;
    std::printf("%-8s%s: %s%s\n", word, label(sample), hexText(request, length),
                result.answered ? "" : " (no answer)");
    for (int i = 0; i < framing.pieceCount; ++i) {
        const Piece& piece = framing.pieces[static_cast<std::size_t>(i)];
        const bool copy =
            piece.length == length &&
            std::memcmp(buffer + piece.start, request, static_cast<std::size_t>(length)) == 0;
        if (!copy) showPieces(sample, buffer, framing, i, i + 1);
    }
    if (thTimeOut(timeouts.interval, timeouts.multiplier, timeouts.constant) < 0) {
        linkLost = true;
        result.done = false;
    }
    return result;
}

// "f1" or "f1, bd": the ids of the frames other modules kept sending.
const char* idList(const unsigned char* ids, int count) {
    static char text[64];
    text[0] = '\0';
    std::size_t used = 0;
    for (int i = 0; i < count && used + 5 < sizeof text; ++i)
        used += static_cast<std::size_t>(
            std::snprintf(text + used, sizeof text - used, "%s%02x", i > 0 ? ", " : "", ids[i]));
    return text;
}

enum class Quieting { quiet, talking, ended };

// Before the first sample: the silence request, until no other module begins a frame within
// the check window after it, up to settings.silenceTries times. Says which ids kept talking
// when they did.
Quieting quietTheBus(const Timeouts& timeouts, unsigned char* buffer) {
    unsigned char ids[8] = {};
    int idCount = 0;
    for (int attempt = 0; attempt < settings.silenceTries; ++attempt) {
        if (stopRequested()) return Quieting::ended;
        // From the first silence request on, the resume is owed at the end, whatever ends it.
        if (silence.resumeLength > 0) stopOwesRequest(true);
        const Exchange ex = exchange("Quiet", 0, silence.request, silence.length,
                                     std::max(settings.checkMs, 1), timeouts, buffer);
        silence.sent = true;
        silence.lastMs = clockMs();
        if (ex.answered) silence.answering = true;
        if (!flushOutput() || !ex.done) return Quieting::ended;
        if (!ex.heard.othersTalked) {
            silence.otherHeard = false;
            return Quieting::quiet;
        }
        for (int i = 0; i < ex.heard.idCount; ++i)
            if (std::find(ids, ids + idCount, ex.heard.ids[i]) == ids + idCount && idCount < 8)
                ids[idCount++] = ex.heard.ids[i];
    }
    if (stopRequested()) return Quieting::ended;
    if (idCount > 0)
        std::printf("Error: the bus did not go quiet after %d silence request%s: %s kept "
                    "talking; nothing is sent to the unit.\n",
                    settings.silenceTries, settings.silenceTries == 1 ? "" : "s",
                    idList(ids, idCount));
    else
        std::printf("Error: the bus did not go quiet after %d silence request%s: bytes in no "
                    "frame kept coming; nothing is sent to the unit.\n",
                    settings.silenceTries, settings.silenceTries == 1 ? "" : "s");
    return Quieting::talking;
}

// While sampling: the silence request again before the module would resume by itself, and at
// once when another module's frame was shown. A module that has answered before and does not
// answer now did not hear it (it went out into a pause inside a frame, say, and collided): it is
// tried again at once, up to settings.silenceTries times, since the next period would come after
// the module had begun talking again.
void keepQuiet(int sample, const Timeouts& timeouts, unsigned char* buffer) {
    const bool due = silence.otherHeard || (settings.silenceEveryMs > 0 &&
                                            clockMs() - silence.lastMs >= settings.silenceEveryMs);
    if (!due) return;
    silence.otherHeard = false;
    requestPlace = 0;
    for (int attempt = 0; attempt < settings.silenceTries && !stopRequested(); ++attempt) {
        silence.lastMs = clockMs();
        const Exchange ex =
            exchange("Quiet", sample, silence.request, silence.length, 0, timeouts, buffer);
        if (ex.answered) silence.answering = true;
        if (!ex.done || ex.answered || !silence.answering) break;
    }
    // Anything the exchange itself heard was shown with it; the next sample need not repeat it
    // unless more comes.
    silence.otherHeard = false;
}

// At every ending that can still send: the resume request, once, so the dashboard is not left
// silent. A stop that came during a transfer may have left an interrupt for the next one: taken
// here by a read of nothing, so the resume request itself goes out.
void sendResume(const Timeouts& timeouts, unsigned char* buffer) {
    if (!silence.on || !silence.sent || silence.resumeLength == 0) return;
    thRead(buffer, 0);
    requestPlace = 0;
    exchange("Resume", lastSample, silence.resume, silence.resumeLength, 0, timeouts, buffer);
    stopOwesRequest(false);
}

// One request of a sample: the line cleared, the request sent and its echo read, the pause, the
// reply read, shown and logged. Returns false when the samples must end.
bool askOnce(int sample, int place, const Timeouts& timeouts, std::FILE* log, unsigned char* reply,
             bool& lineBusy) {
    if (stopRequested()) return false;
    const unsigned char* request = requests.frames[place].bytes;
    const int requestLength = requests.lengths[place];
    requestPlace = requests.count > 1 ? place + 1 : 0;
    // In listen mode what arrives between samples is the traffic being watched.
    if (settings.listenMode == 0 && !takeStray(sample, timeouts, lineBusy, reply)) return false;
    if (stopRequested()) return false; // a stop while the line was cleared: send nothing more
    if (!sendRequest(sample, request, requestLength) || !flushOutput()) return false;
    if (settings.echoExpected != 0) readEcho(sample, request, requestLength, reply);
    if (!flushOutput()) return false;
    // A stop in the pause still reads what came before it: the reply may be in whole.
    pauseMs(settings.waitMs);
    return replyOnce(sample, reply, request, requestLength, log, lineBusy);
}

void runSamples(const Timeouts& timeouts, std::FILE* log) {
    unsigned char reply[REPLY_MAX];
    bool& lineBusy = lineMayBeBusy;
    // Standard output is written at moments when nothing is due on the line: here, once the
    // request is on the wire (with the last reply's lines), and once its echo is in. No write
    // lies between a reply and the next request. Output that cannot be written any more (a
    // closed pipe whose signal is ignored) ends the samples.
    if (!flushOutput()) return;
    for (int sample = 0; sample < settings.sampleCount && !stopRequested(); ++sample) {
        bool send = settings.listenMode == 0;
        if (keyWaiting()) {
            if (std::toupper(readKey()) != 'R') {
                tally.keyEnded = true;
                return;
            }
            send = true;
        }
        // Only now is this sample under way: a key that ends the run before it sends leaves
        // the resume line numbered by the last one that ran.
        lastSample = sample;
        ++tally.samples;
        if (!send) {
            // A listen sample answers no request: its lines carry no request's place.
            requestPlace = 0;
            // In listen mode what arrives between samples is the traffic being watched.
            if (!flushOutput()) return;
            pauseMs(settings.waitMs);
            if (stopRequested() || !listenOnce(sample, reply, log, lineBusy)) return;
            continue;
        }
        if (silence.on) {
            keepQuiet(sample, timeouts, reply);
            lineBusy = false;
        }
        for (int place = 0; place < requests.count; ++place)
            if (!askOnce(sample, place, timeouts, log, reply, lineBusy)) return;
    }
    tally.samplesDone = !stopRequested();
}

// The log's name as it will be written, since the name rule can surprise (-f run.1 writes
// run.alg), and whether the run adds to an earlier one's lines. A name that does not fit is
// refused when the log opens.
void showLogName() {
    if (settings.logPath[0] == '\0') return;
    char name[sizeof settings.logPath];
    std::memcpy(name, settings.logPath, sizeof name);
    if (!logFileName(name, sizeof name)) return;
    // The lines before are out first: a log on a slow or stuck drive can keep the count waiting.
    flushOutput();
    const long long lines = logLineCount(name);
    if (lines < 0)
        std::printf("Info: Log: %s\n", name);
    else
        std::printf("Info: Log: appending to %s (%lld line%s)\n", name, lines,
                    lines == 1 ? "" : "s");
}

// -d: the date and time of the start go into the log's name, once, so the name shown is the
// name written. False when the name no longer fits (the line says so).
bool dateLogName() {
    if (settings.logDated == 0) return true;
    if (stampLogName(settings.logPath, sizeof settings.logPath, std::time(nullptr))) return true;
    std::printf("Can't open log file %s: the name with its date and \".alg\" is longer than %zu "
                "characters\n",
                settings.logPath, sizeof settings.logPath - 1);
    return false;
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

namespace {

// Everything of a run from its first Info line to the port's close. The stop signals are caught
// around all of it (see runSampling), so a stop that comes while the port or the log opens (a
// log on a FIFO or a stuck drive blocks there) ends the run through the close as well.
// The parser's line for a refused silence or resume request, naming which: "Error: request byte
// ..." becomes "Error: the silence request (-s): byte ...".
void sayRefused(const char* which) {
    const char* why = requestError();
    constexpr const char* prefix = "Error: request ";
    if (std::strncmp(why, prefix, std::strlen(prefix)) == 0) why += std::strlen(prefix);
    std::printf("Error: %s: %s\n", which, why);
}

// Reads -s and -u, shows them, and makes the resume request from the silence request unless -u
// gives one or says off. False when one is refused (the line says why).
bool prepareSilence() {
    if (settings.listenMode != 0) {
        std::printf("Error: -s silences the chatter that -l listens to; give one of them; "
                    "nothing is sent.\n");
        return false;
    }
    int count = 0;
    const unsigned char* bytes = parseRequest(settings.silenceText, count);
    if (bytes == nullptr) {
        sayRefused("the silence request (-s)");
        return false;
    }
    std::memcpy(silence.request, bytes, static_cast<std::size_t>(count));
    silence.length = thAddChkSum(silence.request, count);
    if (settings.resumeOff == 0 && settings.resumeText[0] != '\0') {
        int resumeCount = 0;
        const unsigned char* resume = parseRequest(settings.resumeText, resumeCount);
        if (resume == nullptr) {
            sayRefused("the resume request (-u)");
            return false;
        }
        std::memcpy(silence.resume, resume, static_cast<std::size_t>(resumeCount));
        silence.resumeLength = thAddChkSum(silence.resume, resumeCount);
    } else if (settings.resumeOff == 0) {
        if (!resumeFor(silence.request, count, silence.resume)) {
            std::printf("Error: the silence request has no mode byte to make the resume request "
                        "from: give -u, or -u off; nothing is sent.\n");
            return false;
        }
        silence.resumeLength = thAddChkSum(silence.resume, count);
    }
    silence.on = true;
    char again[48];
    if (settings.silenceEveryMs > 0)
        std::snprintf(again, sizeof again, "again every %d ms", settings.silenceEveryMs);
    else
        std::snprintf(again, sizeof again, "again when chatter shows");
    std::printf("Info: Silence: %s, quiet %d ms, check %d ms, %d tr%s, %s\n",
                hexText(silence.request, silence.length), settings.quietMs, settings.checkMs,
                settings.silenceTries, settings.silenceTries == 1 ? "y" : "ies", again);
    if (silence.resumeLength > 0)
        std::printf("Info: Resume: %s\n", hexText(silence.resume, silence.resumeLength));
    else
        std::printf("Info: Resume: off\n");
    return true;
}

const char* plural(int count, const char* one, const char* more) {
    return count == 1 ? one : more;
}

// The run's last line: what the samples brought and what ended them, so the operator need not
// count lines, nor a script parse them.
void showSummary(Quieting bus, bool logFailed, bool logged) {
    const char* cause = "the last sample";
    if (stopRequested())
        cause = stopCause();
    else if (bus == Quieting::talking)
        cause = "the bus not going quiet";
    else if (tally.keyEnded)
        cause = "a key";
    else if (tally.samplesDone)
        cause = settings.sampleCount == 0 ? "-n 0 (no samples asked)" : "the last sample";
    else if (outputError != 0)
        cause = "standard output failing";
    else if (logFailed)
        cause = "the log failing";
    else if (linkLost)
        cause = "a lost link";
    const char* asked = requests.count > 1 ? "request" : "sample";
    std::printf("Summary: %d %s, %d %s %s, %d %s, %d %s%s with no reply, %d stray %s; ended by "
                "%s.\n",
                tally.samples, plural(tally.samples, "sample", "samples"), tally.replies,
                plural(tally.replies, "reply", "replies"), logged ? "logged" : "shown",
                tally.badChecksums, plural(tally.badChecksums, "bad checksum", "bad checksums"),
                tally.noReply, asked, tally.noReply == 1 ? "" : "s", tally.stray,
                plural(tally.stray, "frame", "frames"), cause);
}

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

    requests.count = parseRequests(settings.requestText, requests.frames);
    if (requests.count == 0) {
        std::printf("%s\n", requestError());
        return EXIT_REFUSED;
    }
    char shown[REQUESTS_MAX * (3 * FRAME_MAX + 2)] = "";
    for (int i = 0; i < requests.count; ++i) {
        RequestFrame& frame = requests.frames[i];
        requests.lengths[i] = thAddChkSum(frame.bytes, frame.count);
        requests.ids[i] = frame.bytes[0];
        const std::size_t used = std::strlen(shown);
        std::snprintf(shown + used, sizeof shown - used, "%s%s", i > 0 ? "; " : "",
                      hexText(frame.bytes, requests.lengths[i]));
    }
    std::printf("Info: Request: %s\n", shown);
    for (int i = 0; i < requests.count; ++i)
        if (const char* note = lengthByteNote(requests.frames[i].bytes, requests.lengths[i]);
            note[0] != '\0')
            std::printf("%s\n", note);
    if (settings.silenceText[0] != '\0' && !prepareSilence()) return EXIT_REFUSED;
    // Without -s these would do nothing, and a run the user thinks keeps the bus quiet (or ends
    // by letting it talk again) would go on without a word.
    if (settings.silenceText[0] == '\0' && settings.silenceOption != '\0') {
        std::printf("Error: -%c belongs to the silence request, and -s gives none; nothing is "
                    "sent.\n",
                    settings.silenceOption);
        return EXIT_REFUSED;
    }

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
    if (settings.logDated != 0 && settings.logPath[0] == '\0') {
        std::printf("Error: -d dates the log's name, and -f gives none; nothing is sent.\n");
        return EXIT_REFUSED;
    }
    if (!dateLogName()) return EXIT_REFUSED;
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

    unsigned char buffer[REPLY_MAX];
    keysBegin();
    const Quieting bus = silence.on && settings.sampleCount > 0 && !stopRequested()
                             ? quietTheBus(timeouts, buffer)
                             : Quieting::quiet;
    if (bus == Quieting::quiet) runSamples(timeouts, log);
    sendResume(timeouts, buffer);
    // The last reply's lines go out before a cleanup that may be slow (a log on a stuck drive).
    flushOutput();
    keysEnd();
    // Lines missing from the log or from the output weigh most: they are what outlives the run.
    int status = linkLost ? EXIT_LINK_LOST : EXIT_DONE;
    if (bus == Quieting::talking) status = EXIT_NOT_QUIET;
    // A stop signal ends the run by that signal; a write it cut short is no lost output.
    if ((outputError != 0 || std::ferror(stdout) != 0) && !stopRequested()) {
        const int reason = outputError != 0 ? outputError : EIO;
        std::fprintf(stderr,
                     "Error: standard output could not be written: %s; the samples ended there.\n",
                     std::strerror(reason));
        status = EXIT_REFUSED;
    }
    const bool logFailed = log != nullptr && closeLog(log) < 0;
    if (logFailed) status = EXIT_REFUSED;
    showSummary(bus, logFailed, log != nullptr);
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
