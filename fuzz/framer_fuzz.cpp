// SPDX-License-Identifier: MIT
// The framer over any request and any bytes from the line (the first input byte gives the
// request's length, 0 to 7, the request's bytes follow, then what came off the line), for every
// prefix of what came, settled and not: every byte is in exactly one piece, in order; a frame or
// an echo piece is a sound frame; at most one piece is the reply (a copy of the request only
// for the modes a unit repeats, 0, 8 and 9), it begins with the request's
// id and, when both have one, its mode, it is no longer than its length byte announces, whole
// exactly when it has that many bytes and sound exactly when whole with an 8-bit sum of 0;
// settled, nothing more is wanted; unsettled with nothing more wanted, the pieces are those of
// the settled framing. Nothing is read outside what came.
#include "fuzz_check.h"

#include "framer.h"

#include <cstring>
#include <memory>

namespace {

bool sumsToZero(const unsigned char* bytes, int count) {
    unsigned sum = 0;
    for (int i = 0; i < count; ++i)
        sum += bytes[i];
    return (sum & 0xFF) == 0;
}

void check(const unsigned char* bytes, int count, const unsigned char* request, int requestLength,
           bool final) {
    static Framing framing;
    frameReply(bytes, count, request, requestLength, final, framing);
    require(framing.pieceCount >= 0 && framing.pieceCount <= count, "one piece a byte at most");
    int next = 0;
    int replies = 0;
    for (int i = 0; i < framing.pieceCount; ++i) {
        const Piece& piece = framing.pieces[static_cast<std::size_t>(i)];
        require(piece.start == next && piece.length > 0, "the pieces follow each other");
        next += piece.length;
        require(next <= count, "no piece runs past what came");
        const unsigned char* frame = bytes + piece.start;
        if (piece.kind == PieceKind::Frame || piece.kind == PieceKind::Echo) {
            require(piece.length >= HEADER_LENGTH && frame[1] >= LENGTH_BASE &&
                        piece.length == HEADER_LENGTH + frame[1] - LENGTH_BASE &&
                        sumsToZero(frame, piece.length),
                    "a frame piece is a whole, sound frame");
        }
        if (piece.kind == PieceKind::Echo)
            require(piece.length == requestLength &&
                        std::memcmp(frame, request, static_cast<std::size_t>(piece.length)) == 0,
                    "an echo is a copy of the request");
        if (piece.kind != PieceKind::Reply) continue;
        ++replies;
        require(framing.reply == i, "the reply's index is the reply piece");
        require(requestLength > 0 && frame[0] == request[0], "the reply has the request's id");
        require(piece.length >= 2 && frame[1] >= LENGTH_BASE, "the reply has a length byte");
        const int announced = HEADER_LENGTH + frame[1] - LENGTH_BASE;
        require(framing.replyAnnounced == announced, "the announced length is the length byte's");
        if (announced > HEADER_LENGTH && requestLength > HEADER_LENGTH)
            require(piece.length >= HEADER_LENGTH && frame[2] == request[2],
                    "the reply has the request's mode");
        require(piece.length <= announced, "no reply runs past what its length byte announces");
        require(framing.replyWhole == (piece.length == announced), "whole when all of it came");
        require(framing.replySound == (framing.replyWhole && sumsToZero(frame, piece.length)),
                "sound when whole and summing to 0");
        if (piece.length == requestLength &&
            std::memcmp(frame, request, static_cast<std::size_t>(requestLength)) == 0)
            require(requestLength > 3 &&
                        (request[2] == 0x00 || request[2] == 0x08 || request[2] == 0x09),
                    "a copy is the reply only for a mode the unit repeats");
    }
    require(next == count, "every byte is in a piece");
    require(replies <= 1 && (replies == 1) == (framing.reply >= 0), "one reply at the most");
    require(framing.wanted >= 0 && framing.wanted <= 3 + 0xFF, "a wanted count of one frame");
    if (final) require(framing.wanted == 0, "settled, nothing more is wanted");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const int requestLength = data[0] & 7;
    if (size - 1 < static_cast<std::size_t>(requestLength)) return 0;
    const std::size_t lineSize = size - 1 - static_cast<std::size_t>(requestLength);
    if (lineSize > static_cast<std::size_t>(FRAMER_BYTES_MAX)) return 0;
    // Each on the heap at its exact size, so a read past it is caught.
    const std::unique_ptr<unsigned char[]> request(
        new unsigned char[static_cast<std::size_t>(requestLength) + 1]);
    std::memcpy(request.get(), data + 1, static_cast<std::size_t>(requestLength));
    const int count = static_cast<int>(lineSize);
    for (int prefix = 0; prefix <= count; ++prefix) {
        const std::unique_ptr<unsigned char[]> bytes(
            new unsigned char[static_cast<std::size_t>(prefix) + 1]);
        std::memcpy(bytes.get(), data + 1 + requestLength, static_cast<std::size_t>(prefix));
        for (const bool final : {false, true})
            check(bytes.get(), prefix, request.get(), requestLength, final);
        // What nothing more is wanted for is settled already: the sampling loop keeps it.
        static Framing open;
        static Framing settled;
        frameReply(bytes.get(), prefix, request.get(), requestLength, false, open);
        if (open.wanted != 0) continue;
        frameReply(bytes.get(), prefix, request.get(), requestLength, true, settled);
        require(open.pieceCount == settled.pieceCount && open.reply == settled.reply &&
                    open.replyWhole == settled.replyWhole && open.replySound == settled.replySound,
                "nothing more wanted: the same as settled");
        for (int i = 0; i < open.pieceCount; ++i) {
            const Piece& a = open.pieces[static_cast<std::size_t>(i)];
            const Piece& b = settled.pieces[static_cast<std::size_t>(i)];
            require(a.start == b.start && a.length == b.length && a.kind == b.kind,
                    "nothing more wanted: the same pieces as settled");
        }
    }
    return 0;
}
