// SPDX-License-Identifier: MIT
#include "echo_check.h"

#include "framer.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

// Bytes read within this of each other were there to read together.
constexpr double kSameReadMs = 0.2;

} // namespace

EchoReport checkEcho(const unsigned char* sent, int sentCount, const unsigned char* got,
                     const double* atMs, int gotCount, double baud) {
    EchoReport report;
    if (gotCount <= 0 || sentCount <= 0) return report;
    // Bytes on the bus before the echo (chatter) push it back: it starts where most of it
    // matches.
    int bestStart = 0, bestMatches = -1;
    for (int start = 0; start <= std::max(0, gotCount - sentCount); ++start) {
        int matches = 0;
        for (int i = 0; i < sentCount && start + i < gotCount; ++i)
            matches += got[start + i] == sent[i];
        if (matches > bestMatches) {
            bestMatches = matches;
            bestStart = start;
        }
    }
    report.echoStart = bestStart;
    report.echoed = std::min(sentCount, gotCount - bestStart);
    report.extra = gotCount - report.echoed;
    for (int i = 0; i < report.echoed; ++i) {
        if (got[bestStart + i] == sent[i]) continue;
        if (report.changed++ == 0) report.firstChanged = i;
    }
    report.intact = report.echoed == sentCount && report.changed == 0;

    const double* at = atMs + bestStart;
    const double byteMs = 10 * 1000 / baud;
    report.firstByteMs = at[0];
    report.bursts = 1;
    int reads = 1;
    double lastBurstMs = at[0];
    for (int i = 1; i < report.echoed; ++i) {
        const double gap = at[i] - at[i - 1];
        report.largestGapMs = std::max(report.largestGapMs, gap);
        if (gap > 3 * byteMs) {
            ++report.bursts;
            lastBurstMs = at[i];
        }
        if (gap > kSameReadMs) ++reads;
    }
    // The timer's period is the spacing of the bursts' starts. One burst read late (a busy
    // machine) lengthens one wait and shortens the next, so the average over all of them is
    // the figure, not the longest wait.
    if (report.bursts > 1) report.burstSpacingMs = (lastBurstMs - at[0]) / (report.bursts - 1);
    report.allAtOnce = reads == 1 && report.echoed > 1;
    // Bytes that mostly came on their own came off the wire as they arrived.
    const bool onTheirOwn = reads * 3 >= report.echoed;
    report.heldBack = !onTheirOwn && report.bursts > 1;
    // The pace shows the rate when the bytes came nearly one by one. A read that came late
    // (a busy machine) bunches a few bytes and leaves a gap; the median of the slopes between
    // bytes at least four apart is not moved by a few of those.
    constexpr int kTimedBytes = 64;
    const int timed = std::min(report.echoed, kTimedBytes);
    if (onTheirOwn && timed >= 8) {
        static double slopes[kTimedBytes * kTimedBytes / 2];
        int count = 0;
        for (int i = 0; i < timed; ++i)
            for (int j = i + 4; j < timed; ++j)
                slopes[count++] = (at[j] - at[i]) / (j - i);
        std::nth_element(slopes, slopes + count / 2, slopes + count);
        const double msPerByte = slopes[count / 2];
        if (msPerByte > 0) report.timedRate = 10 * 1000 / msPerByte;
    }
    return report;
}

namespace {

bool startsWithBaud(const char* at) {
    static constexpr char key[] = "baud=";
    for (int i = 0; key[i] != '\0'; ++i)
        if (std::tolower(static_cast<unsigned char>(at[i])) != key[i]) return false;
    return true;
}

} // namespace

double bauds(const char* settings, double fallback) {
    const char* text = settings + std::strspn(settings, " \t");
    if (std::isdigit(static_cast<unsigned char>(*text))) return std::atof(text);
    for (const char* at = text; *at != '\0'; ++at) {
        if ((at == text || at[-1] == ' ' || at[-1] == '\t') && startsWithBaud(at))
            return std::atof(at + 5);
    }
    return fallback;
}

int talkingIds(const unsigned char* bytes, int count, unsigned char* ids, int capacity) {
    // Framed as kurto frames what it takes off the line: for no request, so every sound frame
    // is a piece of its own and bytes in none are stray.
    static Framing framing;
    int found = 0;
    for (int from = 0; from < count;) {
        const int part = std::min(count - from, FRAMER_BYTES_MAX);
        frameReply(bytes + from, part, nullptr, 0, true, framing);
        for (int i = 0; i < framing.pieceCount; ++i) {
            const Piece& piece = framing.pieces[static_cast<std::size_t>(i)];
            if (piece.kind != PieceKind::Frame) continue;
            const unsigned char id = bytes[from + piece.start];
            if (id == kPattern[0] || std::find(ids, ids + found, id) != ids + found) continue;
            if (found < capacity) ids[found++] = id;
        }
        from += part;
    }
    return found;
}
