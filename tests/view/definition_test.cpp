// SPDX-License-Identifier: MIT
// Reading definitions: a good one in full, and every refusal with its place in the file.
#include "definition.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

using testing::StartsWith;

constexpr const char* kHeader = "name = \"test stream\"\n" // line 1
                                "id = 0xF4\n"              // line 2
                                "mode = 1\n"               // line 3
                                "length = 10\n";           // line 4: data bytes 1 to 6

TEST(Definition, ReadsEveryKey) {
    const std::string text = std::string(kHeader) +
                             "source = \"sheet X\"\n"
                             "request = \"f4 57 01 00\"\n"
                             "[[value]]\nname = \"RPM\"\nbyte = 1\nbits = 16\nscale = 25\n"
                             "units = \"rpm\"\ndecimals = 0\n"
                             "[[value]]\nname = \"Temp\"\nbyte = 3\nsigned = true\n"
                             "table = [[0, -40.0], [255, 151.5]]\n"
                             "[[value]]\nname = \"Plain\"\nbyte = 6\nadd = -1.5\n"
                             "[[flag]]\nname = \"Closed loop\"\nbyte = 4\nbit = 7\ninvert = true\n"
                             "[[code]]\nnumber = 13\ntext = \"O2 open\"\nbyte = 5\nbit = 0\n";
    Definition def;
    std::string error;
    ASSERT_TRUE(parseDefinition(text, "t.toml", def, error)) << error;
    EXPECT_EQ(def.name, "test stream");
    EXPECT_EQ(def.source, "sheet X");
    EXPECT_EQ(def.request, "f4 57 01 00");
    EXPECT_EQ(def.id, 0xF4);
    EXPECT_EQ(def.mode, 1);
    EXPECT_EQ(def.length, 10);
    ASSERT_EQ(def.values.size(), 3u);
    EXPECT_EQ(def.values[0].bits, 16);
    EXPECT_EQ(def.values[0].scale, 25.0);
    EXPECT_EQ(def.values[0].decimals, 0);
    EXPECT_EQ(def.values[0].units, "rpm");
    EXPECT_TRUE(def.values[1].isSigned);
    ASSERT_EQ(def.values[1].table.size(), 2u);
    EXPECT_EQ(def.values[1].table[1], (std::pair<double, double>{255, 151.5}));
    EXPECT_EQ(def.values[1].decimals, 2); // the default
    EXPECT_EQ(def.values[2].scale, 1.0);
    EXPECT_EQ(def.values[2].add, -1.5);
    ASSERT_EQ(def.flags.size(), 1u);
    EXPECT_TRUE(def.flags[0].invert);
    EXPECT_EQ(def.flags[0].bit, 7);
    ASSERT_EQ(def.codes.size(), 1u);
    EXPECT_EQ(def.codes[0].number, "13");
    EXPECT_EQ(def.codes[0].text, "O2 open");
    EXPECT_EQ(columnIndex(def, "Plain"), 2);
    EXPECT_EQ(columnIndex(def, "Closed loop"), 3);
    EXPECT_EQ(columnIndex(def, "nothing"), -1);
}

TEST(Definition, LastDataBytesAreInsideTheFrame) {
    // Length 10: the id, length byte and mode, data bytes 1 to 6, the checksum.
    const std::string text = std::string(kHeader) + "[[value]]\nname = \"A\"\nbyte = 5\nbits = 16\n"
                                                    "[[flag]]\nname = \"B\"\nbyte = 6\nbit = 0\n";
    Definition def;
    std::string error;
    EXPECT_TRUE(parseDefinition(text, "t.toml", def, error)) << error;
}

