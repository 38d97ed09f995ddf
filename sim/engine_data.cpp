// SPDX-License-Identifier: MIT
#include "engine_data.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>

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
    out.bytes[1] = static_cast<std::uint8_t>(LENGTH_BASE + totalBytes - HEADER_LENGTH);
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

// The transmission word (the converter clutch, shift solenoids A and B: 1st both on, 2nd B, 3rd
// neither, 4th A), the loop word after it and power enrichment in the byte behind that: message
// 0 and message 2 hold the same bits, each at its own bytes.
void writeShiftAndLoop(Writer& w, const EngineState& e, int shiftByte, int loopByte) {
    w.bit(shiftByte, 0, e.tccCommanded);
    w.bit(shiftByte, 1, e.tccCommanded);
    w.bit(shiftByte, 2, e.gear == 1 || e.gear == 4);
    w.bit(shiftByte, 3, e.gear == 1 || e.gear == 2);
    w.bit(loopByte, 0, e.closedLoop);
    w.bit(loopByte, 1, e.o2Ready);
    w.bit(loopByte, 2, e.o2Ready);
    w.bit(loopByte, 3, e.learnEnabled);
    w.bit(loopByte, 4, e.purgeDutyPct > 0);
    w.bit(loopByte, 6, e.leanCodeSet);
    w.bit(loopByte + 1, 0, e.powerEnrichment);
}

} // namespace

void encodeEngineState(const EngineState& e, Frame& out) {
    startFrame(out, kModelReplyBytes);
    Writer w{out};
    w.bit(4, 7, e.leanCodeSet); // code 44
    w.bit(9, 6, e.parkNeutral);
    writeShiftAndLoop(w, e, 11, 13);
    w.bit(12, 0, e.fan1);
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
    totalBytes = std::clamp<std::size_t>(totalBytes, 4, FRAME_LENGTH_MAX);
    Frame model;
    encodeEngineState(engineStateAt(seconds), model);
    startFrame(out, totalBytes);
    std::size_t data = std::min(totalBytes, kModelReplyBytes) - 1;
    std::copy(model.bytes.begin() + 3, model.bytes.begin() + static_cast<long>(data),
              out.bytes.begin() + 3);
    setChecksum(out);
}

namespace {

// The selected range as the sheets' range word has it: one bit per position.
unsigned rangeBits(const EngineState& e) {
    return e.parkNeutral ? 0x40 : 0x08; // park/neutral, or drive 4 (the model drives in D)
}

// Output shaft speed: the model's car turns its output shaft about 42 rpm per mph (3.23 axle,
// 26-inch tyres).
double outputRpm(const EngineState& e) {
    return e.mph * 42.0;
}

double fahrenheit(double celsius) {
    return celsius * 1.8 + 32;
}

// Message 1, the transmission's: speeds, gear, range, throttle, temperatures, TCC and the
// shift solenoids, and the engine's loop flags.
void encodeMessage1(const EngineState& e, Writer w) {
    w.byte(6, counts(e.throttleV, 5.0 / 255));
    w.byte(7, counts(e.throttleV, 5.0 / 255));
    w.word(8, counts(e.rpm, 0.125, 0, 0xFFFF));
    w.byte(10, counts(e.mph, 0.5));
    w.byte(15, rangeBits(e));
    w.byte(16, counts(e.batteryV, 0.1));
    w.byte(17, e.gear > 0 ? static_cast<unsigned>(e.gear - 1) : 0);
    w.byte(29, counts(e.mph, 1));
    w.word(30, counts(outputRpm(e), 0.125, 0, 0xFFFF));
    w.byte(32, counts(fahrenheit(e.coolantC), 1.35, -40));
    w.byte(33, counts(fahrenheit(std::max(e.coolantC - 10, 20.0)), 1.35, -40));
    w.word(34, e.tccCommanded ? 0xFFFF : 0);
    w.bit(36, 6, e.parkNeutral);
    writeShiftAndLoop(w, e, 38, 39);
    w.bit(41, 6, e.tccCommanded);
    w.bit(44, 2, e.mph >= 1);
}

// Message 2, the codes and output drivers': engine speed to road speed, the reference period,
// the range, and code 44 new this run and logged.
void encodeMessage2(const EngineState& e, Writer w) {
    w.bit(4, 7, e.leanCodeSet);
    w.bit(16, 7, e.leanCodeSet);
    w.byte(25, e.mph >= 1 ? counts(e.rpm / e.mph, 1) : 0);
    w.word(26, e.rpm > 0 ? counts(2949120 / e.rpm, 1, 0, 0xFFFF) : 0xFFFF);
    w.byte(29, rangeBits(e));
}

// Message 4: the VIN and the part numbers, fixed; made up for the simulated car (not a real
// car's VIN), in the sheet's places.
void encodeMessage4(Writer w) {
    constexpr std::string_view kVin = "2G1FP22P0S0000001";
    constexpr std::string_view kSideRail = "KURTO SIMULATED ";
    for (std::size_t i = 0; i < kVin.size(); ++i)
        w.byte(static_cast<int>(1 + i), static_cast<unsigned char>(kVin[i]));
    w.word(18, 16200001u >> 16);
    w.word(20, 16200001u & 0xFFFF);
    for (std::size_t i = 0; i < kSideRail.size(); ++i)
        w.byte(static_cast<int>(22 + i), static_cast<unsigned char>(kSideRail[i]));
}

// Message 6: the second gear's adaptive pressure cells, learnt at no correction (16 psi is the
// sheet's zero), and the cell in use.
void encodeMessage6(const EngineState& e, Writer w) {
    for (int cell = 5; cell <= 17; ++cell)
        w.byte(cell, counts(0, 0.125, -16));
    w.byte(37, counts(0, 0.125, -16));
    w.byte(38, e.gear == 2 ? static_cast<unsigned>(std::clamp(e.throttlePct / 8, 0.0, 12.0)) : 0);
}

} // namespace

bool buildOtherMessage(Frame& out, unsigned message, double seconds) {
    for (const MessageLength& m : kOtherMessages) {
        if (m.message != message) continue;
        startFrame(out, 3 + m.dataBytes + 1);
        const EngineState e = engineStateAt(seconds);
        Writer w{out};
        switch (message) {
        case 1:
            encodeMessage1(e, w);
            break;
        case 2:
            encodeMessage2(e, w);
            break;
        case 4:
            encodeMessage4(w);
            break;
        case 6:
            encodeMessage6(e, w);
            break;
        default:
            break;
        }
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
