// SPDX-License-Identifier: MIT
// Decoding a reply: which replies are ours, the raw numbers, the formulas, flags, codes, checksum.
#include "decode.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using testing::ElementsAre;

// Length 10: F4, length byte, mode 1, data bytes 1 to 6, checksum.
Definition testDefinition() {
    Definition def;
    def.id = 0xF4;
    def.mode = 1;
    def.length = 10;
    auto value = [](const char* name, int byte, int bits, bool isSigned) {
        ValueDef v;
        v.name = name;
        v.byte = byte;
        v.bits = bits;
        v.isSigned = isSigned;
        return v;
    };
    def.values = {value("u8", 1, 8, false),     value("s8", 1, 8, true),
                  value("u16", 2, 16, false),   value("s16", 2, 16, true),
                  value("scaled", 4, 8, false), value("table", 5, 8, false)};
    def.values[4].scale = 0.75;
    def.values[4].add = -40;
    def.values[5].table = {{10, 0}, {20, 100}, {40, 120}};
    def.flags = {{"bit7", 6, 7, false}, {"bit7 clear", 6, 7, true}, {"bit0", 6, 0, false}};
    def.codes = {{"13", "a", 6, 7}, {"14", "b", 6, 1}, {"21", "c", 6, 0}};
    return def;
}

std::array<std::uint8_t, 10> frame(std::uint8_t table, std::uint8_t bits) {
    std::array<std::uint8_t, 10> f{0xF4, 0x5C, 0x01, 0xFE, 0x80, 0x01, 0xA0, table, bits, 0};
    unsigned sum = 0;
    for (std::size_t i = 0; i + 1 < f.size(); ++i)
        sum += f[i];
    f[9] = static_cast<std::uint8_t>(-sum);
    return f;
}

// The reply's own length byte says how long it is; the definition's id, mode and length pick its
// replies among those.
TEST(Decode, OursByIdModeAndTheLengthByte) {
    const Definition def = testDefinition();
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        FrameMatch match;
    };
    const auto f = frame(0, 0);
    const std::vector<std::uint8_t> whole(f.begin(), f.end());
    auto changed = [&](std::size_t at, std::uint8_t to) {
        std::vector<std::uint8_t> bytes = whole;
        bytes[at] = to;
        return bytes;
    };
    std::vector<std::uint8_t> longer = whole;
    longer.push_back(0x08); // a line with more bytes than its frame: the frame is all the same
    for (const Case& c : std::vector<Case>{
             {"whole", whole, FrameMatch::Ours},
             {"more bytes than its frame", longer, FrameMatch::Ours},
             {"one byte short", {whole.begin(), whole.end() - 1}, FrameMatch::Cut},
             {"the header alone", {whole.begin(), whole.begin() + 3}, FrameMatch::Cut},
             {"longer by its length byte", changed(1, 0x5D), FrameMatch::OtherLength},
             {"shorter by its length byte", changed(1, 0x5B), FrameMatch::OtherLength},
             {"another stream's length, all there", changed(1, 0x56), FrameMatch::OtherLength},
             {"a length byte below 0x55", changed(1, 0x54), FrameMatch::NotOurs},
             {"another mode", changed(2, 2), FrameMatch::NotOurs},
             {"another id", changed(0, 0xF5), FrameMatch::NotOurs},
             {"no mode byte", {0xF4, 0x5C}, FrameMatch::NotOurs},
         })
        EXPECT_EQ(matchFrame(def, c.bytes.data(), static_cast<int>(c.bytes.size())), c.match)
            << c.what;
}

// The checksum is summed over the frame as its length byte gives it, not over the whole line.
TEST(Decode, ChecksumOverTheFramesOwnLength) {
    const Definition def = testDefinition();
    const auto f = frame(0, 0);
    std::vector<std::uint8_t> line(f.begin(), f.end());
    line.push_back(0x08); // a byte after the frame, which a sum over the line would count
    Decoded out;
    decodeFrame(def, line.data(), static_cast<int>(line.size()), out);
    EXPECT_TRUE(out.checksumOk);
}

