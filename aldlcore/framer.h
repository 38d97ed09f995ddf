// SPDX-License-Identifier: MIT
// The framer: what the reads of one sample brought, split into frames, and which frame is the
// reply to the request just sent. It holds no port and no clock: the sampling loop reads the
// line and hands the bytes over, as often as it likes, and the framer says what they are and how
// many more bytes would settle the reply. The same rules serve every request of a run (a
// silencing mode 8 before the data requests, say): the request is an argument of each call.
//
// What came is split into pieces, of three kinds: sound frames, at most one reply, and stray
// bytes. Of all the ways to split it, the framer takes the one that explains the bytes best, so
// that where two rules meet (a reply cut short and chatter behind it, a tail that holds a header
// and the reply behind the tail) the bytes themselves decide, not the order of the rules:
//  1. A frame begins at any byte followed by a length byte of at least LENGTH_BASE; it is whole
//     once the HEADER_LENGTH + (length byte - LENGTH_BASE) bytes it announces have come, and
//     sound when the 8-bit sum of those bytes is 0. A sound frame explains its bytes.
//  2. The reply is a frame whose first byte is the request's (the unit's id) and whose third byte
//     is the request's mode (its third byte). A bare header (length byte LENGTH_BASE: three
//     bytes, the third its checksum) has no mode byte, and is a reply only when sound. A request
//     of fewer than four bytes has no mode either: the id is enough then. The reply may be whole
//     and sound, whole with a wrong checksum, or cut short: at the end of what came (the line
//     went quiet), or right before a sound frame of another id (another module spoke while the
//     reply paused).
//  3. A copy of the request is the interface's echo, a sound frame, and no reply: a unit never
//     answers a data request with the request itself. Only the modes a unit repeats (0, 8 and 9:
//     normal, silence, resume) are answered by a copy, and then a copy is the reply unless a
//     second copy follows right behind it (the echo, then the unit's repeat).
//  4. A reply is placed where a reply belongs when it is sound, or when it begins at the start
//     of what came or right behind a sound frame (behind the echo, say): a header inside a tail
//     of stray bytes is weaker evidence than one right behind the echo. A whole reply with a
//     wrong checksum is placed only when it also ends at the end of what came or right before a
//     sound frame; one that neither begins nor ends so is no reply at all (a header in a tail,
//     whose length leads into the middle of something).
//  5. The split chosen is, in this order: the one with a reply placed where it belongs; the one
//     whose pieces explain the most (each byte of a sound frame, the reply's too, counts 4; a
//     byte of a whole reply with a wrong checksum counts 4 when it is placed, else 3; a
//     cut reply's bytes and stray bytes count nothing, so a frame that came in a reply's pause
//     always counts for more than the head running on over it); a sound reply before one that
//     is not; a reply before none; the earliest reply; the longest. So a sound frame of the
//     reply's id and mode is never passed over for a reply of chance bytes ahead of it, and a
//     reply with a wrong checksum stays whole when a short sound frame happens to lie in its
//     data.
//  6. Only the first frame of the reply's id and mode counts: one ahead of the reply is taken as
//     stray bytes, never as a frame; frames behind the reply are plain pieces (answers queued
//     up, chatter). Nothing but the reply is ever logged.
// The split does not depend on whether more bytes may come: what came is framed as if it were
// all. `wanted` says how many more bytes could change it.
//
// Whether a reply that is not whole is logged is the sampling loop's business: one cut by the
// line going quiet is, with its bad checksum; one cut by a stop is not.
#pragma once

#include "frame_format.h"

#include <array>

// The most bytes one call frames: what a sample reads, a few frames' worth (a reply behind
// the echo and chatter around it).
inline constexpr int FRAMER_BYTES_MAX = 241;

enum class PieceKind : unsigned char {
    Stray, // bytes in no sound frame
    Frame, // a sound frame that is neither the reply nor a copy of the request
    Echo,  // a copy of the request that is not the reply (rule 3)
    Reply, // the reply, whole or cut
};

struct Piece {
    int start = 0;
    int length = 0;
    PieceKind kind = PieceKind::Stray;
};

// What frameReply found in bytes[0, count): pieces in order, together covering every byte once.
struct Framing {
    std::array<Piece, FRAMER_BYTES_MAX> pieces{};
    int pieceCount = 0;
    int reply = -1;         // the reply's index in pieces, or -1 when no frame is the reply
    int replyAnnounced = 0; // the reply's length as its length byte announces it
    bool replyWhole = false;
    bool replySound = false; // whole, with a right checksum
    // How many more bytes to read before the split could be other than it is: before the reply
    // is whole, before a frame of the reply's id that is still arriving is whole or can tell
    // whether it is one (HEADER_LENGTH when nothing that came can begin one, or when the reply is
    // not sound and a frame behind it would tell where it ends); 0 when nothing more could change
    // the reply: it is whole and sound and nothing ahead of it is still arriving. Always 0 with
    // `final`.
    int wanted = 0;
};

// Splits bytes[0, count) (count at most FRAMER_BYTES_MAX) into pieces for the request of
// `requestLength` bytes (checksum included; 0: no request, so no frame is the reply, as for what
// is taken off the line before a request goes out). `final` says no more bytes will come (the
// line went quiet, a stop, a failed read, no room); without it `wanted` says how many more bytes
// could change the pieces. No allocation, no system call; the time taken grows with count.
void frameReply(const unsigned char* bytes, int count, const unsigned char* request,
                int requestLength, bool final, Framing& out);