TEST(Definition, ReadsTheKeysOfFieldsTextsAndCovers) {
    const std::string text =
        std::string(kHeader) +
        "[[covers]]\nyears = \"1990-92\"\ncars = \"Camaro\"\n"
        "engine = \"5.7L\"\ntransmission = \"manual\"\necu = \"1227730\"\n"
        "prom = \"ABCD\"\n"
        "[[covers]]\ncars = \"Firebird\"\nnames = [\"Pontiac\", \"Trans Am\"]\n"
        "[[value]]\nname = \"Trip\"\nbyte = 1\nbits = 24\n"
        "order = \"low-first\"\n"
        "[[value]]\nname = \"Gear\"\nbyte = 4\nmask = 0x30\n"
        "[value.states]\n0 = \"Park\"\n0b10 = \"Drive\"\n0x3 = \"Low\"\n"
        "[[value]]\nname = \"RPM\"\nbyte = 5\nbits = 16\ndivide = 2949120\n"
        "states = { 65535 = \"stopped\" }\n"
        "[[text]]\nname = \"VIN\"\nbyte = 1\nlength = 6\n"
        "[[code]]\nnumber = \"P0155\"\nbyte = 2\nbit = 3\n";
    Definition def;
    std::string error;
    ASSERT_TRUE(parseDefinition(text, "t.toml", def, error)) << error;
    ASSERT_EQ(def.covers.size(), 2u);
    EXPECT_EQ(def.covers[0].years, "1990-92");
    EXPECT_EQ(def.covers[0].ecu, "1227730");
    EXPECT_EQ(def.covers[0].prom, "ABCD");
    EXPECT_EQ(def.covers[0].transmission, "manual");
    EXPECT_EQ(def.covers[1].cars, "Firebird");
    EXPECT_EQ(def.covers[1].years, "");
    EXPECT_EQ(def.covers[1].names, (std::vector<std::string>{"Pontiac", "Trans Am"}));
    EXPECT_TRUE(def.covers[0].names.empty());
    ASSERT_EQ(def.values.size(), 3u);
    EXPECT_TRUE(def.values[0].lowFirst);
    EXPECT_EQ(def.values[0].bits, 24);
    EXPECT_EQ(def.values[1].mask, 0x30u);
    EXPECT_EQ(def.values[1].maskShift, 4);
    EXPECT_EQ(def.values[1].maskBits, 2);
    EXPECT_EQ(def.values[1].states, (std::vector<std::pair<long long, std::string>>{
                                        {0, "Park"}, {2, "Drive"}, {3, "Low"}}));
    EXPECT_EQ(def.values[2].divide, 2949120.0);
    ASSERT_EQ(def.values[2].states.size(), 1u);
    ASSERT_EQ(def.texts.size(), 1u);
    EXPECT_EQ(def.texts[0].length, 6);
    EXPECT_EQ(def.codes[0].number, "P0155");
    EXPECT_TRUE(def.warnings.empty());
}

// The README's other way of writing the same entries: arrays of inline tables.
TEST(Definition, ArraysOfInlineTablesAreEntriesToo) {
    const std::string blocks = std::string(kHeader) +
                               "[[value]]\nname = \"A\"\nbyte = 1\nscale = 2\n"
                               "[[value]]\nname = \"B\"\nbyte = 2\n"
                               "[[flag]]\nname = \"F\"\nbyte = 3\nbit = 1\n";
    const std::string inline_ = std::string(kHeader) +
                                "value = [\n  { name = \"A\", byte = 1, scale = 2 },\n"
                                "  { name = \"B\", byte = 2 },\n]\n"
                                "flag = [{ name = \"F\", byte = 3, bit = 1 }]\ncode = []\n";
    Definition a, b;
    std::string error;
    ASSERT_TRUE(parseDefinition(blocks, "a.toml", a, error)) << error;
    ASSERT_TRUE(parseDefinition(inline_, "b.toml", b, error)) << error;
    ASSERT_EQ(b.values.size(), 2u);
    EXPECT_EQ(b.values[0].scale, a.values[0].scale);
    EXPECT_EQ(b.values[1].name, "B");
    EXPECT_EQ(b.flags.size(), 1u);
    // A fault in an inline entry is said at its place.
    EXPECT_FALSE(parseDefinition(std::string(kHeader) + "value = [{ name = \"A\", byte = 9 }]\n",
                                 "c.toml", b, error));
    EXPECT_THAT(error, StartsWith("c.toml:5:"));
}

