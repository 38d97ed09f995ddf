// SPDX-License-Identifier: MIT
#include "request.h"

#include "../support/row_name.h"

#include <gtest/gtest.h>
#include <tethra.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

struct ParseCase {
    const char* name;
    const char* text;
    Bytes bytes;
};

// Keeps GoogleTest from printing the row's bytes in the test list.
void PrintTo(const ParseCase& row, std::ostream* out) {
    *out << row.name;
}

class KurtoRequestParse : public testing::TestWithParam<ParseCase> {};

TEST_P(KurtoRequestParse, GivesTheBytesWritten) {
    std::string text = GetParam().text;
    int count = -1;
    const unsigned char* bytes = parseRequest(text.data(), count);
    ASSERT_NE(bytes, nullptr) << requestError();
    EXPECT_EQ(Bytes(bytes, bytes + count), GetParam().bytes);
    EXPECT_STREQ(requestError(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KurtoRequestParse,
    testing::Values(ParseCase{"HexPairs", "f4 56 01", {0xF4, 0x56, 0x01}},
                    ParseCase{"SpacesAround", "  f4  56 ", {0xF4, 0x56}},
                    ParseCase{"LeadingZeros", "00 0f 000f4", {0x00, 0x0F, 0xF4}},
                    ParseCase{"HexPrefix", "0x56 0XaB F4 0xff 0x1", {0x56, 0xAB, 0xF4, 0xFF, 0x01}},
                    // A tab is no delimiter, but white space before the digits is taken.
                    ParseCase{"TabBeforeTheDigits", "\t5 \t56", {0x05, 0x56}}),
    rowName<ParseCase>);

const char* const NO_DIGIT = "has no hexadecimal digit";
const char* const TRAILING = "has other characters after its hexadecimal digits";
const char* const TOO_LARGE = "is more than one byte (above ff)";
const char* const ONE_DIGIT = "is one character: write 01 for the byte 1, or 0x31 for the "
                              "character's code";
const char* const ONE_LETTER = "is one character: write 0A for the byte A, or 0x41 for the "
                               "character's code";
const char* const ONE_OTHER = "is one character: write 0x2c for the character's code";
const char* const MINUS = "has a sign: write f4 for the byte f4, or 0c for minus f4";
const char* const PLUS = "has a sign: write 12 for the byte 12";
const char* const MINUS_PREFIXED = "has a sign: write 02 for the byte 02, or fe for minus 02";

// Each refused text, with the token the message must name and the reason it gives; no token
// for a text without bytes.
struct RefusalCase {
    const char* name;
    const char* text;
    const char* token;
    const char* why;
};

// Keeps GoogleTest from printing the row's bytes in the test list.
void PrintTo(const RefusalCase& row, std::ostream* out) {
    *out << row.name;
}

class KurtoRequestRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(KurtoRequestRefusal, RefusesTheWholeRequestAndSaysWhy) {
    const RefusalCase& c = GetParam();
    std::string text = c.text;
    int count = -1;
    EXPECT_EQ(parseRequest(text.data(), count), nullptr);
    EXPECT_EQ(count, 0);
    const std::string message = c.token == nullptr
                                    ? "Error: request has no bytes; nothing is sent."
                                    : std::string("Error: request byte \"") + c.token + "\" " +
                                          c.why + "; nothing is sent.";
    EXPECT_EQ(requestError(), message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KurtoRequestRefusal,
    testing::Values(
        // The form kurto prints, copied back: not f4 alone.
        RefusalCase{"CommaJoined", "f4,56,01", "f4,56,01", TRAILING},
        RefusalCase{"LetterL", "f4 56 0l", "0l", TRAILING},
        RefusalCase{"LetterG", "f4 5g 01", "5g", TRAILING},
        RefusalCase{"LettersAfterDigits", "f4zz 56", "f4zz", TRAILING},
        RefusalCase{"TabJoined", "f4\t56 01", "f4\t56", TRAILING},
        RefusalCase{"TrailingTab", "f4 56\t", "56\t", TRAILING},
        // Not the low byte of a longer number, however long.
        RefusalCase{"FourDigits", "f456 01", "f456", TOO_LARGE},
        RefusalCase{"ThreeDigits", "123 00", "123", TOO_LARGE},
        RefusalCase{"PrefixedThreeDigits", "f4 0x100", "0x100", TOO_LARGE},
        RefusalCase{"NegativeThreeDigits", "-100", "-100", TOO_LARGE},
        RefusalCase{"SixteenDigits", "123456789abcdef0", "123456789abcdef0", TOO_LARGE},
        RefusalCase{"LettersOnly", "f4 zz 01", "zz", NO_DIGIT},
        RefusalCase{"LetterFirst", "x5", "x5", NO_DIGIT},
        RefusalCase{"PrefixAlone", "0x", "0x", NO_DIGIT},
        RefusalCase{"PrefixThenLetters", "0xzz", "0xzz", NO_DIGIT},
        RefusalCase{"SignThenLetter", "-g", "-g", NO_DIGIT},
        RefusalCase{"TwoMinusSigns", "--5", "--5", NO_DIGIT},
        RefusalCase{"TwoSigns", "+-1", "+-1", NO_DIGIT},
        RefusalCase{"TabsAlone", "f4 \t\t 01", "\t\t", NO_DIGIT},
        // One character once stood for its own code: "1" sent 0x31.
        RefusalCase{"OneDigit", "f4 56 1", "1", ONE_DIGIT},
        RefusalCase{"OneLetter", "A 00", "A", ONE_LETTER},
        RefusalCase{"OneOtherCharacter", "f4 , 01", ",", ONE_OTHER},
        // A sign once negated the byte: "-f4" sent 0c.
        RefusalCase{"Minus", "-f4 56 01", "-f4", MINUS}, RefusalCase{"Plus", "f4 +12", "+12", PLUS},
        RefusalCase{"MinusWithPrefix", "f4 -0x2", "-0x2", MINUS_PREFIXED},
        // No bytes at all would send the checksum 00 alone.
        RefusalCase{"Empty", "", nullptr, nullptr}, RefusalCase{"OneSpace", " ", nullptr, nullptr},
        RefusalCase{"Spaces", "   ", nullptr, nullptr}),
    rowName<RefusalCase>);

TEST(KurtoRequestParseAfterRefusal, ASuccessClearsTheMessage) {
    std::string bad = "f4 5g";
    int count = 0;
    ASSERT_EQ(parseRequest(bad.data(), count), nullptr);
    std::string good = "f4 57 01 00";
    ASSERT_NE(parseRequest(good.data(), count), nullptr);
    EXPECT_EQ(count, 4);
    EXPECT_STREQ(requestError(), "");
}

// 79 bytes and the checksum fill the 80-byte request buffer; one byte more would put the
// checksum past its end.
TEST(KurtoRequestLength, SeventyNineBytesFitEightyAreRefused) {
    for (const int tokens : {79, 80, 81}) {
        std::string text;
        for (int i = 0; i < tokens; ++i)
            text += "aa ";
        int count = -1;
        unsigned char* bytes = parseRequest(text.data(), count);
        if (tokens == FRAME_MAX - 1) {
            ASSERT_NE(bytes, nullptr);
            EXPECT_EQ(count, 79);
            EXPECT_EQ(thAddChkSum(bytes, count), FRAME_MAX);
            continue;
        }
        EXPECT_EQ(bytes, nullptr) << tokens;
        EXPECT_EQ(count, 0) << tokens;
        EXPECT_NE(std::string(requestError()).find(std::to_string(tokens) + " bytes, at most 79"),
                  std::string::npos)
            << requestError();
    }
}

// A frame whose length byte disagrees with the bytes after its header, checksum included.
TEST(KurtoLengthByteNote, OnlyWhereTheLengthByteDisagrees) {
    const struct {
        Bytes frame;
        std::string note;
    } cases[] = {
        {{0xF4, 0x56, 0x01, 0xB5}, ""},
        {{0xF4, 0x57, 0x01, 0x00, 0xB4}, ""},
        {{0xF0, 0x55, 0xBB}, ""}, // a bare header
        {{0xF4, 0x0C}, ""},       // too short to have a header
        {{0xF4, 0x56, 0x01, 0xB5, 0x00},
         "Info: Length byte 56 announces 1 byte after the header, the request has 2 with the "
         "checksum kurto adds itself; it goes out as written."},
        {{0xF4, 0x57, 0x01, 0xB4},
         "Info: Length byte 57 announces 2 bytes after the header, the request has 1 with the "
         "checksum kurto adds itself; it goes out as written."},
        // Below 0x55 the count wraps, as an exact read of a reply takes it.
        {{0xF4, 0x00, 0x01, 0x0B},
         "Info: Length byte 00 announces 171 bytes after the header, the request has 1 with the "
         "checksum kurto adds itself; it goes out as written."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lengthByteNote(c.frame.data(), static_cast<int>(c.frame.size())), c.note)
            << hexText(c.frame.data(), static_cast<int>(c.frame.size()));
}

TEST(KurtoRender, HexAndDecimal) {
    const unsigned char frame[] = {0xF4, 0x56, 0x01, 0xB5};
    EXPECT_STREQ(hexText(frame, 4), "f4,56,01,b5");
    EXPECT_STREQ(decText(frame, 4), "244,86,1,181");
    const unsigned char lf[] = {0x0A};
    EXPECT_STREQ(hexText(lf, 1), "0a");
    const unsigned char ends[] = {0x00, 0xFF};
    EXPECT_STREQ(decText(ends, 2), "0,255");
    EXPECT_STREQ(hexText(frame, 0), "");
    EXPECT_STREQ(decText(frame, -1), "");
}

TEST(KurtoRender, LargestReplyFitsAndLongerIsCut) {
    std::array<unsigned char, REPLY_MAX + 10> bytes;
    bytes.fill(0xFF);
    std::string hex = hexText(bytes.data(), REPLY_MAX);
    std::string dec = decText(bytes.data(), REPLY_MAX);
    EXPECT_EQ(hex.size(), REPLY_MAX * 3u - 1);
    EXPECT_EQ(dec.size(), REPLY_MAX * 4u - 1);
    EXPECT_EQ(hexText(bytes.data(), REPLY_MAX + 10), hex);
    EXPECT_EQ(decText(bytes.data(), REPLY_MAX + 10), dec);
}

} // namespace
