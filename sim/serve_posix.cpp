// SPDX-License-Identifier: MIT
#include "serve.h"

#include "chatter.h"
#include "ecu.h"
#include "request_framer.h"
#include "transcript.h"
#include "wideband.h"
#include "wire.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <limits>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
// A USB bridge sends a packet when 62 received bytes are waiting, latency timer or not.
constexpr std::size_t kBurstPacket = 62;
// After the last reply before a hangup: how long the tool may stay silent before the line goes.
constexpr std::int64_t kHangupQuietUs = 1000000;
constexpr std::int64_t kHangupCheckUs = 10000;
// A command that ignores SIGTERM gets SIGKILL this long after.
constexpr std::int64_t kKillGraceUs = 5000000;
// Shorter waits than this are slept out with clock_nanosleep, for byte times that are on time.
constexpr std::int64_t kSpinUs = 300;

volatile std::sig_atomic_t stopSignal = 0;
// A key on the terminal signals the whole foreground group, the command included; only a signal
// sent to the simulator alone is passed on, or the command would see one key press as two.
volatile std::sig_atomic_t stopForCommand = 0;
volatile std::sig_atomic_t childChanged = 0;

void onStop(int signo, siginfo_t* info, void*) {
    stopSignal = signo;
    stopForCommand = info == nullptr || info->si_code != SI_KERNEL;
}
void onChild(int) {
    childChanged = 1;
}

std::int64_t monoUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

