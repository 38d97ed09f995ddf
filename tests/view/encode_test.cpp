// SPDX-License-Identifier: MIT
// Encoding, decoding undone: the raw number of a value through each kind of formula, its edges
// and its rounding, and the bytes that hold it, read back by the decoder.
#include "decode.h"
#include "encode.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

ValueDef valueOfKind(int bits, bool isSigned = false, double scale = 1, double add = 0) {
    ValueDef v;
    v.byte = 1;
    v.bits = bits;
    v.isSigned = isSigned;
    v.scale = scale;
    v.add = add;
    v.longWay = true;
    return v;
}

ValueDef masked(unsigned mask, bool isSigned = false) {
    ValueDef v = valueOfKind(8, isSigned);
    v.mask = mask;
    v.maskShift = std::countr_zero(mask);
    v.maskBits = static_cast<int>(std::bit_width(mask >> v.maskShift));
    return v;
}

struct Case {
    const char* what;
    ValueDef value;
    double wanted; // the value to write
    double raw;    // the raw number that must come of it
};

std::vector<Case> cases() {
    ValueDef divide = valueOfKind(16);
    divide.divide = 2949120;
    ValueDef scaledDivide = divide;
    scaledDivide.scale = 0.5;
    ValueDef table = valueOfKind(8);
    table.table = {{10, 0}, {20, 100}, {40, 120}};
    ValueDef falling = valueOfKind(8);
    falling.table = {{0, 150}, {255, -40}};
    ValueDef low = valueOfKind(16);
    low.lowFirst = true;
    return {
        // Scale and add: the nearest count, either way of the middle.
        {"coolant 20 C", valueOfKind(8, false, 0.75, -40), 20, 80},
        {"coolant just under a half count", valueOfKind(8, false, 0.75, -40), 20.37, 80},
        {"coolant just over a half count", valueOfKind(8, false, 0.75, -40), 20.38, 81},
        {"below the range: raw 0", valueOfKind(8, false, 0.75, -40), -100, 0},
        {"above the range: raw 255", valueOfKind(8, false, 0.75, -40), 500, 255},
        {"a falling scale", valueOfKind(8, false, -1, 100), 30, 70},
        {"scale 0 reads only `add`", valueOfKind(8, false, 0, 5), 7, 0},
        // Signed, every width.
        {"signed 8: -1", valueOfKind(8, true), -1, -1},
        {"signed 8: below -128", valueOfKind(8, true), -300, -128},
        {"signed 8: above 127", valueOfKind(8, true), 300, 127},
        {"signed 16 scaled", valueOfKind(16, true, 0.5), -1000.2, -2000},
        {"unsigned 16 top", valueOfKind(16), 70000, 65535},
        {"unsigned 24", valueOfKind(24), 1e6, 1e6},
        {"unsigned 24 top", valueOfKind(24), 1e9, 16777215},
        {"unsigned 32", valueOfKind(32), 4e9, 4e9},
        {"signed 32 bottom", valueOfKind(32, true), -3e9, -2147483648.0},
        {"16 low first", low, 4660, 4660},
        // Masks: the raw number is the mask's width.
        {"mask 0x1C", masked(0x1C), 5, 5},
        {"mask 0x1C: past its 3 bits", masked(0x1C), 9, 7},
        {"mask signed 0xF0", masked(0xF0, true), -3, -3},
        // Divide: the quotient turned over, rounded by value (2949120 / 750 = 3932.16).
        {"divide: 750 rpm", divide, 750, 3932},
        {"divide: 5000 rpm", divide, 5000, 590},
        {"divide: value 0 is the slowest raw", divide, 0, 65535},
        {"divide: a huge value is raw 1, never 0", divide, 1e12, 1},
        {"divide and scale", scaledDivide, 375, 3932},
        // A table read backwards, held at its ends.
        {"table: inside a stretch", table, 50, 15},
        {"table: the second stretch", table, 110, 30},
        {"table: at a point", table, 100, 20},
        {"table: below it", table, -5, 10},
        {"table: above it", table, 500, 40},
        {"table falling", falling, 20, 174},
    };
}

