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
const char* const MESSAGE_0 = "f4 57 01 00 b4";

// A published 67-byte answer to REQUEST, in parts: its first 20 bytes, the 12 after them, and
// the 35 after those.
#define HEAD_20 "f4 95 01 1f c7 00 00 96 00 00 00 00 00 96 04 14 00 40 73 1a "
#define NEXT_12 "fc 63 02 00 00 02 81 d6 00 fc 20 00 "
#define LAST_35                                                                                    \
    "02 00 54 00 00 00 00 00 00 00 00 4c 00 00 00 00 00 00 00 80 ff 00 01 00 12 7e 00 1a f4 00 "   \
    "00 00 00 00 e9"
// The body computer's frames: its status frame (20 bytes), a frame to the panel, a heartbeat
// and a poll.
#define STATUS "f1 66 05 41 00 12 80 00 00 5a 03 00 00 20 00 00 c4 00 01 8f"
#define PANEL "f1 5f 20 00 00 3c 8c 00 00 00 80 a0 a8"
#define HEARTBEAT "f1 55 ba"
#define POLL "f1 56 f0 c9"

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
        // The split that explains the most wins where two rules meet. A reply cut short at byte
        // 32 with three whole chatter frames behind it that run past the 67 bytes it announces:
        // the head, cut, and the chatter, never a "whole" reply holding the chatter's bytes.
        FramerCase{"CutReplyThenChatterPastItsEnd", REQUEST,
                   HEAD_20 NEXT_12 STATUS " " PANEL " " HEARTBEAT, true,
                   "cut[" HEAD_20 "fc 63 02 00 00 02 81 d6 00 fc 20 00] frame[" STATUS
                   "] frame[" PANEL "] frame[" HEARTBEAT "]",
                   0},
        // Echo, 20 bytes of the reply, a whole chatter frame in its pause, then the rest: the
        // reply is not contiguous, so its head is cut there; the chatter is never in it.
        FramerCase{"ChatterInsideTheReply", REQUEST,
                   "f4 56 01 b5 " HEAD_20 POLL " " NEXT_12 LAST_35, true,
                   "echo[f4 56 01 b5] cut[f4 95 01 1f c7 00 00 96 00 00 00 00 00 96 04 14 00 40 "
                   "73 1a] frame[" POLL "] stray[" NEXT_12 LAST_35 "]",
                   0},
        // The same behind stray bytes, where a reply is not placed: the head is still cut at
        // the chatter, not "whole" with it inside and its length ending nowhere.
        FramerCase{"ChatterInsideTheReplyBehindStrayBytes", REQUEST,
                   "00 ff " HEAD_20 POLL " " NEXT_12 LAST_35, true,
                   "stray[00 ff] cut[f4 95 01 1f c7 00 00 96 00 00 00 00 00 96 04 14 00 40 73 "
                   "1a] frame[" POLL "] stray[" NEXT_12 LAST_35 "]",
                   0},
        // The same in a reply cut short at byte 32: the head ends at the chatter, not at the
        // end of what came, with the chatter inside it.
        FramerCase{"ChatterInsideACutReply", REQUEST, HEAD_20 POLL " " NEXT_12, true,
                   "cut[f4 95 01 1f c7 00 00 96 00 00 00 00 00 96 04 14 00 40 73 1a] frame[" POLL
                   "] stray[fc 63 02 00 00 02 81 d6 00 fc 20 00]",
                   0},
        // A tail's false header with no reply behind it (its length byte is below the base):
        // the header is neither placed nor followed by anything its length leads to.
        FramerCase{"FalseHeaderInATailAlone", REQUEST,
                   "f4 56 01 b5 10 20 f4 5a 01 11 12 13 14 15 16 17 f4 54 01 11 22 33 4d", true,
                   "echo[f4 56 01 b5] stray[10 20 f4 5a 01 11 12 13 14 15 16 17 f4 54 01 11 22 "
                   "33 4d]",
                   0},
        // A tail holding a header of the request's id and mode (8 bytes, wrong checksum), then
        // the sound reply: the sound one is the reply, wherever the tail's header points.
        FramerCase{"FakeHeaderInATailAheadOfTheReply", REQUEST,
                   "f4 56 01 b5 10 20 f4 5a 01 11 12 13 14 15 16 17 f4 59 01 11 22 33 4c", true,
                   "echo[f4 56 01 b5] stray[10 20 f4 5a 01 11 12 13 14 15 16 17] "
                   "reply[f4 59 01 11 22 33 4c]",
                   0},
        // A reply with a wrong checksum right behind the echo, whose data holds a sound bare
        // header of the unit's id: the reply, bad, whole.
        FramerCase{"WrongChecksumHoldingABareHeader", REQUEST,
                   "f4 56 01 b5 f4 5f 01 11 f4 55 b7 22 33 44 55 66 48", true,
                   "echo[f4 56 01 b5] bad[f4 5f 01 11 f4 55 b7 22 33 44 55 66 48]", 0},
        // The same with a whole chatter frame in its data: it ends where the line went quiet, so
        // it is whole, not a head cut before chance bytes.
        FramerCase{"WrongChecksumHoldingAFrame", REQUEST, "f4 5c 01 11 22 f1 55 ba 33 48", true,
                   "bad[f4 5c 01 11 22 f1 55 ba 33 48]", 0},
        FramerCase{"SoundReplyHoldingAFrame", REQUEST, "f4 5c 01 08 55 a3 11 22 33 49", true,
                   "reply[f4 5c 01 08 55 a3 11 22 33 49]", 0},
        // The echo came late, after two stray bytes: a copy of a data request is never its
        // reply, whatever follows it.
        FramerCase{"LateEchoThenStrayThenTheReply", REQUEST,
                   "f4 56 01 b5 00 00 f4 59 01 11 22 33 4c", true,
                   "echo[f4 56 01 b5] stray[00 00] reply[f4 59 01 11 22 33 4c]", 0},
        // Cut short, it is the echo cut short, not a reply.
        FramerCase{"CopyOfADataRequestCutShort", MESSAGE_0, "f4 57 01 00", true,
                   "stray[f4 57 01 00]", 0},
        FramerCase{"CopyOfADataRequestStillComing", MESSAGE_0, "f4 57 01 00", false,
                   "stray[f4 57 01 00]", 1},
        FramerCase{"CopyOfADataRequestAlone", MESSAGE_0, "f4 57 01 00 b4", true,
                   "echo[f4 57 01 00 b4]", 0},
        FramerCase{"EchoThenABareHeader", REQUEST, "f4 56 01 b5 f4 55 b7", true,
                   "echo[f4 56 01 b5] reply[f4 55 b7]", 0},
        // The echo read already, the unit's repeat, then chatter: the repeat is the reply.
        FramerCase{"RepeatThenChatter", SILENCE, "f4 56 08 ae " HEARTBEAT, true,
                   "reply[f4 56 08 ae] frame[" HEARTBEAT "]", 0},
        FramerCase{"EchoRepeatThenChatter", SILENCE, "f4 56 08 ae f4 56 08 ae " POLL, true,
                   "echo[f4 56 08 ae] reply[f4 56 08 ae] frame[" POLL "]", 0},
        // Another module spoke while the reply (of 13 bytes) paused, and the line went quiet.
        FramerCase{"ChatterInAPausedReply", REQUEST, "f4 5f 01 11 f0 56 f4 c6 08 55 a3", true,
                   "cut[f4 5f 01 11] frame[f0 56 f4 c6] frame[08 55 a3]", 0},
        // Cut right behind its header: the first chatter frame is not in the reply either.
        FramerCase{"ChatterRightBehindTheHeader", REQUEST, "f4 5f 01 f0 56 f4 c6 08 55 a3", true,
                   "cut[f4 5f 01] frame[f0 56 f4 c6] frame[08 55 a3]", 0},
        // Still coming: f4 c6 may begin a frame of the unit's (one more byte tells).
        FramerCase{"ChatterInAPausedReplyNotFinal", REQUEST, "f4 5f 01 11 f0 56 f4 c6", false,
                   "cut[f4 5f 01 11] frame[f0 56 f4 c6]", 1},
        FramerCase{"TailWithoutReply", REQUEST, "00 00 40 73 1a fc 63 02 00 00 02 81 d6", true,
                   "stray[00 00 40 73 1a fc 63 02 00 00 02 81 d6]", 0},
        FramerCase{"NothingCame", REQUEST, "", true, "", 0},
        // Not yet settled: how many more bytes would settle it.
        FramerCase{"NothingYet", REQUEST, "", false, "", 3},
        FramerCase{"HeaderOfTheReply", REQUEST, "f4 59 01", false, "cut[f4 59 01]", 4},
        FramerCase{"LoneIdAtTheEnd", REQUEST, "00 f4", false, "stray[00 f4]", 2},
        FramerCase{"LoneIdAtTheEndSettled", REQUEST, "00 f4", true, "stray[00 f4]", 0},
        // A copy of a data request is the echo, and the reply is still to come.
        FramerCase{"CopyWithNothingBehindYet", REQUEST, "f4 56 01 b5", false, "echo[f4 56 01 b5]",
                   3},
        FramerCase{"CopyWithNothingBehindSettled", REQUEST, "f4 56 01 b5", true,
                   "echo[f4 56 01 b5]", 0},
        // A repeated mode's copy is the reply unless a second copy follows: one copy's worth.
        FramerCase{"RepeatWithNothingBehindYet", SILENCE, "f4 56 08 ae", false,
                   "reply[f4 56 08 ae]", 4},
        FramerCase{"RepeatBehindTheEchoStillComing", SILENCE, "f4 56 08 ae f4 56", false,
                   "reply[f4 56 08 ae] stray[f4 56]", 2},
        FramerCase{"WholeReplyIsSettledAtItsLastByte", MESSAGE_0, "f4 58 01 00 11 a2", false,
                   "reply[f4 58 01 00 11 a2]", 0},
        // A checksum that is wrong: a frame behind it would tell where it ends.
        FramerCase{"WrongChecksumWaitsForWhatFollows", REQUEST, "f4 59 01 11 22 33 4d", false,
                   "bad[f4 59 01 11 22 33 4d]", 3},
        FramerCase{"OtherFrameStillComing", REQUEST, "0a 58 20", false, "stray[0a 58 20]", 3},
        // No request (what is taken off the line before one goes out): frames and strays only.
        FramerCase{"NoRequest", "", "00 f4 59 01 11 22 33 4c", true,
                   "stray[00] frame[f4 59 01 11 22 33 4c]", 0}),
    rowName<FramerCase>);

} // namespace
