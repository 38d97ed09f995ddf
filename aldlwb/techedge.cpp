// SPDX-License-Identifier: MIT
// Tech Edge's WBo2 controllers (2.0 and 3.0 models), after the maker's WBo2 logging
// page (wbo2.com/sw/logger.htm): every unit sends its default data frame at 19200 8N1
// whenever it is powered, for its displays and for logging software.
//
// The frame, 28 bytes, multi-byte fields high byte first:
//   0-1   header 0x5A 0xA5
//   2     frame sequence counter
//   3-4   tick (time stamp)
//   5-6   Lambda16: lambda = Lambda16 / 8192 + 0.5 (4096 is stoichiometric)
//   7-8   Ipx, the normalised pump current (4096 at stoichiometric)
//   9-14  user inputs 1 to 3; 15-20 thermocouples 1 to 3; 21-22 thermistor; 23-24 RPM count
//   25-26 status (sensor state; 0 in normal operation)
//   27    checksum: the ones' complement of the 8-bit sum of bytes 0 to 26
// A caution that goes with this parser: the copy of the maker's page this project could read
// held its overview only, not the frame table; the layout above is the frame as that page is
// known to describe it and as the request for this parser summed it up,
// and it wants checking against the document. So the parser claims only what that layout makes
// certain. Lambda comes from Lambda16 alone: the Ipx-to-lambda table is the sensor's own curve,
// which the parser does not have, so Ipx is read and never turned into a mixture. Status 0 gives
// the reading; any other status (warm-up, heater states and faults, whose codes the parser does
// not know) gives an unknown reading, never a lambda. A frame with a wrong checksum gives none.
#include "parser.h"

#include <cstring>

namespace {

constexpr std::size_t kFrameBytes = 28;
constexpr std::uint8_t kHeader0 = 0x5A;
constexpr std::uint8_t kHeader1 = 0xA5;
constexpr double kGasolineStoichiometric = 14.7;

int word(const std::uint8_t* at) {
    return at[0] << 8 | at[1];
}

bool checksumRight(const std::uint8_t* frame) {
    unsigned sum = 0;
    for (std::size_t i = 0; i + 1 < kFrameBytes; ++i)
        sum += frame[i];
    return static_cast<std::uint8_t>(~sum) == frame[kFrameBytes - 1];
}

WbReading decodeFrame(const std::uint8_t* frame) {
    if (word(frame + 25) != 0) return stateReading(WbStatus::unknown);
    return mixtureReading(word(frame + 5) / 8192.0 + 0.5, kGasolineStoichiometric);
}

// After a frame that did not hold, the next header may begin anywhere in what was held: keep
// from there, so a real frame right behind a broken one is not lost.
void resync(WbParser& p) {
    std::size_t from = 1;
    for (; from < p.heldCount; ++from)
        if (p.held[from] == kHeader0 && (from + 1 == p.heldCount || p.held[from + 1] == kHeader1))
            break;
    p.skipped += static_cast<long long>(from);
    p.heldCount -= from;
    std::memmove(p.held, p.held + from, p.heldCount);
}

} // namespace

bool techedgePush(WbParser& p, std::uint8_t byte, WbReading& out) {
    if (p.heldCount == 0 && byte != kHeader0) {
        ++p.skipped;
        return false;
    }
    p.held[p.heldCount++] = byte;
    if (p.heldCount == 2 && byte != kHeader1) {
        resync(p);
        return false;
    }
    if (p.heldCount < kFrameBytes) return false;
    if (!checksumRight(p.held)) {
        resync(p);
        return false;
    }
    p.heldCount = 0;
    if (p.sensor != 1) return false; // one sensor per controller
    out = decodeFrame(p.held);
    return true;
}