TEST(Decode, RawNumbersFormulasAndTables) {
    const Definition def = testDefinition();
    Decoded out;
    const auto f = frame(15, 0);
    decodeFrame(def, f.data(), 10, out);
    EXPECT_THAT(out.values, ElementsAre(254, -2, 0x8001, -32767, 0xA0 * 0.75 - 40, 50));
    EXPECT_TRUE(out.checksumOk);

    // Clamped outside the points, straight lines between them.
    for (const auto& [raw, value] :
         {std::pair<int, double>{0, 0}, {10, 0}, {30, 110}, {40, 120}, {255, 120}}) {
        const auto g = frame(static_cast<std::uint8_t>(raw), 0);
        decodeFrame(def, g.data(), 10, out);
        EXPECT_DOUBLE_EQ(out.values[5], value) << raw;
    }
}

TEST(Decode, FlagsCodesAndChecksum) {
    const Definition def = testDefinition();
    Decoded out;
    auto f = frame(0, 0x81);
    decodeFrame(def, f.data(), 10, out);
    EXPECT_THAT(out.flags, ElementsAre(1, 0, 1));
    EXPECT_THAT(out.activePlaces, ElementsAre(0, 2)); // codes 13 and 21

    f = frame(0, 0x02);
    f[9] ^= 1; // a bad checksum decodes all the same
    decodeFrame(def, f.data(), 10, out);
    EXPECT_THAT(out.flags, ElementsAre(0, 1, 0));
    EXPECT_THAT(out.activePlaces, ElementsAre(1));
    EXPECT_FALSE(out.checksumOk);
}

// Each wider, masked or divided value against a frame whose bytes the expected numbers state.
// Data bytes 1 to 10: 12 34 56 78 9A BC 00 00 B5 FF.
struct WideCase {
    const char* keys; // the [[value]]'s keys after name
    double raw;
    double value; // NaN: no value
};

TEST(Decode, WideMaskedAndDividedValuesReadTheirBytes) {
    const WideCase cases[] = {
        {"byte = 1\nbits = 16", 0x1234, 0x1234},
        {"byte = 1\nbits = 16\norder = \"low-first\"", 0x3412, 0x3412},
        {"byte = 1\nbits = 24", 0x123456, 0x123456}, // three bytes
        {"byte = 1\nbits = 24\norder = \"low-first\"", 0x563412, 0x563412},
        {"byte = 1\nbits = 32", 0x12345678, 0x12345678}, // four bytes
        {"byte = 3\nbits = 32\norder = \"low-first\"", 0xBC9A7856u, 0xBC9A7856u},
        {"byte = 4\nbits = 24\nsigned = true", 0x789ABC, 0x789ABC},
        {"byte = 5\nbits = 24\nsigned = true", -0x654400, -0x654400},
        {"byte = 3\nbits = 32\nsigned = true\norder = \"low-first\"", -1130727338, -1130727338},
        {"byte = 9\nmask = 0x30", 3, 3}, // B5: bits 5 and 4 are 1 1
        {"byte = 9\nmask = 0x0E", 2, 2}, // bits 3 to 1: 010
        {"byte = 9\nmask = 0x0E\nsigned = true", 2, 2},
        {"byte = 9\nmask = 0xE0\nsigned = true", -3, -3}, // 101 in three bits
        {"byte = 9\nbits = 16\nmask = 0x0FF0", 0x5F, 0x5F},
        {"byte = 1\ndivide = 2949120", 0x12, 2949120.0 / 0x12},
        {"byte = 1\ndivide = 100\nscale = 2\nadd = 1", 0x12, 100.0 / 0x12 * 2 + 1},
        {"byte = 7\nbits = 16\ndivide = 2949120", 0, NAN}, // a raw 0 gives no value
    };
    for (const WideCase& c : cases) {
        const std::string text = std::string("name = \"t\"\nid = 0xF4\nmode = 1\nlength = 14\n") +
                                 "[[value]]\nname = \"v\"\n" + c.keys + "\n";
        Definition def;
        std::string error;
        ASSERT_TRUE(parseDefinition(text, "t.toml", def, error)) << c.keys << ": " << error;
        const std::uint8_t f[14] = {0xF4, 0x60, 1,    0x12, 0x34, 0x56, 0x78,
                                    0x9A, 0xBC, 0x00, 0x00, 0xB5, 0xFF, 0};
        Decoded out;
        decodeFrame(def, f, 14, out);
        ASSERT_EQ(out.raws.size(), 1u);
        EXPECT_EQ(out.raws[0], c.raw) << c.keys;
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(out.values[0])) << c.keys;
            char cell[16];
            EXPECT_EQ(formatValue(def.values[0], out.values[0], cell, sizeof cell), 0);
            EXPECT_EQ(shownValue(def.values[0], out.values[0], out.raws[0]), kNoValue);
        } else {
            EXPECT_DOUBLE_EQ(out.values[0], c.value) << c.keys;
        }
    }
}

