// SPDX-License-Identifier: MIT
#include "framer.h"

#include <algorithm>
#include <cstring>

namespace {

// What a piece explains (rule 5): a byte of a sound frame; a byte of a whole reply that is not
// sound; and a reply placed where a reply belongs, which outweighs every byte count. A cut reply's
// own bytes explain nothing: only its place and the frames behind its head do, so a frame that came
// in its pause is never swallowed by the head running on over it.
constexpr int SOUND_BYTE = 4;
constexpr int UNSURE_BYTE = 3;
constexpr int PLACED = SOUND_BYTE * (FRAMER_BYTES_MAX + 1);

constexpr unsigned char MODE_NORMAL = 0x00;
constexpr unsigned char MODE_SILENCE = 0x08;
constexpr unsigned char MODE_RESUME = 0x09;

struct Scan {
    const unsigned char* bytes = nullptr;
    int count = 0;
    const unsigned char* request = nullptr;
    int requestLength = 0;
    bool repeated = false; // the request's mode is one the unit answers with a copy
    // sums[i]: the 8-bit sum of bytes[0, i), so any run's sum is one subtraction.
    std::array<unsigned char, FRAMER_BYTES_MAX + 1> sums{};
};

bool sumsToZero(const Scan& s, int from, int to) {
    return static_cast<unsigned char>(s.sums[static_cast<std::size_t>(to)] -
                                      s.sums[static_cast<std::size_t>(from)]) == 0;
}

// The length the frame at `at` announces: 0 while its length byte has not come, -1 when the
// byte behind `at` is no length byte, so nothing begins there.
int announcedAt(const Scan& s, int at) {
    if (at + 1 >= s.count) return 0;
    return announcedFrameLength(s.bytes[at + 1]);
}

// The length of the whole, sound frame at `at`, or 0.
int soundAt(const Scan& s, int at) {
    const int length = announcedAt(s, at);
    return length > 0 && at + length <= s.count && sumsToZero(s, at, at + length) ? length : 0;
}

// Whether bytes[at, count) begin as the request does, up to the whole request.
bool copyStartsAt(const Scan& s, int at) {
    const int have = std::min(s.count - at, s.requestLength);
    return have > 0 && std::memcmp(s.bytes + at, s.request, static_cast<std::size_t>(have)) == 0;
}

// Whether a reply begins at `at` (rules 2 and 3), on what came so far; `need` becomes the bytes
// [0, need) that would settle it when they have not all come (0 when settled).
struct Candidate {
    bool reply = false;
    int need = 0;
};

Candidate candidateAt(const Scan& s, int at) {
    if (s.requestLength < 1 || s.bytes[at] != s.request[0]) return {};
    const int length = announcedAt(s, at);
    if (length < 0) return {};
    if (length == 0 ||
        (length > HEADER_LENGTH && s.requestLength > HEADER_LENGTH && at + HEADER_LENGTH > s.count))
        return {false, at + HEADER_LENGTH};
    if (length == HEADER_LENGTH) {
        if (at + HEADER_LENGTH > s.count) return {false, at + HEADER_LENGTH};
        // A request that is itself a bare header has no mode a unit repeats: its copy is the
        // echo, never the reply.
        if (s.requestLength == HEADER_LENGTH && copyStartsAt(s, at)) return {};
        return {sumsToZero(s, at, at + HEADER_LENGTH), 0};
    }
    if (s.requestLength > HEADER_LENGTH && s.bytes[at + 2] != s.request[2]) return {};
    if (!copyStartsAt(s, at)) return {true, 0};
    // The request's own bytes so far, its length byte among them: a copy, or a reply of the
    // request's length that differs from it further on. A data request's echo cut short is no
    // reply either way: nothing but the rest could make one of it.
    const int behind = at + s.requestLength;
    if (behind > s.count) return {s.repeated, behind};
    if (!s.repeated) return {};
    // A copy of a request the unit repeats: the reply, unless a second copy follows.
    if (behind == s.count) return {true, behind + s.requestLength};
    if (!copyStartsAt(s, behind)) return {true, 0};
    if (behind + s.requestLength > s.count) return {true, behind + s.requestLength};
    return {};
}

// One step of a split: the piece (or, for a reply cut before a frame, the two pieces) that ends
// at a state, and the state it came from.
enum class Step : unsigned char { None, Stray, Frame, Reply };

// Before the reply: at the start or right behind a sound frame (where a reply may be placed), or
// behind stray bytes; then behind the reply.
enum Phase : unsigned char { PLACE, TAIL, BEHIND, PHASES };

// Small, as there are three a byte: positions fit a short.
struct State {
    int points = -1; // -1: no split reaches this state
    bool sound = false;
    bool replied = false;
    short start = 0;  // the reply's
    short length = 0; // the reply piece's
    short from = 0;
    short cut = -1; // a reply cut before the sound frame at `cut`
    Phase fromPhase = PLACE;
    Step step = Step::None;
};

bool better(const State& a, const State& b) {
    if (a.points != b.points) return a.points > b.points;
    if (a.sound != b.sound) return a.sound;
    if (a.replied != b.replied) return a.replied;
    if (a.start != b.start) return a.start < b.start;
    return a.length > b.length;
}

using States = std::array<std::array<State, PHASES>, FRAMER_BYTES_MAX + 1>;

void offer(States& states, int at, Phase phase, const State& next) {
    State& here = states[static_cast<std::size_t>(at)][phase];
    if (here.points < 0 || better(next, here)) here = next;
}

State stepFrom(const State& from, int at, Phase phase, Step step, int points) {
    State next = from;
    next.points += points;
    next.from = static_cast<short>(at);
    next.fromPhase = phase;
    next.step = step;
    next.cut = -1;
    return next;
}

// The reply's splits at candidate `at`: whole, cut at the end of what came, or cut right before
// a sound frame of another id that begins inside it.
void offerReplies(const Scan& s, States& states, int at, Phase phase) {
    const State& from = states[static_cast<std::size_t>(at)][phase];
    const int length = announcedAt(s, at);
    const int end = at + length;
    const int placed = phase == PLACE ? PLACED : 0;
    auto reply = [&](int pieceLength, bool sound, int points) {
        State next = stepFrom(from, at, phase, Step::Reply, points);
        next.sound = sound;
        next.replied = true;
        next.start = static_cast<short>(at);
        next.length = static_cast<short>(pieceLength);
        return next;
    };
    if (end <= s.count) {
        const bool sound = sumsToZero(s, at, end);
        const bool ends = end == s.count || soundAt(s, end) > 0;
        // A wrong checksum leaves the frame's place and ends as its only evidence: one that is
        // not placed and whose length leads into the middle of something is chance bytes (the
        // tail of a reply that paused holds headers).
        if (sound || ends || placed != 0) {
            const int points = sound || (placed != 0 && ends) ? SOUND_BYTE * length + PLACED
                                                              : UNSURE_BYTE * length;
            offer(states, end, BEHIND, reply(length, sound, points));
        }
    } else {
        offer(states, s.count, BEHIND, reply(s.count - at, false, placed));
    }
    for (int cut = at + HEADER_LENGTH; cut < std::min(end, s.count); ++cut) {
        const int frame = soundAt(s, cut);
        if (frame == 0 || s.bytes[cut] == s.request[0]) continue;
        State next = reply(cut - at, false, placed + SOUND_BYTE * frame);
        next.cut = static_cast<short>(cut);
        offer(states, cut + frame, BEHIND, next);
    }
}

bool copyOfTheRequest(const Scan& s, int at, int length) {
    return s.requestLength > 0 && length == s.requestLength &&
           std::memcmp(s.bytes + at, s.request, static_cast<std::size_t>(length)) == 0;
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

void addFrame(const Scan& s, Framing& out, int start, int length) {
    addPiece(out, start, length,
             copyOfTheRequest(s, start, length) ? PieceKind::Echo : PieceKind::Frame);
}

// The pieces of the best split, from its last state back to the first.
void addSplit(const Scan& s, const States& states, Phase last, Framing& out) {
    // Each step's end and phase, last first.
    std::array<short, FRAMER_BYTES_MAX + 1> ends{};
    std::array<Phase, FRAMER_BYTES_MAX + 1> phases{};
    int stepCount = 0;
    int at = s.count;
    Phase phase = last;
    while (at > 0) {
        ends[static_cast<std::size_t>(stepCount)] = static_cast<short>(at);
        phases[static_cast<std::size_t>(stepCount++)] = phase;
        const State& state = states[static_cast<std::size_t>(at)][phase];
        at = state.from;
        phase = state.fromPhase;
    }
    int from = 0;
    for (int i = stepCount - 1; i >= 0; --i) {
        const int to = ends[static_cast<std::size_t>(i)];
        const State& state =
            states[static_cast<std::size_t>(to)][phases[static_cast<std::size_t>(i)]];
        switch (state.step) {
        case Step::Stray:
            addPiece(out, from, to - from, PieceKind::Stray);
            break;
        case Step::Frame:
            addFrame(s, out, from, to - from);
            break;
        case Step::Reply:
            out.reply = out.pieceCount;
            out.replyAnnounced = announcedAt(s, from);
            out.replyWhole = state.length == out.replyAnnounced;
            out.replySound = out.replyWhole && state.sound;
            addPiece(out, from, state.length, PieceKind::Reply);
            if (state.cut >= 0) addFrame(s, out, state.cut, to - state.cut);
            break;
        case Step::None:
            break;
        }
        from = to;
    }
}

// How many more bytes could change the split (see Framing::wanted).
int wantedFor(const Scan& s, const Framing& out) {
    const Piece* reply =
        out.reply >= 0 ? &out.pieces[static_cast<std::size_t>(out.reply)] : nullptr;
    const bool sound = reply != nullptr && out.replySound;
    // Where sound frames end: a reply still arriving there may yet be placed ahead of this one.
    std::array<bool, FRAMER_BYTES_MAX + 1> behindFrame{};
    if (sound)
        for (int at = 0; at < reply->start; ++at)
            if (const int length = soundAt(s, at); length > 0)
                behindFrame[static_cast<std::size_t>(at + length)] = true;
    int need = 0;
    const int last = sound ? reply->start : s.count - 1;
    for (int at = 0; at <= last; ++at) {
        if (sound && at != reply->start && at != 0 && !behindFrame[static_cast<std::size_t>(at)])
            continue;
        const Candidate candidate = candidateAt(s, at);
        int settles = candidate.need;
        if (candidate.reply && settles == 0 && at + announcedAt(s, at) > s.count)
            settles = at + announcedAt(s, at);
        if (settles > s.count && (need == 0 || settles < need)) need = settles;
    }
    if (need > 0) return need - s.count;
    return sound ? 0 : HEADER_LENGTH;
}

} // namespace

void frameReply(const unsigned char* bytes, int count, const unsigned char* request,
                int requestLength, bool final, Framing& out) {
    Scan s;
    States states;
    s.bytes = bytes;
    s.count = std::clamp(count, 0, FRAMER_BYTES_MAX);
    s.request = request;
    s.requestLength = std::max(requestLength, 0);
    s.repeated =
        s.requestLength > HEADER_LENGTH &&
        (request[2] == MODE_NORMAL || request[2] == MODE_SILENCE || request[2] == MODE_RESUME);
    for (int i = 0; i < s.count; ++i)
        s.sums[static_cast<std::size_t>(i + 1)] =
            static_cast<unsigned char>(s.sums[static_cast<std::size_t>(i)] + bytes[i]);
    out.pieceCount = 0;
    out.reply = -1;
    out.replyAnnounced = 0;
    out.replyWhole = false;
    out.replySound = false;

    states[0][PLACE].points = 0;
    for (int at = 0; at < s.count; ++at) {
        for (const Phase phase : {PLACE, TAIL, BEHIND}) {
            const State& from = states[static_cast<std::size_t>(at)][phase];
            if (from.points < 0) continue;
            offer(states, at + 1, phase == BEHIND ? BEHIND : TAIL,
                  stepFrom(from, at, phase, Step::Stray, 0));
            const bool reply = phase != BEHIND && candidateAt(s, at).reply;
            if (reply) offerReplies(s, states, at, phase);
            // Rule 6: a frame of the reply's id and mode ahead of the reply is not one.
            if (const int length = soundAt(s, at); length > 0 && !reply)
                offer(states, at + length, phase == BEHIND ? BEHIND : PLACE,
                      stepFrom(from, at, phase, Step::Frame, SOUND_BYTE * length));
        }
    }
    Phase last = PLACE;
    for (const Phase phase : {TAIL, BEHIND}) {
        const State& state = states[static_cast<std::size_t>(s.count)][phase];
        if (state.points >= 0 && (states[static_cast<std::size_t>(s.count)][last].points < 0 ||
                                  better(state, states[static_cast<std::size_t>(s.count)][last])))
            last = phase;
    }
    addSplit(s, states, last, out);
    out.wanted = final ? 0 : wantedFor(s, out);
}
