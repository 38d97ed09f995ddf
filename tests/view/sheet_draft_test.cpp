// SPDX-License-Identifier: MIT
// A draft from a sheet: what it reads of each kind of word, what it keeps as comments, and that
// the draft loads and decodes as a definition written by hand does.
#include "decode.h"
#include "definition.h"
#include "sheet_draft.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using testing::HasSubstr;
using testing::Not;

std::string fixture() {
    std::ifstream in(X901_SHEET, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const ValueDef* valueNamed(const Definition& def, const std::string& name) {
    for (const ValueDef& v : def.values)
        if (v.name == name) return &v;
    return nullptr;
}

struct Drafted {
    bool ok = false;
    std::string toml, error;
    DraftReport report;
    Definition def;
    std::string loadError;
};

Drafted draft(const std::string& sheet, int message) {
    Drafted d;
    d.ok = draftFromSheet(sheet, "fallback", message, d.toml, d.report, d.error);
    if (d.ok && !parseDefinition(d.toml, "draft.toml", d.def, d.loadError)) d.ok = false;
    return d;
}

TEST(SheetDraft, HeaderGivesNameRequestIdModeAndLength) {
    const Drafted d = draft(fixture(), 0);
    ASSERT_TRUE(d.ok) << d.error << d.loadError << "\n" << d.toml;
    EXPECT_EQ(d.def.name, "X901 mode 1 message 0");
    EXPECT_EQ(d.def.request, "f4 57 01 00");
    EXPECT_EQ(d.def.id, 0xF4);
    EXPECT_EQ(d.def.mode, 1);
    EXPECT_EQ(d.def.length, 25); // $6B: 0x6B - 0x55 bytes after the 3-byte header
    EXPECT_THAT(d.def.source, HasSubstr("2.2L MFI (Q22) (VIN = Q) 1993 TEST CAR"));
    // Each engine usage line is the cars the draft covers, as `list` shows them.
    ASSERT_EQ(d.def.covers.size(), 2u);
    EXPECT_EQ(d.def.covers[0].engine, "2.2L MFI (Q22) (VIN = Q)");
    EXPECT_EQ(d.def.covers[0].years, "1993");
    EXPECT_EQ(d.def.covers[1].years, "1994");
    EXPECT_EQ(d.def.covers[1].cars, "TEST CAR");
    EXPECT_EQ(d.report.stream, "X901");
    EXPECT_EQ(d.report.messages, (std::vector<int>{0, 3, 5}));
}

struct FormulaCase {
    const char* name;
    int byte, bits;
    double scale, add;
    const char* units;
    bool isSigned;
};

TEST(SheetDraft, ReadsEachKindOfFormula) {
    const Drafted d = draft(fixture(), 0);
    ASSERT_TRUE(d.ok) << d.error << d.loadError;
    const FormulaCase cases[] = {
        {"ENGINE SPEED", 3, 8, 25, 0, "rpm", false},           // N*25
        {"COOLANT TEMPERATURE", 4, 8, 0.75, -40, "°C", false}, // .75N - 40, not the °F one
        {"MANIFOLD PRESSURE", 5, 8, 1 / 2.71, 28.06 / 2.71, "kPa", false}, // not the volts one
        {"IDLE TARGET", 6, 8, 12.5, 0, "rpm", false},                      // N = RPM / 12.5
        {"INJECTOR PULSE", 9, 16, 1 / 65.536, 0, "ms", false},             // NAME, NAME+1
        {"BATTERY VOLTAGE", 11, 8, 0.1, 0, "V", false},
        {"DUTY CYCLE", 14, 16, 1 / 655.36, 0, "%", false},     // (256MSB + LSB)/655.36
        {"SPEED DRIFT", 18, 8, 0.125, 0, "rpm", true},         // N/8 (SIGNED)
        {"GEAR SELECTED", 20, 8, 1, 1, "", false},             // N + 1
        {"SPARK ADVANCE", 21, 8, 90.0 / 256, -10, "°", false}, // N*90/256 - 10
    };
    for (const FormulaCase& c : cases) {
        const ValueDef* v = valueNamed(d.def, c.name);
        ASSERT_NE(v, nullptr) << c.name << "\n" << d.toml;
        EXPECT_EQ(v->byte, c.byte) << c.name;
        EXPECT_EQ(v->bits, c.bits) << c.name;
        EXPECT_NEAR(v->scale, c.scale, 1e-7 * std::abs(c.scale)) << c.name;
        EXPECT_NEAR(v->add, c.add, 1e-6) << c.name;
        EXPECT_EQ(v->units, c.units) << c.name;
        EXPECT_EQ(v->isSigned, c.isSigned) << c.name;
    }
    // The quotient and the low-first pair, by the keys made for them.
    EXPECT_THAT(d.toml, HasSubstr("name = \"REFERENCE PERIOD\"\nbyte = 7\nbits = 16\n"
                                  "divide = 2949120.0\nunits = \"rpm\""));
    EXPECT_THAT(d.toml, HasSubstr("name = \"TRIP COUNTER\"\nbyte = 16\nbits = 16\n"
                                  "order = \"low-first\""));
}

TEST(SheetDraft, BitsBecomeFlagsAndCodes) {
    const Drafted d = draft(fixture(), 0);
    ASSERT_TRUE(d.ok) << d.error << d.loadError;
    ASSERT_EQ(d.def.flags.size(), 2u); // the bits marked not used are left out
    EXPECT_EQ(d.def.flags[0].name, "CLOSED LOOP");
    EXPECT_EQ(d.def.flags[1].name, "IDLE");
    EXPECT_EQ(d.def.flags[1].bit, 1);
    ASSERT_EQ(d.def.codes.size(), 4u);
    EXPECT_EQ(d.def.codes[2].text, "MAP READS HIGH");
    EXPECT_EQ(d.def.codes[2].bit, 7);
    // The bits of the word printed without its number are its own, not the word's above.
    EXPECT_EQ(d.def.codes[3].number, "21");
    EXPECT_EQ(d.def.codes[3].byte, 19);
}

TEST(SheetDraft, KeepsWhatItCannotReadWithItsLineNumber) {
    const Drafted d = draft(fixture(), 0);
    ASSERT_TRUE(d.ok) << d.error << d.loadError;
    // A formula it cannot read; a word printed without its number, between 18 and 20, is word 19
    // by its place, and says so.
    EXPECT_THAT(d.toml, HasSubstr("# line 85: 13       ODDWORD     A WORD WITH A CURVE   <- "
                                  "formula not read\n# line 86: N = LOOKUP TABLE 4\n"));
    EXPECT_THAT(d.toml, HasSubstr("# line 94 gives no word number: taken as word 19, by its place "
                                  "between the words around it\n\n[[code]]\nnumber = 21\n"
                                  "text = \"THROTTLE READS HIGH\"\nbyte = 19\nbit = 0\n"));
    EXPECT_THAT(d.toml, HasSubstr("# also on the sheet (line 70): DEG F = 1.35N - 40\n"));
    EXPECT_EQ(d.report.words, 21);
    EXPECT_EQ(d.report.valueWords, 16);
    EXPECT_EQ(d.report.flagWords, 1);
    EXPECT_EQ(d.report.codeWords, 2);
    EXPECT_EQ(d.report.unusedWords, 1);
    EXPECT_EQ(d.report.unreadWords, 1);
    EXPECT_EQ(d.report.unreadLines, 2);
}

TEST(SheetDraft, RangesAreTextAndLetteredCodesStrings) {
    const Drafted d = draft(fixture(), 3);
    ASSERT_TRUE(d.ok) << d.error << d.loadError << "\n" << d.toml;
    EXPECT_EQ(d.def.length, 23);
    EXPECT_EQ(d.def.request, "f4 57 01 03");
    EXPECT_THAT(d.toml, HasSubstr("[[text]]\nname = \"VEHICLE IDENTIFICATION NUMBER\"\nbyte = 1\n"
                                  "length = 17\n"));
    // The same code in two words, each its own place.
    EXPECT_THAT(d.toml, HasSubstr("number = \"P0135\"\ntext = \"OXYGEN HEATER CIRCUIT\"\n"
                                  "byte = 18\nbit = 7\n"));
    EXPECT_THAT(d.toml, HasSubstr("number = \"P0135\"\ntext = \"OXYGEN HEATER CIRCUIT\"\n"
                                  "byte = 19\nbit = 7\n"));
    // Words the reply has no room for.
    EXPECT_THAT(d.toml, HasSubstr("# line 113: 20      BEYOND      A WORD PAST THE REPLY   <- "
                                  "outside the reply's data bytes\n"));
    EXPECT_THAT(d.toml, Not(HasSubstr("byte = 20")));
}

TEST(SheetDraft, ReadsBitsTypedOutAgain) {
    const Drafted d = draft(fixture(), 5);
    ASSERT_TRUE(d.ok) << d.error << d.loadError << "\n" << d.toml;
    ASSERT_EQ(d.def.codes.size(), 2u);
    EXPECT_EQ(d.def.codes[0].number, "23");
    EXPECT_EQ(d.def.codes[0].text, "AIR TEMPERATURE LOW");
    EXPECT_EQ(d.def.codes[1].bit, 7);
    ASSERT_EQ(d.def.values.size(), 1u);
    EXPECT_EQ(d.def.values[0].byte, 2);
    EXPECT_EQ(d.report.unreadWords, 0);
}

TEST(SheetDraft, TheDraftDecodesAReply) {
    const Drafted d = draft(fixture(), 0);
    ASSERT_TRUE(d.ok) << d.error << d.loadError;
    std::vector<std::uint8_t> frame(25, 0);
    frame[0] = 0xF4;
    frame[1] = 0x55 + 22;
    frame[2] = 1;
    auto data = [&](int byte, int value) {
        frame[kFirstDataOffset + byte] = static_cast<std::uint8_t>(value);
    };
    data(1, 0x81);  // codes 12 and 33
    data(2, 0x01);  // closed loop
    data(3, 40);    // 1000 rpm
    data(4, 160);   // 80 °C
    data(18, 0xF8); // -8/8 rpm
    unsigned sum = 0;
    for (std::size_t i = 0; i + 1 < frame.size(); ++i)
        sum += frame[i];
    frame.back() = static_cast<std::uint8_t>(-sum);
    ASSERT_EQ(matchFrame(d.def, frame.data(), 25), FrameMatch::Ours);
    Decoded out;
    decodeFrame(d.def, frame.data(), 25, out);
    EXPECT_TRUE(out.checksumOk);
    EXPECT_DOUBLE_EQ(out.values[static_cast<std::size_t>(columnIndex(d.def, "ENGINE SPEED"))],
                     1000);
    EXPECT_DOUBLE_EQ(
        out.values[static_cast<std::size_t>(columnIndex(d.def, "COOLANT TEMPERATURE"))], 80);
    EXPECT_DOUBLE_EQ(out.values[static_cast<std::size_t>(columnIndex(d.def, "SPEED DRIFT"))], -1);
    EXPECT_EQ(out.flags[0], 1);
}

// A note under a word's formula that starts with a digit ("6 CYL = 20", the cylinder counts of
// an rpm formula on some sheets) is part of the word, not a bit of it.
TEST(SheetDraft, ADigitLedNoteUnderAFormulaIsNoBit) {
    const std::string sheet = "BAUD RATE: 8192\n"
                              "NUMBER OF DATA WORDS - 3\n"
                              "WORD #  DATA NAME   DESCRIPTION\n"
                              " 1      REFPER      REFERENCE PERIOD (MSB)\n"
                              " 2      REFPER+1    REFERENCE PERIOD (LSB)\n"
                              "                     MSEC = N/65.536\n"
                              "                       6 CYL = 20  8 CYL = 15\n"
                              " 3      MODE        MODE WORD\n"
                              "          6          LEARN ENABLED\n";
    const Drafted d = draft(sheet, -1);
    ASSERT_TRUE(d.ok) << d.error << d.loadError << "\n" << d.toml;
    ASSERT_EQ(d.def.flags.size(), 1u) << d.toml;
    EXPECT_EQ(d.def.flags[0].byte, 3);
    EXPECT_EQ(d.def.flags[0].bit, 6);
    const ValueDef* period = valueNamed(d.def, "REFERENCE PERIOD");
    ASSERT_NE(period, nullptr) << d.toml;
    EXPECT_EQ(period->byte, 1);
    EXPECT_EQ(period->bits, 16);
    EXPECT_NEAR(period->scale, 1 / 65.536, 1e-6);
}

// What GM's LT1 sheets print that a draft must read as the hand-written files do: a word whose
// number the sheet leaves out (its codes kept, on the right byte), the bits of tests that ran
// or passed (states, not trouble codes), part numbers of four bytes (one 32-bit number, not
// text), and a reference period given as a time and as the speed it makes (the time).
TEST(SheetDraft, ReadsTheLt1SheetsWays) {
    const std::string sheet = "BAUD RATE: 8192\n"
                              "NUMBER OF DATA WORDS - 44\n"
                              "WORD #   DATA NAME   DESCRIPTION\n"
                              "  1-17   VIN         VEHICLE IDENTIFICATION NUMBER\n"
                              " 18-21   EMPN        END MODEL PART NUMBER\n"
                              " 22-37   SIDERAIL    SIDE RAIL NUMBER\n"
                              " 38      MALFFLG1    MALFUNCTION WORD 1\n"
                              "           0   CODE 13  OXYGEN SENSOR OPEN\n"
                              "           MALFFLG2    MALFUNCTION WORD 2\n"
                              "           0   CODE 21  TPS HIGH\n"
                              "           1   CODE 22  TPS LOW\n"
                              "           2   CODE 23  IAT LOW\n"
                              "           3   CODE 24  VSS\n"
                              "           4   CODE 25  IAT HIGH\n"
                              "           5   CODE 26  QDM\n"
                              "           7   CODE 28  PRESSURE SWITCH\n"
                              " 40      DTCPASS     DTC TESTS PASSED THIS IGNITION\n"
                              "           0   P0135    O2 HEATER\n"
                              "           1   P0155    O2 HEATER 2\n"
                              " 41      MONITOR     MONITOR WORD\n"
                              "           0   CODE 43  TEST COMPLETED\n"
                              "           1   CODE 44  LEAN EXHAUST\n"
                              " 42      REFPER      REFERENCE PERIOD (MSB)\n"
                              " 43      REFPER+1    REFERENCE PERIOD (LSB)\n"
                              "                      RPM = 2949120/N\n"
                              "                      MSEC = N/65.536\n"
                              "           STRAY1      NO PLACE TO TELL\n"
                              "           STRAY2      NOR HERE\n";
    const Drafted d = draft(sheet, -1);
    ASSERT_TRUE(d.ok) << d.error << d.loadError << "\n" << d.toml;

    // Word 39 by its place between 38 and 40: all seven codes, on byte 39.
    int onWord39 = 0;
    for (const CodeDef& code : d.def.codes)
        onWord39 += code.byte == 39;
    EXPECT_EQ(onWord39, 7) << d.toml;
    // A passed test is a state: a flag named by its code; a code's "test completed" bit too.
    std::vector<std::string> flags;
    for (const FlagDef& flag : d.def.flags)
        flags.push_back(flag.name + " @" + std::to_string(flag.byte) + "." +
                        std::to_string(flag.bit));
    EXPECT_EQ(flags,
              (std::vector<std::string>{"P0135 O2 HEATER (DTC TESTS PASSED THIS IGNITION) @40.0",
                                        "P0155 O2 HEATER 2 (DTC TESTS PASSED THIS IGNITION) @40.1",
                                        "CODE 43 TEST COMPLETED @41.0"}));
    for (const CodeDef& code : d.def.codes)
        EXPECT_NE(code.byte, 40) << code.number;
    EXPECT_EQ(d.def.codes.back().number, "44");
    // Four bytes of a part number are one number; the VIN and a longer number stay text.
    const ValueDef* part = valueNamed(d.def, "END MODEL PART NUMBER");
    ASSERT_NE(part, nullptr) << d.toml;
    EXPECT_EQ(part->byte, 18);
    EXPECT_EQ(part->bits, 32);
    ASSERT_EQ(d.def.texts.size(), 2u) << d.toml;
    EXPECT_EQ(d.def.texts[0].name, "VEHICLE IDENTIFICATION NUMBER");
    EXPECT_EQ(d.def.texts[1].length, 16);
    // The period as a time; the speed it makes is on the sheet, kept as a comment.
    const ValueDef* period = valueNamed(d.def, "REFERENCE PERIOD");
    ASSERT_NE(period, nullptr) << d.toml;
    EXPECT_EQ(period->units, "ms");
    EXPECT_EQ(period->divide, 0);
    EXPECT_THAT(d.toml, HasSubstr("# also on the sheet (line 25): RPM = 2949120/N\n"));
    // Two in a row without numbers: nothing tells which is which, and both are kept as they are.
    EXPECT_THAT(d.toml, HasSubstr("# line 27: STRAY1      NO PLACE TO TELL\n"
                                  "# line 28: STRAY2      NOR HERE\n"));
}

// "N = ..." says how the unit makes the raw number from the reading; the value is its inverse,
// an offset in the reading included.
TEST(SheetDraft, ARawNumberMadeFromTheReadingIsInverted) {
    struct Case {
        const char* formula;
        double scale, add;
        const char* units;
    };
    for (const Case& c :
         {Case{"N = (RPM + 500) / 25", 25, -500, "rpm"}, Case{"N = RPM/25 + 20", 25, -500, "rpm"},
          Case{"N = 2 * (KPA - 10)", 0.5, 10, "kPa"}}) {
        const std::string sheet = std::string("BAUD RATE: 8192\n"
                                              "NUMBER OF DATA WORDS - 1\n"
                                              "WORD #  DATA NAME   DESCRIPTION\n"
                                              " 1      WORD        A READING\n"
                                              "                     ") +
                                  c.formula + "\n";
        const Drafted d = draft(sheet, -1);
        ASSERT_TRUE(d.ok) << c.formula << ": " << d.error << d.loadError << "\n" << d.toml;
        const ValueDef* v = valueNamed(d.def, "A READING");
        ASSERT_NE(v, nullptr) << c.formula << "\n" << d.toml;
        EXPECT_NEAR(v->scale, c.scale, 1e-9) << c.formula;
        EXPECT_NEAR(v->add, c.add, 1e-9) << c.formula;
        EXPECT_EQ(v->units, c.units) << c.formula;
    }
}

TEST(SheetDraft, RefusesTextWithoutTheDataListAsked) {
    Drafted d = draft("DATA STREAM X1\nBAUD RATE: 8192\n", -1);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.error, "no data list (a line \"NUMBER OF DATA WORDS - N\") in the sheet");
    d = draft(fixture(), 9);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.error, "no data list of message 9 in the sheet");
}