TEST(Decode, StatesTextsAndCodesInTwoPlaces) {
    const std::string text = "name = \"t\"\nid = 0xF4\nmode = 1\nlength = 12\n"
                             "[[value]]\nname = \"Gear\"\nbyte = 1\nmask = 0x03\n"
                             "states = { 0 = \"Park\", 1 = \"Drive\" }\n"
                             "[[text]]\nname = \"VIN\"\nbyte = 2\nlength = 5\n"
                             "[[code]]\nnumber = 13\ntext = \"now\"\nbyte = 7\nbit = 0\n"
                             "[[code]]\nnumber = \"P0155\"\nbyte = 7\nbit = 1\n"
                             "[[code]]\nnumber = 13\ntext = \"in history\"\nbyte = 8\nbit = 0\n";
    Definition def;
    std::string error;
    ASSERT_TRUE(parseDefinition(text, "t.toml", def, error)) << error;
    // Gear 1; "1G\x01\\" and 0xE9 in the text; codes 13 now and in history.
    const std::uint8_t f[12] = {0xF4, 0x5E, 1, 0xFD, '1', 'G', 0x01, '\\', 0xE9, 0x01, 0x01, 0};
    Decoded out;
    decodeFrame(def, f, 12, out);
    EXPECT_EQ(shownValue(def.values[0], out.values[0], out.raws[0]), "Drive");
    std::string shown;
    appendTextBytes(def.texts[0], f, shown);
    EXPECT_EQ(shown, "1G\\x01\\\\\\xe9");
    EXPECT_THAT(out.activePlaces, ElementsAre(0, 2));
    EXPECT_TRUE(firstOfItsNumber(def, out, 0));
    EXPECT_FALSE(firstOfItsNumber(def, out, 1)); // 13 again: named once in the CSV

    // A raw number without a name is shown as its number.
    const std::uint8_t g[12] = {0xF4, 0x5E, 1, 0xFE, 0, 0, 0, 0, 0, 0, 0, 0};
    decodeFrame(def, g, 12, out);
    EXPECT_EQ(shownValue(def.values[0], out.values[0], out.raws[0]), "2.00");
}

// A value beyond any number that the definition's check could not see coming (a table whose
// points are a whole double's range apart) is no value, an empty cell, not "inf".
//
// The 32-bit Windows build reckons in the x87 unit's wider registers, where the step between the
// points does not overflow and the value between them comes out finite, as it is: the promise on
// every build is no inf, and no value where the reckoning did overflow. Through decodeFrame too,
// whose short way for a byte or two reads tables itself.
TEST(Decode, AValueBeyondAnyNumberIsNone) {
    ValueDef value;
    value.table = {{0, -1.7e308}, {255, 1.7e308}};
    EXPECT_EQ(valueOf(value, 0), -1.7e308);
    Definition def;
    def.id = 0xF4;
    def.mode = 1;
    def.length = 5;
    def.values = {value};
    const std::uint8_t frame[5] = {0xF4, 0x57, 1, 100, 0};
    Decoded out;
    decodeFrame(def, frame, 5, out);
    for (const double v : {valueOf(value, 100), out.values[0]}) {
        EXPECT_FALSE(std::isinf(v));
        char text[32] = "x";
        const int length = formatValue(value, v, text, sizeof text);
        if (std::isnan(v)) {
            EXPECT_EQ(length, 0);
            EXPECT_STREQ(text, "");
        } else {
            EXPECT_GT(length, 0);
        }
    }
}

