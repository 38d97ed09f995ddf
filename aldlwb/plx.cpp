// SPDX-License-Identifier: MIT
// PLX Devices' iMFD serial stream (SM-AFR wideband modules and the chains of sensor modules
// behind them), from the maker's "iMFD Serial Protocol": 19200 8N1, a packet about every 100 ms:
//   0x80 start
//   per sensor module: address MSB, address LSB, instance, data MSB, data LSB
//   0x40 stop
// Every byte between start and stop carries 6 bits (0x00 to 0x3F), so the start and stop bytes
// are never data: address = MSB << 6 | LSB, data = MSB << 6 | LSB. The instance counts modules
// of the same address along the chain from 0.
// Address 0 is the wideband air/fuel module: lambda = (data / 3.75 + 68) / 100, AFR on the
// gasoline scale lambda * 14.7 (the document's own gasoline formula, (data / 2.55 + 100) / 10,
// differs from it by less than 0.01 over the module's range).
// Other addresses (EGT, pressure, and whatever else a chain holds) are skipped by their
// address: units differ in what else they send. The document defines no status for the wideband
// module, so every reading of it is a mixture; a value that means no mixture (lambda past 10)
// is unknown. A packet whose bytes do not keep to the framing gives no reading at all.
#include "parser.h"

namespace {

constexpr std::uint8_t kStart = 0x80;
constexpr std::uint8_t kStop = 0x40;
constexpr int kWidebandAddress = 0;
constexpr double kGasolineStoichiometric = 14.7;

} // namespace

bool plxPush(WbParser& p, std::uint8_t byte, WbReading& out) {
    // phase 0: between packets; 1: inside one, `heldCount` bytes of the module in hand.
    if (byte == kStart) {
        if (p.phase == 1) p.skipped += 1 + static_cast<long long>(p.heldCount);
        p.phase = 1;
        p.heldCount = 0;
        p.found = false;
        return false;
    }
    if (p.phase == 0) {
        ++p.skipped;
        return false;
    }
    if (byte == kStop && p.heldCount == 0) {
        p.phase = 0;
        if (!p.found) return false;
        out = p.pending;
        return true;
    }
    if (byte > 0x3F) { // a stop inside a module's bytes, or no byte of this stream
        p.skipped += 2 + static_cast<long long>(p.heldCount);
        p.phase = 0;
        p.heldCount = 0;
        return false;
    }
    p.held[p.heldCount++] = byte;
    if (p.heldCount < 5) return false;
    p.heldCount = 0;
    const int address = p.held[0] << 6 | p.held[1];
    const int instance = p.held[2];
    const int data = p.held[3] << 6 | p.held[4];
    if (address != kWidebandAddress || instance != p.sensor - 1) return false;
    p.pending = mixtureReading((data / 3.75 + 68) / 100, kGasolineStoichiometric);
    p.found = true;
    return false;
}