TEST(SheetDraft, UntitledSheetTakesTheFallbackNameAndOtherBaudRatesAreSaid) {
    const std::string sheet = "BAUD RATE: 160\n"
                              "NUMBER OF DATA WORDS - 2\n"
                              "WORD #  DATA NAME   DESCRIPTION\n"
                              " 1      SPEED       ENGINE SPEED\n"
                              "                     RPM = N*25\n";
    const Drafted d = draft(sheet, -1);
    ASSERT_TRUE(d.ok) << d.error << d.loadError << "\n" << d.toml;
    EXPECT_EQ(d.def.name, "fallback mode 1");
    EXPECT_EQ(d.def.request, "f4 56 01"); // no message number on the sheet
    EXPECT_EQ(d.def.length, 6);           // no reply given: the words and the frame's four bytes
    EXPECT_THAT(d.toml, HasSubstr("# The sheet's baud rate is 160: kurto reads 8192-baud streams "
                                  "only.\n"));
    EXPECT_THAT(d.toml, HasSubstr("# The sheet gives no reply for this message"));
}

// Whatever the text, a draft is made that loads, or the text is refused with a reason: the sheet
// garbled line by line (lines dropped, doubled, cut, their numbers and formulas changed).
TEST(SheetDraft, GarbledSheetsStillGiveDraftsThatLoad) {
    const std::string sheet = fixture();
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < sheet.size();) {
        const std::size_t end = std::min(sheet.find('\n', at), sheet.size());
        lines.push_back(sheet.substr(at, end - at));
        at = end + 1;
    }
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    const std::string noise[] = {"(((((((((((((((((((((((((N",
                                 "N = ----------------------5",
                                 "  7   CODE  ",
                                 " 300     BIG  A WORD\n  N*2",
                                 " 61      LAST  ONE\n  N = RPM / 0",
                                 "1-200  ALL  TEXT",
                                 "- MESSAGE LENGTH = $FFFFFFFFFFFF",
                                 "\xff\xfe 3  UTF8 \xc3"};
    int loaded = 0; // drafts with something in them, so the garbling leaves work to do
    for (int round = 0; round < 300; ++round) {
        std::string text;
        for (const std::string& line : lines) {
            const std::uint64_t r = next() % 20;
            if (r == 0) continue; // dropped
            std::string l = line;
            if (r == 1 && !l.empty()) l.resize(next() % l.size()); // cut
            if (r == 2 && !l.empty()) l[next() % l.size()] = static_cast<char>('0' + next() % 10);
            if (r == 3) l = noise[next() % std::size(noise)];
            text += l + "\n";
            if (r == 4) text += l + "\n"; // doubled
        }
        for (const int message : {-1, 0, 3}) {
            std::string toml, error;
            DraftReport report;
            if (!draftFromSheet(text, "garbled", message, toml, report, error)) {
                EXPECT_FALSE(error.empty());
                continue;
            }
            Definition def;
            std::string loadError;
            // A draft of nothing readable is refused as any definition with nothing to decode.
            if (parseDefinition(toml, "garbled.toml", def, loadError))
                ++loaded;
            else {
                EXPECT_THAT(loadError, HasSubstr("nothing to decode")) << "round " << round << "\n"
                                                                       << toml;
            }
        }
    }
    EXPECT_GT(loaded, 300);
}

} // namespace