timespec toTimespec(std::int64_t us) {
    return timespec{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
}

// Everything one run keeps; static because the wire's queues are large.
struct Run {
    const SimOptions* options = nullptr;
    Line* line = nullptr;
    Wire wire;
    RequestFramer framer;
    EcuState ecu;
    BodyModule body;
    bool bodyOn = false;
    // The body computer's frames queued on the wire and not yet begun, oldest first, for the
    // transcript's chatter lines when each goes out.
    std::array<Frame, 64> chatterQueued;
    std::size_t chatterHead = 0;
    std::size_t chatterCount = 0;
    bool colliding = false;
    std::int64_t startUs = 0;
    std::int64_t turnaroundUs = 0;
    std::array<std::uint8_t, 8192> out{};
    std::size_t outUsed = 0;
    bool writeBlocked = false;
    std::int64_t nextBurstUs = kNever;
    bool burstDue = false; // the latency timer ran out with bytes waiting
    std::int64_t nextChatterUs = kNever;
    long repliesOut = 0;
    double engineAtS = 0;              // the engine model's time at the simulator's clock zero
    bool hangupDue = false;            // the last reply before the hangup has gone into `out`
    std::int64_t drainedAtUs = kNever; // when the tool had read everything after that
    std::int64_t nextHangupCheckUs = 0;
    // --late-echo-every: the requests begun, and the echo of one held back until releaseUs.
    long requestsBegun = 0;
    bool holdingEcho = false;
    std::array<std::uint8_t, kFrameMax + 2> heldEcho{};
    std::size_t heldCount = 0;
    std::int64_t releaseUs = kNever;
    // The wideband controller on its own line (--wideband).
    Line* widebandLine = nullptr;
    WbSimProtocol widebandProtocol{};
    std::int64_t nextWidebandUs = kNever;
    long widebandFrames = 0;
};

Run run;

// How late a held echo comes: past any read timeout a tool would wait for an echo.
constexpr std::int64_t kLateEchoUs = 150000;
constexpr std::array<std::uint8_t, 2> kAfterLateEcho{0x00, 0x00};

double secondsAt(std::int64_t us) {
    return static_cast<double>(us - run.startUs) / 1e6;
}

// The body computer's part of a request: true when the request was its to answer or ignore.
bool bodyAnswer(const Frame& request, std::int64_t heardUs) {
    if (!run.bodyOn) return false;
    Frame answer;
    switch (bodyHear(run.body, request, secondsAt(heardUs), answer)) {
    case BodyHeard::notForIt:
        return false;
    case BodyHeard::ignored:
        transcriptEvent(heardUs, "ignored");
        return true;
    case BodyHeard::silenced:
        transcriptEvent(heardUs, "silence");
        break;
    case BodyHeard::resumed:
        transcriptEvent(heardUs, "resume");
        break;
    }
    wireAddUnitFrame(run.wire, std::span(answer.bytes.data(), answer.size),
                     heardUs + run.turnaroundUs, 0, 0, true);
    return true;
}

void answer(std::span<Frame> requests, std::int64_t heardUs, std::int64_t delayUs = 0) {
    for (const Frame& request : requests) {
        if (bodyAnswer(request, heardUs)) continue;
        WireReply reply;
        unsigned dataRepliesBefore = run.ecu.mode1Replies;
        bool send = ecuAnswer(run.ecu, request, run.engineAtS + secondsAt(heardUs), reply);
        // The moment the data was taken, for tests that work out what the engine model said.
        if (run.ecu.mode1Replies != dataRepliesBefore) transcriptEvent(heardUs, "data");
        if (!send) continue;
        // The answer as it will go out, faults and all, so a test can cut the line into frames.
        transcriptBytes(heardUs, "answer", std::span(reply.bytes.data(), reply.size));
        wireAddUnitFrame(run.wire, std::span(reply.bytes.data(), reply.size),
                         heardUs + run.turnaroundUs + delayUs, reply.pauseAt, reply.pauseUs, true);
    }
}

void hangUp(std::int64_t nowUs) {
    lineClose(*run.line);
    wireClear(run.wire);
    run.chatterCount = 0;
    run.outUsed = 0;
    run.nextHangupCheckUs = kNever;
    transcriptEvent(nowUs, "hup");
}

void readTool(std::int64_t nowUs) {
    std::array<std::uint8_t, 512> in{};
    std::size_t room = std::min(in.size(), wireToolRoom(run.wire));
    if (room == 0) return;
    ssize_t n = read(run.line->master, in.data(), room);
    if (n <= 0) return;
    std::span<const std::uint8_t> got(in.data(), static_cast<std::size_t>(n));
    transcriptBytes(nowUs, "rx", got);
    // The tool's next request after the last reply is when the adapter goes: its write went
    // through, its next read finds the line gone.
    if (run.hangupDue) {
        hangUp(nowUs);
        return;
    }
    for (std::uint8_t b : got)
        wireAddToolByte(run.wire, b, nowUs);
}

bool mayTake() {
    if (run.hangupDue) return false;
    if (run.options->burstMs > 0) return run.outUsed < kBurstPacket;
    if (run.options->unpaced) return run.outUsed < run.out.size();
    return run.outUsed == 0;
}

void releaseEcho(std::int64_t nowUs) {
    if (nowUs < run.releaseUs) return;
    if (run.heldCount + kAfterLateEcho.size() > run.out.size() - run.outUsed) return;
    std::copy_n(run.heldEcho.begin(), run.heldCount, run.out.begin() + run.outUsed);
    run.outUsed += run.heldCount;
    std::copy(kAfterLateEcho.begin(), kAfterLateEcho.end(), run.out.begin() + run.outUsed);
    run.outUsed += kAfterLateEcho.size();
    run.heldCount = 0;
    run.releaseUs = kNever;
}

void takeDue(std::int64_t nowUs) {
    std::array<Frame, 8> heard;
    releaseEcho(nowUs);
    // Pauses are the tool's, judged by when its bytes arrived: a simulator running late must
    // not split a request it has not finished passing along.
    std::size_t n = 0;
    if (run.wire.toolCount == 0) {
        n = framerIdle(run.framer, nowUs, heard);
        answer(std::span(heard.data(), n), nowUs);
    }

    WireSlot slot{};
    while (mayTake() && wireTake(run.wire, nowUs, slot)) {
        if (slot.collided && !run.colliding) transcriptEvent(slot.atUs, "collision");
        run.colliding = slot.collided;
        if (slot.startsChatter && run.chatterCount > 0) {
            const Frame& frame = run.chatterQueued[run.chatterHead];
            transcriptBytes(slot.atUs, "chatter", std::span(frame.bytes.data(), frame.size));
            run.chatterHead = (run.chatterHead + 1) % run.chatterQueued.size();
            --run.chatterCount;
        }
        if (slot.fromTool) {
            // A byte on a quiet line begins a request: whether its echo comes late is settled
            // there.
            if (run.framer.count == 0 && run.heldCount == 0 && run.releaseUs == kNever) {
                ++run.requestsBegun;
                run.holdingEcho = run.options->lateEchoEvery > 0 &&
                                  run.requestsBegun % run.options->lateEchoEvery == 0;
            }
            if (run.options->echo && run.holdingEcho && run.heldCount < run.heldEcho.size())
                run.heldEcho[run.heldCount++] = slot.value;
            else if (run.options->echo)
                run.out[run.outUsed++] = slot.value;
            n = framerPush(run.framer, slot.value, slot.arrivalUs, heard, slot.collided);
            // The request is heard once its last byte is through the line; a held echo goes out
            // late, and the unit's answer after it.
            std::int64_t delayUs = 0;
            if (n > 0 && run.holdingEcho) {
                run.holdingEcho = false;
                run.releaseUs = slot.atUs + kLateEchoUs;
                delayUs = kLateEchoUs +
                          static_cast<std::int64_t>(run.heldCount + kAfterLateEcho.size() + 1) *
                              std::max<std::int64_t>(run.wire.byteUs, 1);
            }
            answer(std::span(heard.data(), n), slot.atUs, delayUs);
            continue;
        }
        run.out[run.outUsed++] = slot.value;
        if (slot.endsReply && ++run.repliesOut == run.options->hangupAfter) run.hangupDue = true;
    }
}

void queueChatter(std::int64_t nowUs) {
    if (nowUs < run.nextChatterUs) return;
    std::int64_t period = run.options->chatterMs * 1000;
    run.nextChatterUs += period;
    if (run.nextChatterUs <= nowUs) run.nextChatterUs = nowUs + period;
    // A tool that does not read would otherwise let chatter pile up without end.
    if (run.hangupDue || bodySilenced(run.body, secondsAt(nowUs)) ||
        wireUnitPending(run.wire) > 256 || run.chatterCount == run.chatterQueued.size())
        return;
    Frame& frame =
        run.chatterQueued[(run.chatterHead + run.chatterCount) % run.chatterQueued.size()];
    bodyNextFrame(run.body, frame);
    if (wireAddUnitFrame(run.wire, std::span(frame.bytes.data(), frame.size), 0, 0, 0, false, true))
        ++run.chatterCount;
}

void writeOut(std::int64_t nowUs) {
    if (run.outUsed == 0) return;
    if (run.options->burstMs > 0 && !run.burstDue && run.outUsed < kBurstPacket) return;
    run.burstDue = false;
    ssize_t n = write(run.line->master, run.out.data(), run.outUsed);
    if (n < 0) {
        run.writeBlocked = errno == EAGAIN || errno == EWOULDBLOCK;
        // Any other failure will not go away by trying again: what waited is lost, as on a
        // broken line, rather than retried in a busy loop.
        if (!run.writeBlocked) run.outUsed = 0;
        return;
    }
    std::size_t sent = static_cast<std::size_t>(n);
    run.writeBlocked = sent < run.outUsed;
    transcriptBytes(nowUs, "tx", std::span(run.out.data(), sent));
    std::copy(run.out.begin() + sent, run.out.begin() + run.outUsed, run.out.begin());
    run.outUsed -= sent;
}

void advanceBurst(std::int64_t nowUs) {
    if (run.options->burstMs <= 0 || nowUs < run.nextBurstUs) return;
    std::int64_t period = run.options->burstMs * 1000;
    while (run.nextBurstUs <= nowUs)
        run.nextBurstUs += period;
    if (run.outUsed > 0) run.burstDue = true;
}

void checkHangup(std::int64_t nowUs) {
    if (!run.hangupDue || run.line->master < 0 || run.outUsed > 0) return;
    if (nowUs < run.nextHangupCheckUs) return;
    run.nextHangupCheckUs = nowUs + kHangupCheckUs;
    if (run.drainedAtUs == kNever) {
        if (lineUnread(*run.line) == 0) run.drainedAtUs = nowUs;
        return;
    }
    if (nowUs >= run.drainedAtUs + kHangupQuietUs) hangUp(nowUs);
}

// The wideband's next frame, when it is due: written whole at once (a real controller paces
// its bytes at the line rate, but a frame takes a few milliseconds at 19200 and the tools read
// by packet). A line the tool does not read fills up and frames are lost, as on a real port.
// The transcript says what each frame stands for, with the exhaust's true ratio at that moment.
void streamWideband(std::int64_t nowUs) {
    Line& line = *run.widebandLine;
    if (line.master < 0 || nowUs < run.nextWidebandUs) return;
    const std::int64_t period = wbSimPeriodUs(run.widebandProtocol);
    run.nextWidebandUs += period;
    if (run.nextWidebandUs <= nowUs) run.nextWidebandUs = nowUs + period;
    const SimOptions& options = *run.options;
    const double seconds = secondsAt(nowUs);
    const long index = run.widebandFrames++;
    const WbSimSample sample =
        wbSimSampleAt(seconds, run.engineAtS, index, options.wbWarmS, options.wbErrorAtS);
    std::array<std::uint8_t, kWbFrameMax + 8> frame{};
    std::size_t size = wbSimFrame(run.widebandProtocol, sample, index, frame.data());
    const bool pulled = options.wbPullAtS > 0 && seconds >= options.wbPullAtS;
    const bool garbled = !pulled && options.wbGarbleEvery > 0 &&
                         (index + 1) % options.wbGarbleEvery == 0 && size > 0;
    char event[96];
    if (pulled || garbled) {
        // Half the frame, then noise that every protocol's framing can tell from its own bytes
        // (bit 7 set, yet no MTS header nor LM-1 word, no ASCII, no PLX or Tech Edge byte). A
        // flipped bit inside a value is not simulated: no reader of a protocol without a
        // checksum could tell it from a true value.
        size /= 2;
        if (garbled)
            for (std::uint8_t junk : {0x83, 0x8B, 0xC3})
                frame[size++] = junk;
    }
    if (garbled || pulled)
        std::snprintf(event, sizeof event, "wb %.3f garbled -", sample.trueAfr);
    else if (sample.state == WbSimState::ok)
        std::snprintf(event, sizeof event, "wb %.3f ok %.3f", sample.trueAfr, sample.sentAfr);
    else
        std::snprintf(event, sizeof event, "wb %.3f %s -", sample.trueAfr,
                      sample.state == WbSimState::warming ? "warming" : "error-3");
    if (size > 0) {
        transcriptEvent(nowUs, event);
        if (write(line.master, frame.data(), size) > 0)
            transcriptBytes(nowUs, "wbtx", std::span(frame.data(), size));
    }
    if (pulled) {
        transcriptEvent(nowUs, "wb pulled");
        lineClose(line);
    }
}

std::int64_t nextWakeUs(std::int64_t endUs) {
    std::int64_t wake = endUs;
    if (run.widebandLine->master >= 0) wake = std::min(wake, run.nextWidebandUs);
    if (run.line->master < 0) return wake;
    if (mayTake()) wake = std::min(wake, wireNextUs(run.wire));
    if (run.wire.toolCount == 0) wake = std::min(wake, framerDeadlineUs(run.framer));
    wake = std::min(wake, run.nextChatterUs);
    wake = std::min(wake, run.releaseUs);
    // Bytes taken but not yet written go at once, or with the next burst; a blocked write waits
    // for the line to take bytes again.
    if (run.outUsed > 0 && !run.writeBlocked) {
        bool holdForBurst = run.options->burstMs > 0 && !run.burstDue && run.outUsed < kBurstPacket;
        wake = std::min(wake, holdForBurst ? run.nextBurstUs : 0);
    }
    if (run.hangupDue) wake = std::min(wake, run.nextHangupCheckUs);
    return wake;
}

// Waits for the line or a signal until `wakeUs`. Returns the poll events of the master.
short waitFor(std::int64_t wakeUs, const sigset_t& open) {
    pollfd fd{run.line->master, 0, 0};
    if (fd.fd >= 0) {
        if (wireToolRoom(run.wire) > 0) fd.events |= POLLIN;
        if (run.writeBlocked) fd.events |= POLLOUT;
    }
    std::int64_t nowUs = monoUs();
    std::int64_t waitUs =
        wakeUs == kNever ? 1000000 : std::max<std::int64_t>(0, wakeUs - nowUs - kSpinUs);
    timespec timeout = toTimespec(std::min<std::int64_t>(waitUs, 1000000));
    int ready = ppoll(fd.fd >= 0 ? &fd : nullptr, fd.fd >= 0 ? 1 : 0, &timeout, &open);
    if (ready != 0) return ready > 0 ? fd.revents : 0;
    if (wakeUs != kNever && wakeUs - monoUs() <= kSpinUs) {
        timespec at = toTimespec(wakeUs);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
        }
    }
    return 0;
}

int statusOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return 1;
}

} // namespace

void serveTakeSignals() {
    struct sigaction stop {};
    stop.sa_sigaction = onStop;
    stop.sa_flags = SA_SIGINFO;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    struct sigaction child {};
    child.sa_handler = onChild;
    sigemptyset(&child.sa_mask);
    child.sa_flags = SA_NOCLDSTOP;
    sigaction(SIGCHLD, &child, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGCHLD);
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
}

int serve(const SimOptions& options, const std::vector<Frame>& frames,
          const DefinedStreams* defined, Line& line, Line& widebandLine, long childPid) {
    run.options = &options;
    run.line = &line;
    run.widebandLine = &widebandLine;
    if (options.wideband != nullptr && wbSimProtocolNamed(options.wideband, run.widebandProtocol))
        run.nextWidebandUs = monoUs();
    run.startUs = monoUs();
    transcriptEvent(run.startUs, "start");
    run.wire.byteUs = options.unpaced ? 0 : std::llround(10e6 / static_cast<double>(options.baud));
    run.turnaroundUs = options.turnaroundMs * 1000;
    run.engineAtS = options.engineAtS;
    run.framer.silenceUs = std::max<std::int64_t>(5 * run.wire.byteUs, 2000);
    if (options.replyBytes > 0)
        run.ecu.config.replyBytes = static_cast<std::size_t>(options.replyBytes);
    run.ecu.config.frames = &frames;
    run.ecu.config.published = options.published;
    run.ecu.config.defined = defined;
    run.bodyOn = options.chatterMs > 0;
    run.body.id = static_cast<std::uint8_t>(options.chatterId >= 0 ? options.chatterId : 0xF1);
    run.body.silenceS = options.silenceS;
    run.body.ignoreSilences = options.ignoreSilence;
    run.ecu.config.faults =
        FaultSchedule{options.badChecksumEvery,
                      options.truncateEvery,
                      options.dropEvery,
                      options.garbageEvery,
                      options.tailEvery,
                      options.chatterInsideEvery,
                      static_cast<std::uint8_t>(options.chatterId >= 0 ? options.chatterId : 0xF1),
                      options.gapMs,
                      options.gapEvery,
                      options.gapAt,
                      options.badLength};
    if (options.chatterMs > 0) run.nextChatterUs = run.startUs + options.chatterMs * 1000;
    if (options.burstMs > 0) run.nextBurstUs = run.startUs + options.burstMs * 1000;
    std::int64_t endUs =
        options.seconds > 0 ? run.startUs + std::llround(options.seconds * 1e6) : kNever;

    sigset_t open;
    sigprocmask(SIG_SETMASK, nullptr, &open);
    sigdelset(&open, SIGINT);
    sigdelset(&open, SIGTERM);
    sigdelset(&open, SIGCHLD);

    int status = 0;
    bool signalled = false;
    std::int64_t killAtUs = kNever;
    short events = 0;
    for (;;) {
        std::int64_t nowUs = monoUs();
        if (childPid > 0 && childChanged) {
            childChanged = 0;
            int waitStatus = 0;
            if (waitpid(static_cast<pid_t>(childPid), &waitStatus, WNOHANG) > 0) {
                status = statusOf(waitStatus);
                break;
            }
        }
        bool timeUp = nowUs >= endUs;
        if ((stopSignal != 0 || timeUp) && childPid <= 0) break;
        // The command decides how it ends; the simulator only passes the word on, and ends a
        // command that ignores it after a grace period.
        bool passOn = timeUp || (stopSignal != 0 && stopForCommand);
        if (childPid > 0 && passOn && !signalled) {
            kill(static_cast<pid_t>(childPid), timeUp ? SIGTERM : stopSignal);
            signalled = true;
            killAtUs = nowUs + kKillGraceUs;
            endUs = kNever;
        }
        if (childPid > 0 && nowUs >= killAtUs) kill(static_cast<pid_t>(childPid), SIGKILL);
        streamWideband(nowUs);
        if (line.master >= 0) {
            if (events & (POLLIN | POLLHUP | POLLERR)) readTool(nowUs);
            if (line.master >= 0) {
                queueChatter(nowUs);
                // The timer first: a byte taken now waits for the next tick, not a past one.
                advanceBurst(nowUs);
                takeDue(nowUs);
                writeOut(monoUs());
                checkHangup(nowUs);
            }
        }
        std::int64_t wake = std::min(nextWakeUs(endUs), killAtUs);
        events = waitFor(wake, open);
    }
    lineClose(line);
    lineClose(widebandLine);
    return status;
}
