// SPDX-License-Identifier: MIT
// The framer's rules as a table of byte strings: what came, the request, and the pieces it is
// split into (which frame is the reply), settled or still open.
#include "framer.h"

#include "../support/row_name.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> hexBytes(const std::string& text) {
    std::vector<unsigned char> bytes;
    std::istringstream in(text);
    for (std::string pair; in >> pair;)
        bytes.push_back(static_cast<unsigned char>(std::stoul(pair, nullptr, 16)));
    return bytes;
}

// The pieces as text: "stray[00 ff] reply[f4 59 ...]", a cut reply as "cut[...]", one whole
// with a wrong checksum as "bad[...]".
std::string shown(const std::vector<unsigned char>& bytes, const Framing& framing) {
    std::string text;
    for (int i = 0; i < framing.pieceCount; ++i) {
        const Piece& piece = framing.pieces[static_cast<std::size_t>(i)];
        const char* kind = piece.kind == PieceKind::Stray   ? "stray"
                           : piece.kind == PieceKind::Frame ? "frame"
                           : piece.kind == PieceKind::Echo  ? "echo"
                           : !framing.replyWhole            ? "cut"
                           : !framing.replySound            ? "bad"
                                                            : "reply";
        if (!text.empty()) text += ' ';
        text += kind;
        text += '[';
        for (int at = piece.start; at < piece.start + piece.length; ++at) {
            char pair[4];
            std::snprintf(pair, sizeof pair, at == piece.start ? "%02x" : " %02x",
                          bytes[static_cast<std::size_t>(at)]);
            text += pair;
        }
        text += ']';
    }
    return text;
}

const char* const REQUEST = "f4 56 01 b5";
const char* const SILENCE = "f4 56 08 ae"; // mode 8: the unit answers with the request itself

struct FramerCase {
    const char* name;
    const char* request;
    const char* bytes;
    bool final;
    const char* pieces;
    int wanted; // only looked at when not final
};

void PrintTo(const FramerCase& row, std::ostream* out) {
    *out << row.name;
}

class Framer : public testing::TestWithParam<FramerCase> {};

TEST_P(Framer, SplitsWhatCameAndFindsTheReply) {
    const FramerCase& row = GetParam();
    const auto request = hexBytes(row.request);
    const auto bytes = hexBytes(row.bytes);
    Framing framing;
    frameReply(bytes.data(), static_cast<int>(bytes.size()), request.data(),
               static_cast<int>(request.size()), row.final, framing);
    EXPECT_EQ(shown(bytes, framing), row.pieces);
    if (row.final)
        EXPECT_EQ(framing.wanted, 0);
    else
        EXPECT_EQ(framing.wanted, row.wanted);
    // Every byte is in one piece, in order.
    int next = 0;
    for (int i = 0; i < framing.pieceCount; ++i) {
        EXPECT_EQ(framing.pieces[static_cast<std::size_t>(i)].start, next);
        next += framing.pieces[static_cast<std::size_t>(i)].length;
    }
    EXPECT_EQ(next, static_cast<int>(bytes.size()));
}

