// SPDX-License-Identifier: MIT
#include "listen_log.h"

#include <algorithm>

bool isOneFrameLine(const std::uint8_t* bytes, int count) {
    if (count < 2) return false;
    const int announced = announcedFrameLength(bytes[1]);
    if (announced < 0) return false;
    // A byte or two behind the frame are no part of it (decode.h); a second frame is.
    return count < announced + 2 || announcedFrameLength(bytes[announced + 1]) < 0;
}

void ListenFramer::feed(const std::uint8_t* bytes, int count) {
    out_.clear();
    found_.clear();
    // In pieces of what the framer takes at once: what is held back is less than a frame, so
    // each round has room for more.
    while (count > 0) {
        const int room = FRAMER_BYTES_MAX - static_cast<int>(held_.size());
        const int n = std::min(count, room);
        held_.insert(held_.end(), bytes, bytes + n);
        bytes += n;
        count -= n;
        frameHeld(false);
    }
}

void ListenFramer::finish() {
    out_.clear();
    found_.clear();
    if (!held_.empty()) frameHeld(true);
}

void ListenFramer::frameHeld(bool final) {
    const std::uint8_t* bytes = held_.data();
    const int count = static_cast<int>(held_.size());
    frameReply(bytes, count, nullptr, 0, final, framing_);
    // Held back, for the framer to see again with what comes next: from the first byte in no
    // frame found that may begin a frame not yet whole (its length byte announces more than
    // has come, or the length byte is still to come). A frame still coming may outweigh one
    // found inside its bytes so far, which the framer weighs once it has them all; the bytes
    // of a frame found begin none (its inside is data).
    int keep = count;
    if (!final) {
        int piece = 0;
        for (int at = 0; at < count; ++at) {
            while (piece < framing_.pieceCount &&
                   framing_.pieces[static_cast<std::size_t>(piece)].start +
                           framing_.pieces[static_cast<std::size_t>(piece)].length <=
                       at)
                ++piece;
            const Piece* in = piece < framing_.pieceCount
                                  ? &framing_.pieces[static_cast<std::size_t>(piece)]
                                  : nullptr;
            if (in != nullptr && in->kind != PieceKind::Stray && in->start <= at) continue;
            const int announced = at + 1 < count ? announcedFrameLength(bytes[at + 1]) : 0;
            if (at + 1 >= count || (announced > 0 && at + announced > count)) {
                keep = at;
                break;
            }
        }
    }
    int framed = 0; // bytes in the frames taken
    for (int i = 0; i < framing_.pieceCount; ++i) {
        const Piece& piece = framing_.pieces[static_cast<std::size_t>(i)];
        if (piece.kind == PieceKind::Stray) continue;
        if (piece.start + piece.length > keep) {
            keep = std::min(keep, piece.start);
            break;
        }
        found_.push_back({static_cast<int>(out_.size()), piece.length});
        out_.insert(out_.end(), bytes + piece.start, bytes + piece.start + piece.length);
        framed += piece.length;
        ++frames_;
    }
    stray_ += keep - framed;
    held_.erase(held_.begin(), held_.begin() + keep);
}
