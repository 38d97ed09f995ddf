// SPDX-License-Identifier: MIT
#include "framer.h"

#include <algorithm>
#include <cstring>

namespace {

struct Scan {
    const unsigned char* bytes;
    int count;
    const unsigned char* request;
    int requestLength;
    bool final;
};

bool sumsToZero(const unsigned char* bytes, int count) {
    return frameSum(bytes, count) == 0;
}

// The length the frame at `at` announces: 0 while its length byte has not come, -1 when the
// byte behind `at` is no length byte, so nothing begins there.
int announcedAt(const Scan& s, int at) {
    if (at + 1 >= s.count) return 0;
    if (s.bytes[at + 1] < LENGTH_BASE) return -1;
    return HEADER_LENGTH + s.bytes[at + 1] - LENGTH_BASE;
}

bool soundAt(const Scan& s, int at, int end) {
    const int length = announcedAt(s, at);
    return length > 0 && at + length <= end && sumsToZero(s.bytes + at, length);
}

bool copyOfTheRequest(const Scan& s, int at, int length) {
    return s.requestLength > 0 && length == s.requestLength &&
           std::memcmp(s.bytes + at, s.request, static_cast<std::size_t>(length)) == 0;
}

enum class Verdict { No, Open, Yes };

struct Candidate {
    Verdict verdict = Verdict::No;
    int need = 0; // Open: the bytes [0, need) settle it
};

Candidate open(const Scan& s, int need) {
    return s.final ? Candidate{} : Candidate{Verdict::Open, need};
}

// Rules 2 and 3 at `at`: whether the reply begins there.
Candidate replyAt(const Scan& s, int at) {
    const unsigned char* frame = s.bytes + at;
    const int have = s.count - at;
    if (s.requestLength < 1 || frame[0] != s.request[0]) return {};
    const int length = announcedAt(s, at);
    if (length < 0) return {};
    if (length == 0) return open(s, at + HEADER_LENGTH);
    if (length == HEADER_LENGTH || s.requestLength > HEADER_LENGTH) {
        if (have < HEADER_LENGTH) return open(s, at + HEADER_LENGTH);
        if (length == HEADER_LENGTH)
            return sumsToZero(frame, HEADER_LENGTH) ? Candidate{Verdict::Yes} : Candidate{};
        if (frame[2] != s.request[2]) return {};
    }
    if (std::memcmp(frame, s.request, static_cast<std::size_t>(std::min(have, s.requestLength))) !=
        0)
        return {Verdict::Yes};
    // The request's own bytes so far: the echo when another frame follows right behind.
    const int behind = at + s.requestLength;
    if (have < s.requestLength) return s.final ? Candidate{Verdict::Yes} : open(s, behind + 2);
    if (behind + 1 < s.count)
        return s.bytes[behind + 1] >= LENGTH_BASE ? Candidate{} : Candidate{Verdict::Yes};
    return s.final ? Candidate{Verdict::Yes} : open(s, behind + 2);
}

void addPiece(Framing& out, int start, int length, PieceKind kind) {
    if (length <= 0) return;
    if (kind == PieceKind::Stray && out.pieceCount > 0) {
        Piece& last = out.pieces[static_cast<std::size_t>(out.pieceCount - 1)];
        if (last.kind == PieceKind::Stray && last.start + last.length == start) {
            last.length += length;
            return;
        }
    }
    out.pieces[static_cast<std::size_t>(out.pieceCount++)] = Piece{start, length, kind};
}

// Rules 1 and 5 over bytes[from, to): sound frames, copies of the request, stray bytes.
void addPlain(const Scan& s, int from, int to, Framing& out) {
    for (int at = from; at < to;) {
        if (!soundAt(s, at, to)) {
            addPiece(out, at++, 1, PieceKind::Stray);
            continue;
        }
        const int length = announcedAt(s, at);
        addPiece(out, at, length,
                 copyOfTheRequest(s, at, length) ? PieceKind::Echo : PieceKind::Frame);
        at += length;
    }
}

struct Found {
    int start = -1; // the reply's first byte, or -1
    int need = 0;   // bytes [0, need) settle what is still open; 0 when nothing is
};

// Rule 4 for the reply that begins at `start` and is not whole and sound: the first whole,
// sound one that begins inside it, or -1; `need` becomes what settles one still arriving.
int soundInside(const Scan& s, int start, int end, int& need) {
    for (int at = start + 1; at < end; ++at) {
        const Candidate inner = replyAt(s, at);
        if (inner.verdict == Verdict::No) continue;
        if (inner.verdict == Verdict::Open) {
            if (need == 0) need = inner.need;
            continue;
        }
        const int length = announcedAt(s, at);
        if (at + length <= s.count) {
            if (sumsToZero(s.bytes + at, length)) return at;
        } else if (!s.final && need == 0) {
            need = at + length;
        }
    }
    return -1;
}

Found findReply(const Scan& s) {
    Found found;
    for (int at = 0; at < s.count;) {
        const Candidate candidate = replyAt(s, at);
        if (candidate.verdict == Verdict::Open) {
            found.need = candidate.need;
            return found;
        }
        if (candidate.verdict == Verdict::Yes) {
            const int length = announcedAt(s, at);
            const int end = at + length;
            if (end <= s.count && sumsToZero(s.bytes + at, length)) {
                found.start = at;
                return found;
            }
            int need = 0;
            const int inner = soundInside(s, at, std::min(end, s.count), need);
            if (inner >= 0) {
                found.start = inner;
                return found;
            }
            found.start = at;
            // One inside that is still arriving may yet be sound: it is waited for first.
            if (!s.final) found.need = need != 0 ? need : (end > s.count ? end : 0);
            return found;
        }
        // Every byte is looked at, inside frames of other modules too: the tail of a reply that
        // paused often holds a byte and a length byte whose frame sums to 0 by chance (one place
        // in 256), and it would swallow the reply behind it.
        ++at;
    }
    if (!s.final) found.need = s.count + HEADER_LENGTH;
    return found;
}

// Where whole, sound frames begin that follow each other from there to the end of what came:
// the first such place in [from, s.count), or s.count when there is none.
int chainToTheEnd(const Scan& s, int from) {
    std::array<bool, FRAMER_BYTES_MAX + 1> chains{};
    chains[static_cast<std::size_t>(s.count)] = true;
    int first = s.count;
    for (int at = s.count - 1; at >= from; --at) {
        const int length = announcedAt(s, at);
        const bool chain = soundAt(s, at, s.count) && chains[static_cast<std::size_t>(at + length)];
        chains[static_cast<std::size_t>(at)] = chain;
        if (chain) first = at;
    }
    return first;
}

} // namespace