// f4 59 01 11 22 33 4c is a whole reply (7 bytes) to f4 56 01 b5; f0 56 f4 c6 and 08 55 a3 are
// chatter of other modules.
INSTANTIATE_TEST_SUITE_P(
    Rules, Framer,
    testing::Values(
        FramerCase{"WholeReply", REQUEST, "f4 59 01 11 22 33 4c", true,
                   "reply[f4 59 01 11 22 33 4c]", 0},
        FramerCase{"StrayBytesAhead", REQUEST, "00 ff f4 59 01 11 22 33 4c", true,
                   "stray[00 ff] reply[f4 59 01 11 22 33 4c]", 0},
        FramerCase{"ChatterAroundTheReply", REQUEST, "f0 56 f4 c6 f4 59 01 11 22 33 4c 08 55 a3",
                   true, "frame[f0 56 f4 c6] reply[f4 59 01 11 22 33 4c] frame[08 55 a3]", 0},
        // The tail of a poll, f4 c6, has the id and a length byte but not the mode.
        FramerCase{"ChatterTailWithTheId", REQUEST, "f4 c6 f4 59 01 11 22 33 4c", true,
                   "stray[f4 c6] reply[f4 59 01 11 22 33 4c]", 0},
        FramerCase{"OnlyChatter", REQUEST, "f0 56 f4 c6 08 55 a3", true,
                   "frame[f0 56 f4 c6] frame[08 55 a3]", 0},
        FramerCase{"OtherModeIsNoReply", REQUEST, "f4 59 02 11 22 33 4b", true,
                   "frame[f4 59 02 11 22 33 4b]", 0},
        FramerCase{"OtherIdIsNoReply", REQUEST, "f5 59 01 11 22 33 4b", true,
                   "frame[f5 59 01 11 22 33 4b]", 0},
        FramerCase{"LengthByteBelowTheBase", REQUEST, "f4 54 01 11 22", true,
                   "stray[f4 54 01 11 22]", 0},
        FramerCase{"CutByTheEndOfWhatCame", REQUEST, "f4 59 01 11 22", true, "cut[f4 59 01 11 22]",
                   0},
        FramerCase{"WholeWithAWrongChecksum", REQUEST, "f4 59 01 11 22 33 4d", true,
                   "bad[f4 59 01 11 22 33 4d]", 0},
        // A length byte of exactly the base: three bytes, the third the checksum.
        FramerCase{"BareHeaderBehindStrayBytes", REQUEST, "63 02 00 f4 55 b7", true,
                   "stray[63 02 00] reply[f4 55 b7]", 0},
        FramerCase{"BareHeaderThatIsNotSound", REQUEST, "f4 55 01 11", true, "stray[f4 55 01 11]",
                   0},
        FramerCase{"EchoAheadOfTheReply", REQUEST, "f4 56 01 b5 f4 59 01 11 22 33 4c", true,
                   "echo[f4 56 01 b5] reply[f4 59 01 11 22 33 4c]", 0},
        // An echo that came after the tail of an earlier reply that paused.
        FramerCase{"LateEchoBehindATail", REQUEST,
                   "00 00 40 73 1a f4 56 01 b5 f4 59 01 11 22 33 4c", true,
                   "stray[00 00 40 73 1a] echo[f4 56 01 b5] reply[f4 59 01 11 22 33 4c]", 0},
        FramerCase{"RepeatedRequestIsTheReply", SILENCE, "f4 56 08 ae", true, "reply[f4 56 08 ae]",
                   0},
        FramerCase{"EchoThenRepeatedRequest", SILENCE, "f4 56 08 ae f4 56 08 ae", true,
                   "echo[f4 56 08 ae] reply[f4 56 08 ae]", 0},
        // The checksum is the id: the bytes behind the reply are framed, never a reply.
        FramerCase{"ReplyEndingInTheId", REQUEST, "f4 59 01 11 22 8b f4 f4 59 01 11 22 33 4c", true,
                   "reply[f4 59 01 11 22 8b f4] frame[f4 59 01 11 22 33 4c]", 0},
        FramerCase{"ReplyEndingInTheIdNotFinal", REQUEST, "f4 59 01 11 22 8b f4", false,
                   "reply[f4 59 01 11 22 8b f4]", 0},
        // A paused reply's tail with f4 65 01 in it (a barometer byte of F4), then the reply,
        // which begins inside what the false header announces.
        FramerCase{"HeaderInATailGivesWayToTheSoundReply", REQUEST,
                   "1a f4 65 01 00 f4 59 01 11 22 33 4c", true,
                   "stray[1a f4 65 01 00] reply[f4 59 01 11 22 33 4c]", 0},
        FramerCase{"HeaderInATailWaitsForTheReplyInside", REQUEST, "1a f4 65 01 00 f4 59 01", false,
                   "stray[1a] cut[f4 65 01 00 f4 59 01]", 4},
        // Another module spoke while the reply (of 13 bytes) paused, and the line went quiet.
        FramerCase{"ChatterInAPausedReply", REQUEST, "f4 5f 01 11 f0 56 f4 c6 08 55 a3", true,
                   "cut[f4 5f 01 11] frame[f0 56 f4 c6] frame[08 55 a3]", 0},
        FramerCase{"ChatterInAPausedReplyNotFinal", REQUEST, "f4 5f 01 11 f0 56 f4 c6", false,
                   "cut[f4 5f 01 11 f0 56 f4 c6]", 1},
        FramerCase{"TailWithoutReply", REQUEST, "00 00 40 73 1a fc 63 02 00 00 02 81 d6", true,
                   "stray[00 00 40 73 1a fc 63 02 00 00 02 81 d6]", 0},
        FramerCase{"NothingCame", REQUEST, "", true, "", 0},
        // Not yet settled: how many more bytes would settle it.
        FramerCase{"NothingYet", REQUEST, "", false, "", 3},
        FramerCase{"HeaderOfTheReply", REQUEST, "f4 59 01", false, "cut[f4 59 01]", 4},
        FramerCase{"LoneIdAtTheEnd", REQUEST, "00 f4", false, "stray[00 f4]", 2},
        FramerCase{"LoneIdAtTheEndSettled", REQUEST, "00 f4", true, "stray[00 f4]", 0},
        // Until the bytes behind it tell, a copy is taken for the echo.
        FramerCase{"CopyWithNothingBehindYet", REQUEST, "f4 56 01 b5", false, "echo[f4 56 01 b5]",
                   2},
        FramerCase{"CopyWithNothingBehindSettled", REQUEST, "f4 56 01 b5", true,
                   "reply[f4 56 01 b5]", 0},
        FramerCase{"OtherFrameStillComing", REQUEST, "0a 58 20", false, "stray[0a 58 20]", 3},
        // No request (what is taken off the line before one goes out): frames and strays only.
        FramerCase{"NoRequest", "", "00 f4 59 01 11 22 33 4c", true,
                   "stray[00] frame[f4 59 01 11 22 33 4c]", 0}),
    rowName<FramerCase>);

} // namespace