TEST(Encode, TheRawNumberOfEachFormula) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rawFor(c.value, c.wanted), c.raw);
        // Written into a frame and read back by the decoder, the raw number is the same.
        std::array<std::uint8_t, 16> frame{};
        writeRaw(c.value, c.raw, frame.data());
        EXPECT_EQ(rawValue(c.value, frame.data()), c.raw);
    }
}

// The raw number chosen is the one whose value is nearest, whatever the formula: no neighbour
// of it lies nearer.
TEST(Encode, NoRawNumberNearerInValue) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        const double got = valueOf(c.value, rawFor(c.value, c.wanted));
        const double off = std::fabs(got - c.wanted);
        for (const double neighbour : {c.raw - 1, c.raw + 1}) {
            if (neighbour < rawLow(c.value) || neighbour > rawHigh(c.value)) continue;
            const double other = valueOf(c.value, neighbour);
            if (!std::isnan(other)) {
                EXPECT_LE(off, std::fabs(other - c.wanted) + 1e-9);
            }
        }
    }
}

TEST(Encode, BytesOrderAndMaskLeaveTheRestAlone) {
    std::array<std::uint8_t, 16> frame{};
    frame.fill(0xAA);
    ValueDef high = valueOfKind(16);
    writeRaw(high, 0x1234, frame.data());
    EXPECT_EQ(frame[3], 0x12);
    EXPECT_EQ(frame[4], 0x34);
    EXPECT_EQ(frame[5], 0xAA);
    ValueDef low = high;
    low.lowFirst = true;
    writeRaw(low, 0x1234, frame.data());
    EXPECT_EQ(frame[3], 0x34);
    EXPECT_EQ(frame[4], 0x12);
    ValueDef wide = valueOfKind(24);
    wide.lowFirst = true;
    writeRaw(wide, 0x123456, frame.data());
    EXPECT_EQ(frame[3], 0x56);
    EXPECT_EQ(frame[5], 0x12);
    EXPECT_EQ(frame[6], 0xAA);
    // A mask's bits only: 0xAA is 1010 1010; raw 5 in 0x1C is 101 at bits 2-4.
    frame.fill(0xAA);
    writeRaw(masked(0x1C), 5, frame.data());
    EXPECT_EQ(frame[3], 0xB6); // 1011 0110
    // Signed -1 at a mask's width is all its ones.
    frame.fill(0);
    writeRaw(masked(0xF0, true), -1, frame.data());
    EXPECT_EQ(frame[3], 0xF0);
}

TEST(Encode, StatesFlagsCodesAndText) {
    ValueDef range = valueOfKind(8);
    range.states = {{1, "Low"}, {8, "Drive 4"}, {64, "Park/neutral"}};
    double raw = -1;
    EXPECT_TRUE(stateRaw(range, "drive 4", raw));
    EXPECT_EQ(raw, 8);
    EXPECT_FALSE(stateRaw(range, "Reverse", raw));

    std::array<std::uint8_t, 16> frame{};
    const FlagDef plain{"Closed loop", 2, 3, false};
    const FlagDef inverted{"Engine off", 2, 4, true};
    writeFlag(plain, true, frame.data());
    writeFlag(inverted, false, frame.data());
    EXPECT_EQ(frame[4], 0x18);
    writeFlag(plain, false, frame.data());
    writeFlag(inverted, true, frame.data());
    EXPECT_EQ(frame[4], 0x00);
    writeCode(CodeDef{"44", "Left oxygen sensor lean", 3, 7}, true, frame.data());
    EXPECT_EQ(frame[5], 0x80);

    const TextDef vin{"VIN", 4, 5};
    // Compared as bytes: GCC 12 at -O3 warns (-Wrestrict, a false positive) about a string
    // made of the frame's bytes.
    using Bytes = std::vector<std::uint8_t>;
    writeText(vin, "AB", frame.data());
    EXPECT_EQ(Bytes(frame.begin() + 6, frame.begin() + 11), (Bytes{'A', 'B', ' ', ' ', ' '}));
    writeText(vin, "ABCDEFG", frame.data());
    EXPECT_EQ(Bytes(frame.begin() + 6, frame.begin() + 12), (Bytes{'A', 'B', 'C', 'D', 'E', 0}));
}

} // namespace
