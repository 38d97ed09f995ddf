// SPDX-License-Identifier: MIT
#include "bus_silence.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int MODE_AT = 2;
constexpr unsigned char MODE_RESUME = 0x09;

bool isCopy(const unsigned char* bytes, const Piece& piece, const unsigned char* request,
            int length) {
    return piece.length == length &&
           std::memcmp(bytes + piece.start, request, static_cast<std::size_t>(length)) == 0;
}

} // namespace

bool resumeFor(const unsigned char* silence, int count, unsigned char* resume) {
    if (count <= MODE_AT) return false;
    std::memcpy(resume, silence, static_cast<std::size_t>(count));
    resume[MODE_AT] = MODE_RESUME;
    return true;
}

SilenceHeard silenceHeard(const unsigned char* bytes, const Framing& framing,
                          const unsigned char* request, int length) {
    SilenceHeard heard;
    for (int i = 0; i < framing.pieceCount; ++i) {
        const Piece& piece = framing.pieces[static_cast<std::size_t>(i)];
        if (isCopy(bytes, piece, request, length)) {
            ++heard.copies;
            continue;
        }
        heard.othersTalked = true;
        if (piece.kind != PieceKind::Frame && piece.kind != PieceKind::Reply) continue;
        const unsigned char id = bytes[piece.start];
        const auto end = heard.ids + heard.idCount;
        if (std::find(heard.ids, end, id) == end && heard.idCount < 8)
            heard.ids[heard.idCount++] = id;
    }
    return heard;
}

bool anotherModule(const unsigned char* bytes, const Piece& piece, const unsigned char* ids,
                   int idCount) {
    if (piece.kind != PieceKind::Frame) return false;
    return std::find(ids, ids + idCount, bytes[piece.start]) == ids + idCount;
}
