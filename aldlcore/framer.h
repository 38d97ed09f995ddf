// SPDX-License-Identifier: MIT
// The framer: what the reads of one sample brought, split into frames, and which frame is the
// reply to the request just sent. It holds no port and no clock: the sampling loop reads the
// line and hands the bytes over, as often as it likes, and the framer says what they are and how
// many more bytes would settle the reply. The same rules serve every request of a run (a
// silencing mode 8 before the data requests, say): the request is an argument of each call.
//
// The rules, in the order they are tried at each byte (the README's "How kurto reads a reply"
// has them as a table):
//  1. A frame begins at any byte followed by a length byte of at least LENGTH_BASE; it is whole
//     once the HEADER_LENGTH + (length byte - LENGTH_BASE) bytes it announces have come, and
//     sound when the 8-bit sum of those bytes is 0.
//  2. The reply is the first frame whose first byte is the request's (the unit's id) and whose
//     third byte is the request's mode (its third byte), whole or cut. A bare header (length byte
//     LENGTH_BASE: three bytes, the third its checksum) has no mode byte, and is the reply only
//     when sound. A request of fewer than four bytes has no mode either: the id is enough then.
//  3. A copy of the request itself with another frame right behind it is the echo, however late
//     it came, and no reply. A copy with nothing behind it is the reply (the unit repeats the
//     modes that silence and release the bus).
//  4. A reply that is not whole and sound gives way to a whole, sound one that begins inside it:
//     the tail of a reply that paused can hold bytes that look like a header (a barometer
//     reading of F4 before a mode byte), and the real reply comes right behind that tail.
//  5. A sound frame that is not the reply (another module's chatter, the echo) is a piece of its
//     own; bytes in no such frame are stray, consecutive ones one piece. Nothing but the reply
//     is ever logged. The reply is looked for at every byte, inside such frames too: a tail's
//     bytes make a frame that sums to 0 by chance often enough to hide the reply behind them.
//  6. A reply cut short, with whole, sound frames behind its header that follow each other to
//     the end of what came, ends where they begin: another module spoke while the reply
//     paused, and the line went quiet after it. (Settled only: more may still come.)
//  Only the first reply counts: what comes behind it is framed by rules 1 and 5 alone.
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
    Echo,  // a copy of the request with another frame right behind it (rule 3)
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
    // How many more bytes to read before the reply is whole, or before the bytes can tell where
    // it begins (HEADER_LENGTH when nothing that came can begin one); 0 when nothing more could
    // change the reply: the reply is whole and rule 4 has nothing left to wait for. Always 0
    // with `final`.
    int wanted = 0;
};

// Splits bytes[0, count) (count at most FRAMER_BYTES_MAX) into pieces for the request of
// `requestLength` bytes (checksum included; 0: no request, so no frame is the reply, as for what
// is taken off the line before a request goes out). `final` says no more bytes will come (the
// line went quiet, a stop, a failed read, no room): starts still open are then settled as they
// stand: a lone id at the end begins nothing, a copy of the request with nothing behind it is
// the reply. Without `final`, the pieces are the best guess so far and `wanted` says how many
// more bytes would settle it. No allocation, no system call.
void frameReply(const unsigned char* bytes, int count, const unsigned char* request,
                int requestLength, bool final, Framing& out);
