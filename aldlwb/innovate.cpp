// SPDX-License-Identifier: MIT
// Innovate Motorsports' serial streams, from the maker's documents: "Innovate Serial Protocol #1"
// (LM-1, 10/17/2003) and the "OT-2 SDK User Manual", which restates "Serial Protocol 2" (MTS,
// the chain of LC-1, LC-2, LM-2 and other units) bit by bit. Both run at 19200 8N1 and send
// big-endian 16-bit words whose bytes keep bit 7 clear, except where a packet starts.
//
// MTS packet: a header word, then as many words as it announces. Header (SDK p. 13-14):
//   bit 15 1 | 14 R (someone records) | 13 1 | 12 data (1) or response (0) | 11 HF, 10 X (to be
//   ignored) | 9 1 | 8 B7 | 7 1 | 6..0 B6..B0;  B = the words that follow.
// So the header's first byte ANDed with 0xA2 gives 0xA2 and its second has bit 7 set; nothing
// else in the stream does both (SDK p. 13). There is no checksum.
// Channels, in chain order, the unit furthest from the host first (SDK p. 14-17):
//   aux:        one word, bit 14 clear;
//   lambda:     two words, first word bit 14 set:
//               word 0: 0 1 0 F2 F1 F0 1 AF7 | 0 AF6..AF0   (F the function, AF the AFR multiplier)
//               word 1: 0 0 L12..L7          | 0 L6..L0      (L the lambda value)
//   LM-1 (old): seven words, first word bit 15 set: the Protocol 1 words below.
// LM-1 packet (Serial Protocol 1): only its first byte has bit 7 set; at least two words:
//   word 0: 1 R F3 F2 F1 F0 0 AF7 | 0 AF6..AF0
//   word 1: 0 0 L12..L7           | 0 L6..L0
//   then battery and aux words, as many as the unit has (their number "may not be assumed").
// Function codes: 0 lambda valid, lambda = (L + 500) / 1000 and AFR = lambda * AF / 10; 1 O2 level
// in 1/10 %; 2 free-air calibration in progress; 3 free-air calibration needed; 4 warming up
// (L = temperature in 1/10 % of operating); 5 heater calibration (L = countdown); 6 error code
// in L (the LC-1 manual's Appendix C numbers them: 1 heater short, 2 heater open, 3 pump cell
// short, 4 pump cell open, 5 reference cell short, 6 reference cell open, 7 system, 8 sensor
// timing); 7 reserved.
//
// Telling the two apart: an LM-1 function word never has bit 9 set, an MTS header always does,
// so a header is never taken for an LM-1 packet. The other way round is not so clear: a stream
// picked up in the middle of an MTS header shows its second byte first, which has bit 7 set and
// may have bit 1 clear, like an LM-1 function word. So an LM-1 stream is believed only from its
// second packet on, and never once an MTS header has been seen; and since a header's second
// byte may match the header pattern too, a header is settled by the byte after it (payload has
// bit 7 clear; a third byte with it means the first was the tail of a cut header).
//
// Where the documents leave things open, readings are marked unknown rather than guessed: the
// reserved function 7 and the LM-1's codes above 7 (it has four function bits, the documents
// name seven values); a fixed bit that does not hold its documented value. The SDK gives the
// LM-1 channel's place in an MTS packet as seven words but not its bits beyond "bit 15 set"; it
// is read with Protocol 1's layout, and since its length is not certain the channels after it in
// the same packet are not counted (no reading for them rather than a neighbour's).
#include "parser.h"