// A value beyond any number that the definition's check did not rule out (a definition made in
// code) is no value, an empty cell, not "inf"; table points a double's range apart still give
// the value between them.
TEST(Decode, AScaleBeyondAnyNumberIsNoneAndWideTablePointsStillGiveValues) {
    ValueDef value;
    value.bits = 16;
    value.scale = 1e308;
    EXPECT_EQ(valueOf(value, 1), 1e308);
    EXPECT_TRUE(std::isnan(valueOf(value, 65535)));
    char text[32] = "x";
    EXPECT_EQ(formatValue(value, valueOf(value, 65535), text, sizeof text), 0);
    EXPECT_STREQ(text, "");

    ValueDef wide;
    wide.table = {{0, -1.5e308}, {100, 1.5e308}};
    EXPECT_DOUBLE_EQ(valueOf(wide, 50), 0.0);
    EXPECT_DOUBLE_EQ(valueOf(wide, 75), 0.75e308);
}

TEST(Decode, FormatsWithTheValuesDecimals) {
    ValueDef value;
    char text[32];
    auto shown = [&](double v, int decimals) {
        value.decimals = decimals;
        const int length = formatValue(value, v, text, sizeof text);
        return std::string(text, static_cast<std::size_t>(length));
    };
    EXPECT_EQ(shown(20.0, 2), "20.00");
    EXPECT_EQ(shown(2.345, 1), "2.3");
    EXPECT_EQ(shown(749.6, 0), "750");
    EXPECT_EQ(shown(-40.0, 0), "-40");
    EXPECT_EQ(shown(-0.001, 2), "0.00"); // no "-0.00"
    EXPECT_EQ(shown(-0.4, 0), "0");
    // The digits two at a time: each place of an odd or even count, a zero before the point.
    EXPECT_EQ(shown(0.0, 0), "0");
    EXPECT_EQ(shown(0.05, 2), "0.05");
    EXPECT_EQ(shown(0.5, 3), "0.500");
    EXPECT_EQ(shown(100.0, 0), "100");
    EXPECT_EQ(shown(1234.5, 1), "1234.5");
    EXPECT_EQ(shown(-98765.4321, 4), "-98765.4321");
    EXPECT_EQ(shown(123456789.0, 0), "123456789");
    EXPECT_EQ(shown(1e300, 2), "1e+300"); // 301 digits do not fit: the shortest form does
    EXPECT_EQ(shown(-1e60, 9), "-1e+60");
    EXPECT_EQ(formatValue(value, 1e300, text, 4), -1);
    EXPECT_STREQ(text, "");
}

// The quick way of formatting must write what printf does, ties and all, wherever it is taken.
TEST(Decode, FormatsAsPrintfDoes) {
    ValueDef value;
    std::uint64_t state = 88172645463325252u; // xorshift: the same values every run
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::vector<double> values = {0.125, 0.375,      2.5,  -2.5, 1.005,
                                  2.675, 1e15 + 0.5, 4.35, -0.0, 0.0,
                                  1e300, -1e-300,    0.5,  1.5,  255 * 0.369004 + 10.3542};
    for (int raw = 0; raw < 65536; raw += 11)
        for (const double scale : {0.75, 0.369004, 0.0078125, 0.005078, 4.44, 0.1, 25.0, 0.392157})
            values.push_back(raw * scale - 40);
    for (int i = 0; i < 30000; ++i)
        values.push_back(
            static_cast<double>(static_cast<std::int64_t>(next() % 2000000001) - 1000000000) /
            static_cast<double>(1 + next() % 100000));
    char ours[400];
    char theirs[400];
    for (const double v : values)
        for (int decimals = 0; decimals <= 9; ++decimals) {
            value.decimals = decimals;
            const int length = formatValue(value, v, ours, sizeof ours);
            std::snprintf(theirs, sizeof theirs, "%.*f", decimals, v);
            // printf's "-0.00" is written "0.00".
            std::string expected = theirs;
            if (expected.find_first_not_of("-0.") == std::string::npos && expected[0] == '-')
                expected.erase(0, 1);
            ASSERT_EQ(std::string(ours, static_cast<std::size_t>(length)), expected)
                << v << " with " << decimals;
        }
}

} // namespace