TEST(Definition, TwoFlagsOrCodesOnOneBitAreAWarningNotARefusal) {
    const std::string text = std::string(kHeader) +
                             "[[flag]]\nname = \"A\"\nbyte = 3\nbit = 1\n"
                             "[[flag]]\nname = \"B\"\nbyte = 3\nbit = 1\ninvert = true\n"
                             "[[flag]]\nname = \"C\"\nbyte = 3\nbit = 2\n"
                             "[[code]]\nnumber = 13\nbyte = 4\nbit = 0\n"
                             "[[code]]\nnumber = 13\nbyte = 5\nbit = 0\n" // history: no warning
                             "[[code]]\nnumber = 14\nbyte = 4\nbit = 0\n";
    Definition def;
    std::string error;
    ASSERT_TRUE(parseDefinition(text, "w.toml", def, error)) << error;
    EXPECT_THAT(def.warnings,
                testing::ElementsAre("w.toml:9:1: warning: flag 'B' is on byte 3 bit 1, as 'A' is",
                                     "w.toml:26:1: warning: code 14 is on byte 4 bit 0, as code "
                                     "13 is"));
}

TEST(Definition, ReadsBandsAndSaysTheOnesBeyondTheValue) {
    const std::string text =
        std::string(kHeader) +
        "[[value]]\nname = \"Coolant\"\nbyte = 1\nscale = 0.75\nadd = -40\n" // lines 5-9
        "warn_above = 110\ncritical_above = 120\nmargin = 1.5\n"             // lines 10-12
        "[[value]]\nname = \"Volts\"\nbyte = 2\nscale = 0.1\n"               // lines 13-16
        "warn_below = 12\ncritical_below = 11\ncritical_above = 30\n"        // 25.5 at most
        "[[value]]\nname = \"Plain\"\nbyte = 3\nmargin = 2\n";               // lines 20-23
    Definition def;
    std::string error;
    ASSERT_TRUE(parseDefinition(text, "b.toml", def, error)) << error;
    const Bands& coolant = def.values[0].bands;
    EXPECT_EQ(coolant.warnAbove, 110);
    EXPECT_EQ(coolant.criticalAbove, 120);
    EXPECT_EQ(coolant.margin, 1.5);
    EXPECT_TRUE(std::isnan(coolant.warnBelow) && std::isnan(coolant.criticalBelow));
    EXPECT_EQ(def.values[1].bands.warnBelow, 12);
    EXPECT_EQ(def.values[1].bands.criticalBelow, 11);
    EXPECT_TRUE(std::isnan(def.values[2].bands.warnAbove));
    EXPECT_THAT(def.warnings,
                testing::ElementsAre("b.toml:13:1: warning: value 'Volts': critical_above 30 is "
                                     "beyond what it reads (0 to 25.5)",
                                     "b.toml:20:1: warning: value 'Plain' has a 'margin' but no "
                                     "band (warn_above, critical_above, warn_below, "
                                     "critical_below)"));
}

struct BadDefinition {
    const char* what;
    std::string text;
    const char* message; // what the one line starts with
};

class RefusedDefinition : public testing::TestWithParam<BadDefinition> {};

TEST_P(RefusedDefinition, SaysWhereAndWhy) {
    Definition def;
    std::string error;
    EXPECT_FALSE(parseDefinition(GetParam().text, "bad.toml", def, error));
    EXPECT_THAT(error, StartsWith(GetParam().message));
}