void frameReply(const unsigned char* bytes, int count, const unsigned char* request,
                int requestLength, bool final, Framing& out) {
    const Scan s{bytes, std::clamp(count, 0, FRAMER_BYTES_MAX), request, std::max(requestLength, 0),
                 final};
    out.pieceCount = 0;
    out.reply = -1;
    out.replyAnnounced = 0;
    out.replyWhole = false;
    out.replySound = false;
    const Found found = findReply(s);
    out.wanted = found.need > s.count ? found.need - s.count : 0;
    if (found.start < 0) {
        addPlain(s, 0, s.count, out);
        return;
    }
    const int length = announcedAt(s, found.start);
    int end = std::min(found.start + length, s.count);
    // Rule 6: a reply cut short by the line going quiet, with other frames behind its head and
    // nothing after them (a module that spoke while the reply paused), ends where they begin.
    if (final && found.start + length > s.count)
        end = chainToTheEnd(s, found.start + HEADER_LENGTH);
    addPlain(s, 0, found.start, out);
    out.reply = out.pieceCount;
    out.replyAnnounced = length;
    out.replyWhole = found.start + length <= s.count;
    out.replySound = out.replyWhole && sumsToZero(bytes + found.start, length);
    addPiece(out, found.start, end - found.start, PieceKind::Reply);
    addPlain(s, end, s.count, out);
}
