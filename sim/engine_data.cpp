// SPDX-License-Identifier: MIT
#include "engine_data.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace {

constexpr std::array<std::uint8_t, 67> kPublished{
    0xF4, 0x95, 0x01, 0x1F, 0xC7, 0x00, 0x00, 0x96, 0x00, 0x00, 0x00, 0x00, 0x00, 0x96,
    0x04, 0x14, 0x00, 0x40, 0x73, 0x1A, 0xFC, 0x63, 0x02, 0x00, 0x00, 0x02, 0x81, 0xD6,
    0x00, 0xFC, 0x20, 0x00, 0x02, 0x00, 0x54, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x4C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xFF, 0x00, 0x01, 0x00,
    0x12, 0x7E, 0x00, 0x1A, 0xF4, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE9};

constexpr std::uint8_t kModeData = 0x01;
// The sheet's length of the other messages of mode 1, in data bytes.
struct MessageLength {
    unsigned message;
    std::size_t dataBytes;
};
constexpr std::array kOtherMessages{MessageLength{1, 46}, MessageLength{2, 53},
                                    MessageLength{4, 45}, MessageLength{6, 38}};

void startFrame(Frame& out, std::size_t totalBytes) {
    out.bytes.fill(0);
    out.size = totalBytes;
    out.bytes[0] = kEcuId;
    out.bytes[1] = static_cast<std::uint8_t>(kLengthBase + totalBytes - 3);
    out.bytes[2] = kModeData;
}

// The raw count for `value` where one count is `step` above `offset`, as the ECU would round.
unsigned counts(double value, double step, double offset = 0, unsigned max = 255) {
    double n = std::round((value - offset) / step);
    return static_cast<unsigned>(std::clamp(n, 0.0, static_cast<double>(max)));
}

struct Writer {
    Frame& frame;
    void byte(int sheetByte, unsigned value) {
        frame.bytes[static_cast<std::size_t>(sheetByte) + 2] = static_cast<std::uint8_t>(value);
    }
    void word(int sheetByte, unsigned value) {
        byte(sheetByte, value >> 8);
        byte(sheetByte + 1, value & 0xFF);
    }
    void bit(int sheetByte, int bitNumber, bool set) {
        if (set) frame.bytes[static_cast<std::size_t>(sheetByte) + 2] |= 1u << bitNumber;
    }
};

} // namespace

void encodeEngineState(const EngineState& e, Frame& out) {
    startFrame(out, kModelReplyBytes);
    Writer w{out};
    w.bit(4, 7, e.leanCodeSet); // code 44
    w.bit(9, 6, e.parkNeutral);
    w.bit(11, 0, e.tccCommanded);
    w.bit(11, 1, e.tccCommanded);
    // Shift solenoids A and B: 1st both on, 2nd B, 3rd neither, 4th A.
    w.bit(11, 2, e.gear == 1 || e.gear == 4);
    w.bit(11, 3, e.gear == 1 || e.gear == 2);
    w.bit(12, 0, e.fan1);
    w.bit(13, 0, e.closedLoop);
    w.bit(13, 1, e.o2Ready);
    w.bit(13, 2, e.o2Ready);
    w.bit(13, 3, e.learnEnabled);
    w.bit(13, 4, e.purgeDutyPct > 0);
    w.bit(13, 6, e.leanCodeSet);
    w.bit(14, 0, e.powerEnrichment);
    w.bit(16, 6, e.parkNeutral);
    w.bit(16, 3, !e.parkNeutral);
    w.byte(17, static_cast<unsigned>(e.runTimeS) % 8 + 1);
    w.word(18, e.rpm > 0 ? counts(2949120 / e.rpm, 1, 0, 0xFFFF) : 0xFFFF);
    w.byte(20, counts(e.rpmVariationPct, 1 / 10.24));
    w.byte(21, counts(e.desiredIdleRpm, 12.5));
    w.byte(22, counts(e.rpm, 25));
    w.byte(23, counts(e.coolantC, 0.75, -40));
    w.byte(25, counts(e.intakeAirC, 0.75, -40));
    w.byte(26,
           counts(e.intakeAirC, 1 / 3.6, -64 / 3.6)); // A/C off: the evaporator at air temperature
    w.byte(27, counts(70, 1.833, -14.95));
    w.byte(28, counts(e.mapKpa, 1 / 2.71, 28.06 / 2.71));
    w.byte(29, counts(e.throttleV, 5.0 / 255));
    w.byte(30, counts(e.throttlePct, 1 / 2.55));
    w.byte(31, counts(e.batteryV, 0.1));
    w.byte(32, counts(e.baroKpa, 1 / 2.71, 28.06 / 2.71));
    w.byte(33, counts(e.o2LeftMv, 4.44));
    w.byte(34, counts(e.o2RightMv, 4.44));
    w.byte(37, static_cast<unsigned>(e.blmCell));
    w.byte(38, counts(e.blmLeft, 1));
    w.byte(39, counts(e.blmRight, 1));
    w.byte(40, counts(e.intLeft, 1));
    w.byte(41, counts(e.intRight, 1));
    w.word(42, counts(e.injectorMs, 1 / 65.536, 0, 0xFFFF));
    w.word(44, counts(e.injectorMs, 1 / 65.536, 0, 0xFFFF));
    w.word(46, counts(e.mafGs, 1 / 128.0, 0, 0xFFFF));
    w.byte(48, counts(e.purgeDutyPct, 1 / 2.55));
    w.byte(49, static_cast<unsigned>(e.iacSteps));
    w.byte(50, static_cast<unsigned>(e.iacMinSteps));
    w.byte(51, counts(e.sparkDeg, 1));
    w.byte(52, counts(e.knockRetardDeg, 1 / 16.0));
    w.word(53, counts(e.knockCounts, 1, 0, 0xFFFF));
    w.byte(56, counts(e.egrDutyPct, 1 / 2.55));
    w.byte(58, counts(e.mph, 1));
    w.word(59, counts(e.runTimeS, 1, 0, 0xFFFF));
    setChecksum(out);
}

void buildMode1Frame(Frame& out, std::size_t totalBytes, double seconds) {
    totalBytes = std::clamp<std::size_t>(totalBytes, 4, 3 + (0xFF - kLengthBase));
    Frame model;
    encodeEngineState(engineStateAt(seconds), model);
    startFrame(out, totalBytes);
    std::size_t data = std::min(totalBytes, kModelReplyBytes) - 1;
    std::copy(model.bytes.begin() + 3, model.bytes.begin() + static_cast<long>(data),
              out.bytes.begin() + 3);
    setChecksum(out);
}

bool buildOtherMessage(Frame& out, unsigned message) {
    for (const MessageLength& m : kOtherMessages) {
        if (m.message != message) continue;
        startFrame(out, 3 + m.dataBytes + 1);
        setChecksum(out);
        return true;
    }
    return false;
}

const Frame& publishedMode1Frame() {
    static const Frame frame = [] {
        Frame f;
        std::copy(kPublished.begin(), kPublished.end(), f.bytes.begin());
        f.size = kPublished.size();
        return f;
    }();
    return frame;
}