namespace {

enum Phase { hunt, header, headerSettling, body, skip, afterLm1, lm1, lm1Tail };

// What the stream has shown itself to be.
enum Mode { undecided, mts, lm1Seen, lm1Stream };

constexpr std::uint8_t kHeaderMask = 0xA2;

WbReading decode(int function, int afMultiplier, int lambdaValue) {
    switch (function) {
    case 0:
        return mixtureReading((lambdaValue + 500) / 1000.0, afMultiplier / 10.0);
    case 1:
        return stateReading(WbStatus::o2);
    case 2:
        return stateReading(WbStatus::freeAirCal);
    case 3:
        return stateReading(WbStatus::needCal);
    case 4:
        return stateReading(WbStatus::warming);
    case 5:
        return stateReading(WbStatus::heaterCal);
    case 6:
        return stateReading(WbStatus::error, lambdaValue);
    default:
        return stateReading(WbStatus::unknown);
    }
}

// Bits 12..7 of a word's first byte and 6..0 of its second, as the L words lay them.
int lambdaValue(std::uint8_t high, std::uint8_t low) {
    return ((high & 0x3F) << 7) | (low & 0x7F);
}

// The AFR multiplier: AF7 is bit 8 (bit 0 of the first byte), AF6..AF0 the second byte.
int afMultiplier(std::uint8_t high, std::uint8_t low) {
    return ((high & 0x01) << 7) | (low & 0x7F);
}

// An MTS lambda channel: w[0..3] as above.
WbReading decodeNew(const std::uint8_t* w) {
    // Bit 13 of word 0 and bit 14 of word 1 are documented 0, bit 9 of word 0 is documented 1.
    if ((w[0] & 0x20) != 0 || (w[0] & 0x02) == 0 || (w[2] & 0x40) != 0)
        return stateReading(WbStatus::unknown);
    return decode((w[0] >> 2) & 0x07, afMultiplier(w[0], w[1]), lambdaValue(w[2], w[3]));
}

// The LM-1's function word and lambda word (Protocol 1), alone or inside an MTS packet.
WbReading decodeLm1(const std::uint8_t* w) {
    // Bit 9 of the function word and bit 14 of the lambda word are documented 0 (a stream of its
    // own is only framed with bit 9 clear; inside an MTS packet it is checked here).
    if ((w[0] & 0x02) != 0 || (w[2] & 0x40) != 0) return stateReading(WbStatus::unknown);
    return decode((w[0] >> 2) & 0x0F, afMultiplier(w[0], w[1]), lambdaValue(w[2], w[3]));
}

// A channel's length in bytes, from its first byte.
std::size_t channelBytes(std::uint8_t first) {
    if ((first & 0x80) != 0) return 14;
    return (first & 0x40) != 0 ? 4 : 2;
}

// A byte met while hunting, or one that broke the packet it came in.
bool startAt(WbParser& p, std::uint8_t byte) {
    p.phase = hunt;
    p.heldCount = 0;
    if ((byte & 0x80) == 0) {
        ++p.skipped;
        return false;
    }
    p.held[0] = byte;
    p.heldCount = 1;
    if ((byte & kHeaderMask) == kHeaderMask)
        p.phase = header;
    else if ((byte & 0x02) == 0 && p.mode != mts) // bit 9 of an LM-1's function word is 0
        p.phase = lm1;
    else
        ++p.skipped;
    return false;
}

bool dropPacket(WbParser& p, std::uint8_t byte) {
    p.skipped += static_cast<long long>(p.heldCount) + 2;
    return startAt(p, byte);
}

// The packet's last byte is in: the chosen sensor's reading, if the packet had it.
bool endPacket(WbParser& p, WbReading& out) {
    p.phase = hunt;
    p.heldCount = 0;
    if (!p.found) return false;
    out = p.pending;
    return true;
}

// The header's two bytes are settled: the packet's body follows.
bool beginPacket(WbParser& p, std::uint8_t first, std::uint8_t second, WbReading& out) {
    p.mode = mts;
    p.wordsLeft = 2 * (((first & 0x01) << 7) | (second & 0x7F)); // B7, then B6..B0
    p.phase = (first & 0x10) != 0 ? body : skip; // bit 12: a data packet, or a response
    p.channel = 0;
    p.found = false;
    p.heldCount = 0;
    return p.wordsLeft == 0 && endPacket(p, out);
}

bool takeBody(WbParser& p, std::uint8_t byte, WbReading& out) {
    // Payload bytes keep bit 7 clear; only an LM-1 channel's first byte has it, and it is no
    // header. Anything else with bit 7 is the start of another packet: this one was cut.
    if ((byte & 0x80) != 0 &&
        !(p.phase == body && p.heldCount == 0 && (byte & kHeaderMask) != kHeaderMask))
        return dropPacket(p, byte);
    p.held[p.heldCount++] = byte;
    --p.wordsLeft; // counts bytes here
    const std::size_t size = p.phase == body ? channelBytes(p.held[0]) : 2;
    if (p.heldCount == size) {
        if (p.phase == body && size > 2) {
            const bool old = size == 14;
            if (++p.channel == p.sensor) {
                p.pending = old ? decodeLm1(p.held) : decodeNew(p.held);
                p.found = true;
            }
            if (old) p.phase = afterLm1;
        }
        p.heldCount = 0;
    } else if (p.wordsLeft == 0) {
        // A channel that runs past the announced length: the count is off somewhere.
        p.skipped += static_cast<long long>(p.heldCount);
        p.phase = hunt;
        p.heldCount = 0;
        return false;
    }
    return p.wordsLeft == 0 && endPacket(p, out);
}

} // namespace

bool innovatePush(WbParser& p, std::uint8_t byte, WbReading& out) {
    switch (p.phase) {
    case header:
        if ((byte & 0x80) == 0) {
            p.skipped += 2;
            p.phase = hunt;
            p.heldCount = 0;
            return false;
        }
        if ((byte & kHeaderMask) != kHeaderMask) return beginPacket(p, p.held[0], byte, out);
        p.held[1] = byte;
        p.phase = headerSettling;
        return false;
    case headerSettling: {
        if ((byte & 0x80) != 0) { // the first byte was a cut header's tail
            ++p.skipped;
            return beginPacket(p, p.held[1], byte, out);
        }
        if (beginPacket(p, p.held[0], p.held[1], out)) {
            // An empty packet ended at its header; this byte belongs to nothing.
            ++p.skipped;
            return true;
        }
        return takeBody(p, byte, out);
    }
    case body:
    case skip:
    case afterLm1:
        return takeBody(p, byte, out);
    case lm1:
        if ((byte & 0x80) != 0) return dropPacket(p, byte); // fewer than the two words it needs
        p.held[p.heldCount++] = byte;
        if (p.heldCount < 4) return false;
        p.phase = lm1Tail;
        p.heldCount = 0;
        if (p.mode == undecided)
            p.mode = lm1Seen;
        else if (p.mode == lm1Seen)
            p.mode = lm1Stream;
        if (p.sensor != 1 || p.mode != lm1Stream) return false;
        out = decodeLm1(p.held);
        return true;
    case lm1Tail:
        if ((byte & 0x80) == 0) return false; // battery and aux words
        return startAt(p, byte);
    default:
        return startAt(p, byte);
    }
}