const std::string kHead = kHeader;
// Lines 5 to 11: a value A and a flag F, for the lists of names that follow.
const std::string kValueAndFlag =
    "[[value]]\nname = \"A\"\nbyte = 1\n[[flag]]\nname = \"F\"\nbyte = 2\nbit = 0\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedDefinition,
    testing::Values(
        BadDefinition{"BadToml", kHead + "[[value]\n", "bad.toml:5:"},
        BadDefinition{"BadTomlString", "name = \"open\n", "bad.toml:1:"},
        BadDefinition{"NonAsciiOutsideStrings",
                      kHead + "# \u00fcber \"\n" + "units = \"\u00b0C\\\"\"\n" +
                          "s = '''\n\u00b0 ''' \u00b0\n",
                      "bad.toml:8:7: a character beyond ASCII outside a string or comment"},
        BadDefinition{"NotUtf8", kHead + "units = \"\xb0\"\n", "bad.toml:5:10: not UTF-8 text"},
        BadDefinition{"QuoteGluedToANumber", kHead + "units = 0\"\u00b0\"\n", "bad.toml:5:10:"},
        // Slips the parser's own words do not explain.
        BadDefinition{"HexWithout0x", "name = \"a\"\nid = F4\nmode = 1\nlength = 5\n",
                      "bad.toml:2:6: Error while parsing boolean: expected 'false', saw 'F'; a "
                      "number in hexadecimal is written 0xF4"},
        BadDefinition{
            "HexWithALeadingZero", "name = \"a\"\nid = 0F4 # ecu\nmode = 1\nlength = 5\n",
            "bad.toml:2:7: Error while parsing decimal integer: expected digit, saw 'F'; a "
            "number in hexadecimal is written 0x0F4"},
        BadDefinition{
            "SingleTableBeforeTheList",
            kHead + "\n[value]\nname = \"A\"\nbyte = 1\n\n[[value]]\nname = \"B\"\nbyte = 2\n",
            "bad.toml:6:1: [value] makes one table of 'value', and line 10 another of "
            "the list: write [[value]] here"},
        BadDefinition{"SingleTableAfterTheList",
                      kHead + "[[value]]\nname = \"A\"\nbyte = 1\n[value]\nname = \"B\"\n",
                      "bad.toml:8:1: Error while parsing table header: cannot redefine existing "
                      "array 'value' as table: write [[value]] for each of them"},
        BadDefinition{"UnknownTopKey", kHead + "lenght = 3\n",
                      "bad.toml:5:1: unknown key 'lenght' in the definition"},
        BadDefinition{"ControlCharactersEscaped", kHead + "\"a\\nb\" = 1\n",
                      "bad.toml:5:1: unknown key 'a\\nb' in the definition"},
        BadDefinition{"UnknownValueKey", kHead + "[[value]]\nname = \"A\"\nbyte = 1\n  scal = 2\n",
                      "bad.toml:8:3: unknown key 'scal' in [[value]]"},
        BadDefinition{"UnknownFlagKey",
                      kHead + "[[flag]]\nname = \"A\"\nbyte = 1\nbit = 1\nx = 1\n",
                      "bad.toml:9:1: unknown key 'x' in [[flag]]"},
        BadDefinition{"UnknownCodeKey",
                      kHead + "[[code]]\nnumber = 1\nbyte = 1\nbit = 1\ntxt = \"a\"\n",
                      "bad.toml:9:1: unknown key 'txt' in [[code]]"},
        BadDefinition{"NoName", "id = 1\nmode = 1\nlength = 5\n", "bad.toml: 'name' is required"},
        BadDefinition{"NoLength", "name = \"a\"\nid = 1\nmode = 1\n",
                      "bad.toml: 'length' is required"},
        BadDefinition{"IdNotAByte", "name = \"a\"\nid = 256\nmode = 1\nlength = 5\n",
                      "bad.toml:2:6: 'id' must be 0 to 255, not 256"},
        BadDefinition{"LengthTooShort", "name = \"a\"\nid = 1\nmode = 1\nlength = 3\n",
                      "bad.toml:4:10: 'length' must be 4 to 173"},
        BadDefinition{"NameNotText", "name = 3\nid = 1\nmode = 1\nlength = 5\n",
                      "bad.toml:1:8: 'name' must be a string"},
        BadDefinition{"ValueNotArrayOfTables", kHead + "value = 3\n",
                      "bad.toml:5:9: 'value' must be written as [[value]]"},
        BadDefinition{"ValueWithoutName", kHead + "[[value]]\nbyte = 1\n",
                      "bad.toml:5:1: 'name' is required"},
        BadDefinition{"ValueWithoutByte", kHead + "[[value]]\nname = \"A\"\n",
                      "bad.toml:5:1: 'byte' is required"},
        BadDefinition{"ByteZero", kHead + "[[value]]\nname = \"A\"\nbyte = 0\n",
                      "bad.toml:7:8: byte 0 outside the data of the 10-byte reply (bytes 1 to 6; "
                      "the checksum is not data)"},
        BadDefinition{"ByteOnTheChecksum", kHead + "[[value]]\nname = \"A\"\nbyte = 7\n",
                      "bad.toml:7:8: byte 7 outside the data"},
        BadDefinition{"SecondByteOnTheChecksum",
                      kHead + "[[value]]\nname = \"A\"\nbyte = 6\nbits = 16\n",
                      "bad.toml:7:8: byte 6 and 7 outside the data"},
        BadDefinition{"FlagByteOutside", kHead + "[[flag]]\nname = \"A\"\nbyte = 9\nbit = 0\n",
                      "bad.toml:7:8: byte 9 outside the data"},
        BadDefinition{"CodeByteOutside", kHead + "[[code]]\nnumber = 1\nbyte = -2\nbit = 0\n",
                      "bad.toml:7:8: byte -2 outside the data"},
        BadDefinition{"BitOutside", kHead + "[[flag]]\nname = \"A\"\nbyte = 1\nbit = 8\n",
                      "bad.toml:8:7: 'bit' must be 0 to 7, not 8"},
        BadDefinition{"CodeBitOutside", kHead + "[[code]]\nnumber = 1\nbyte = 1\nbit = -1\n",
                      "bad.toml:8:7: 'bit' must be 0 to 7, not -1"},
        BadDefinition{"Bits100", kHead + "[[value]]\nname = \"A\"\nbyte = 1\nbits = 100\n",
                      "bad.toml:8:8: 'bits' must be 8, 16, 24 or 32"},
        BadDefinition{"Bits12", kHead + "[[value]]\nname = \"A\"\nbyte = 1\nbits = 12\n",
                      "bad.toml:8:8: 'bits' must be 8, 16, 24 or 32"},
        BadDefinition{"TwoValuesOfOneName",
                      kHead +
                          "[[value]]\nname = \"A\"\nbyte = 1\n[[value]]\nname = \"A\"\nbyte = 2\n",
                      "bad.toml:9:8: a second 'A'"},
        BadDefinition{"FlagNamedAsAValue",
                      kHead +
                          "[[value]]\nname = \"A\"\nbyte = 1\n[[flag]]\nname = \"A\"\nbyte = 2\n"
                          "bit = 0\n",
                      "bad.toml:9:8: a second 'A'"},
        BadDefinition{"NameOfTheCsvsOwnColumn", kHead + "[[value]]\nname = \"Time\"\nbyte = 1\n",
                      "bad.toml:6:8: the name 'Time' is the CSV's own column"},
        BadDefinition{"PlotUnknownKey", kHead + kValueAndFlag + "[plot]\npanel = [\"A\"]\n",
                      "bad.toml:13:1: unknown key 'panel' in [plot]"},
        BadDefinition{"PlotNameUnknown",
                      kHead + kValueAndFlag + "[plot]\npanels = [\"A\", \"B\"]\n",
                      "bad.toml:13:16: no value or flag 'B' in this definition"},
        BadDefinition{"PlotNameTwice", kHead + kValueAndFlag + "[plot]\npanels = [\"F\", \"F\"]\n",
                      "bad.toml:13:16: 'F' a second time"},
        BadDefinition{"PlotNotATable", kHead + "plot = 3\n" + kValueAndFlag,
                      "bad.toml:5:8: 'plot' must be a table: [plot]"},
        BadDefinition{"WatchFlag", kHead + kValueAndFlag + "[watch]\nvalues = [\"F\"]\n",
                      "bad.toml:13:11: 'F' is a flag: watch shows the flags on lines of their own"},
        BadDefinition{"WatchNotAList", kHead + kValueAndFlag + "[watch]\nvalues = \"A\"\n",
                      "bad.toml:13:10: 'values' must be a list of names"},
        BadDefinition{"NameOfTheCsvsClock",
                      kHead + "[[flag]]\nname = \"Clock\"\nbyte = 1\nbit = 0\n",
                      "bad.toml:6:8: the name 'Clock' is the CSV's own column"},
        BadDefinition{"TableAndScale",
                      kHead + "[[value]]\nname = \"A\"\nbyte = 1\ntable = [[0, 1], [1, 2]]\n"
                              "scale = 2\n",
                      "bad.toml:9:9: a value has either a table or scale and add, not both"},
        BadDefinition{"TableAndAdd",
                      kHead + "[[value]]\nname = \"A\"\nbyte = 1\nadd = 2\n"
                              "table = [[0, 1], [1, 2]]\n",
                      "bad.toml:8:7: a value has either a table or scale and add, not both"},
        BadDefinition{"TableNotInRawOrder",
                      kHead + "[[value]]\nname = \"A\"\nbyte = 1\n"
                              "table = [[0, 1], [100, 2], [50, 3]]\n",
                      "bad.toml:8:28: table points must be in rising raw order"},
        BadDefinition{"TableRawTwice",
                      kHead + "[[value]]\nname = \"A\"\nbyte = 1\ntable = [[0, 1], [0, 2]]\n",
                      "bad.toml:8:18: table points must be in rising raw order"},
        BadDefinition{"TableOfOnePoint",
                      kHead + "[[value]]\nname = \"A\"\nbyte = 1\ntable = [[0, 1]]\n",
                      "bad.toml:8:9: 'table' must be a list of at least two"},
        BadDefinition{"TablePointNotAPair",
                      kHead + "[[value]]\nname = \"A\"\nbyte = 1\ntable = [[0, 1], [2]]\n",
                      "bad.toml:8:18: a table point must be [raw, value]"},
        BadDefinition{"TableValueNotANumber",
                      kHead + "[[value]]\nname = \"A\"\nbyte = 1\ntable = [[0, 1], [2, \"x\"]]\n",
                      "bad.toml:8:22: a table's value must be a finite number"},
        BadDefinition{"ScaleNotANumber",
                      kHead + "[[value]]\nname = \"A\"\nbyte = 1\nscale = \"2\"\n",
                      "bad.toml:8:9: 'scale' must be a finite number"},
        BadDefinition{"ScaleNotFinite", kHead + "[[value]]\nname = \"A\"\nbyte = 1\nscale = nan\n",
                      "bad.toml:8:9: 'scale' must be a finite number"},
        BadDefinition{"ValueNameOfBlanksOnly", kHead + "[[value]]\nname = \" \t \"\nbyte = 1\n",
                      "bad.toml:6:8: 'name' must not be blanks only"},
        BadDefinition{"FlagNameOfBlanksOnly",
                      kHead + "[[flag]]\nname = \"  \"\nbyte = 1\nbit = 0\n",
                      "bad.toml:6:8: 'name' must not be blanks only"},
        // A value whose raw range reaches beyond any number: "inf" in every verb.
        BadDefinition{"ScaleBeyondAnyNumber",
                      kHead + "[[value]]\nname = \"A\"\nbyte = 1\nbits = 16\nscale = 1e308\n",
                      "bad.toml:9:9: the value of the raw number 65535 is beyond any number"},
        BadDefinition{"SignedAddBeyondAnyNumber",
                      kHead + "[[value]]\nname = \"A\"\nbyte = 1\nsigned = true\n"
                              "scale = -1.7e308\nadd = -1.7e308\n",
                      "bad.toml:9:9: the value of the raw number -128 is beyond any number"},
        BadDefinition{"DivideBeyondAnyNumber",
                      kHead + "[[value]]\nname = \"A\"\nbyte = 1\ndivide = 1e308\nscale = 10\n",
                      "bad.toml:9:9: the value of the raw number 1 is beyond any number"},
        BadDefinition{"TablePointNotFinite",
                      kHead + "[[value]]\nname = \"A\"\nbyte = 1\ntable = [[0, 1], [inf, 2]]\n",
                      "bad.toml:8:19: a table's raw number must be a finite number"},
        BadDefinition{"SignedNotABoolean",
                      kHead + "[[value]]\nname = \"A\"\nbyte = 1\nsigned = 1\n",
                      "bad.toml:8:10: 'signed' must be true or false"},
        BadDefinition{"DecimalsOutside",
                      kHead + "[[value]]\nname = \"A\"\nbyte = 1\ndecimals = 12\n",
                      "bad.toml:8:12: 'decimals' must be 0 to 9, not 12"},
        BadDefinition{"NothingToDecode", kHead + "source = \"x\"\n", "bad.toml: nothing to decode"},
        BadDefinition{"OrderUnknown",
                      kHead + "[[value]]\nname = \"A\"\nbyte = 1\nbits = 16\norder = \"lsb\"\n",
                      "bad.toml:9:9: 'order' must be \"high-first\" or \"low-first\""},
        BadDefinition{"OrderOfOneByte",
                      kHead + "[[value]]\nname = \"A\"\nbyte = 1\norder = \"low-first\"\n",
                      "bad.toml:8:9: 'order' is for values of 16, 24 or 32 bits"},
        BadDefinition{"FourBytesPastTheData",
                      kHead + "[[value]]\nname = \"A\"\nbyte = 4\nbits = 32\n",
                      "bad.toml:7:8: bytes 4 to 7 outside the data"},
        BadDefinition{"MaskZero", kHead + "[[value]]\nname = \"A\"\nbyte = 1\nmask = 0\n",
                      "bad.toml:8:8: 'mask' must be a number of 1 to 255 for a value of 8 bits"},
        BadDefinition{"MaskWiderThanTheValue",
                      kHead + "[[value]]\nname = \"A\"\nbyte = 1\nmask = 0x100\n",
                      "bad.toml:8:8: 'mask' must be a number of 1 to 255"},
        BadDefinition{"DivideZero", kHead + "[[value]]\nname = \"A\"\nbyte = 1\ndivide = 0\n",
                      "bad.toml:8:10: 'divide' must not be 0"},
        BadDefinition{"DivideNotFinite",
                      kHead + "[[value]]\nname = \"A\"\nbyte = 1\ndivide = inf\n",
                      "bad.toml:8:10: 'divide' must be a finite number"},
        BadDefinition{"DivideAndTable",
                      kHead + "[[value]]\nname = \"A\"\nbyte = 1\ndivide = 5\n"
                              "table = [[0, 1], [1, 2]]\n",
                      "bad.toml:8:10: a value has either a table or divide, not both"},
        BadDefinition{"StatesNotATable",
                      kHead + "[[value]]\nname = \"A\"\nbyte = 1\nstates = [\"P\"]\n",
                      "bad.toml:8:10: 'states' must be a table"},
        BadDefinition{"StateKeyNotANumber",
                      kHead + "[[value]]\nname = \"A\"\nbyte = 1\n[value.states]\npark = \"P\"\n",
                      "bad.toml:9:1: a state's key must be a raw number, not 'park'"},
        BadDefinition{"StateNameNotText",
                      kHead + "[[value]]\nname = \"A\"\nbyte = 1\nstates = { 1 = 2 }\n",
                      "bad.toml:8:16: the state of raw 1 must be a name in quotes"},
        BadDefinition{"StateTwice",
                      kHead +
                          "[[value]]\nname = \"A\"\nbyte = 1\nstates = { 01 = \"a\", 1 = \"b\" }\n",
                      "bad.toml:8:22: a second state for raw 1"},
        BadDefinition{"CoverNamesNotAList",
                      kHead + "[[covers]]\ncars = \"Camaro\"\nnames = \"Z28\"\n"
                              "[[value]]\nname = \"A\"\nbyte = 1\n",
                      "bad.toml:7:9: 'names' must be a list of names in quotes"},
        BadDefinition{"CoverNameEmpty",
                      kHead + "[[covers]]\ncars = \"Camaro\"\nnames = [\"Z28\", \"\"]\n"
                              "[[value]]\nname = \"A\"\nbyte = 1\n",
                      "bad.toml:7:17: each of 'names' must be a name in quotes"},
        BadDefinition{"TextPastTheData",
                      kHead + "[[text]]\nname = \"VIN\"\nbyte = 2\nlength = 17\n",
                      "bad.toml:7:8: bytes 2 to 18 outside the data"},
        BadDefinition{"TextNamedAsAFlag",
                      kHead + "[[flag]]\nname = \"A\"\nbyte = 1\nbit = 0\n"
                              "[[text]]\nname = \"A\"\nbyte = 2\nlength = 2\n",
                      "bad.toml:10:8: a second 'A'"},
        BadDefinition{"TextWithoutLength", kHead + "[[text]]\nname = \"VIN\"\nbyte = 2\n",
                      "bad.toml:5:1: 'length' is required"},
        BadDefinition{"CodeNumberEmpty", kHead + "[[code]]\nnumber = \"\"\nbyte = 1\nbit = 0\n",
                      "bad.toml:6:10: 'number' must not be empty"},
        BadDefinition{"CodeNumberAFloat", kHead + "[[code]]\nnumber = 1.5\nbyte = 1\nbit = 0\n",
                      "bad.toml:6:10: 'number' must be an integer"},
        BadDefinition{"CoversUnknownKey", kHead + "[[covers]]\nyear = \"1990\"\n",
                      "bad.toml:6:1: unknown key 'year' in [[covers]]"},
        BadDefinition{"CoversNotText", kHead + "[[covers]]\necu = 1227730\n",
                      "bad.toml:6:7: 'ecu' must be a string"},
        BadDefinition{"CoversAsATable", kHead + "[covers]\ncars = \"x\"\n",
                      "bad.toml:5:1: 'covers' must be written as [[covers]]"},
        BadDefinition{"ByteNotAnInteger", kHead + "[[value]]\nname = \"A\"\nbyte = 1.5\n",
                      "bad.toml:7:8: 'byte' must be an integer"},
        // Bands that could never clear, or that are no numbers (lines 5 to 7 the value).
        BadDefinition{"BandNotANumber",
                      kHead + "[[value]]\nname = \"A\"\nbyte = 1\nwarn_above = \"hot\"\n",
                      "bad.toml:8:14: 'warn_above' must be a finite number"},
        BadDefinition{"CriticalBelowTheWarning",
                      kHead + "[[value]]\nname = \"A\"\nbyte = 1\nwarn_above = 100\n"
                              "critical_above = 90\n",
                      "bad.toml:9:18: 'critical_above' must be above 'warn_above' (100)"},
        BadDefinition{"CriticalLowAboveTheWarning",
                      kHead + "[[value]]\nname = \"A\"\nbyte = 1\nwarn_below = 10\n"
                              "critical_below = 12\n",
                      "bad.toml:8:14: 'warn_below' must be above 'critical_below' (12)"},
        BadDefinition{"LowBandOverTheHighOne",
                      kHead + "[[value]]\nname = \"A\"\nbyte = 1\nwarn_above = 10\n"
                              "warn_below = 20\n",
                      "bad.toml:8:14: 'warn_above' must be above 'warn_below' (20)"},
        BadDefinition{"MarginNotAboveZero",
                      kHead + "[[value]]\nname = \"A\"\nbyte = 1\nwarn_above = 10\nmargin = 0\n",
                      "bad.toml:9:10: 'margin' must be above 0"}),
    [](const testing::TestParamInfo<BadDefinition>& row) { return row.param.what; });

TEST(Definition, MissingFileIsNamed) {
    Definition def;
    std::string error;
    EXPECT_FALSE(loadDefinition("/nonexistent/x.toml", def, error));
    EXPECT_THAT(error, StartsWith("/nonexistent/x.toml: cannot read: "));
    // A folder given for the file, which would otherwise read as a file without a name. The
    // system's words for it vary (Wine says access is denied).
    EXPECT_FALSE(loadDefinition("/", def, error));
    EXPECT_THAT(error, StartsWith("/: cannot read: "));
}

} // namespace
