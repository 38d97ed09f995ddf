#include "request.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

struct ParseCase {
    const char* text;
    Bytes bytes;
};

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
    testing::Values(ParseCase{"f4 56 01", {0xF4, 0x56, 0x01}}, ParseCase{"", {}},
                    ParseCase{"   ", {}}, ParseCase{"  f4  56 ", {0xF4, 0x56}},
                    // One character is its own code, not a digit.
                    ParseCase{"f4 56 1", {0xF4, 0x56, 0x31}}, ParseCase{"A 0", {0x41, 0x30}},
                    ParseCase{"-1 +12", {0xFF, 0x12}}, ParseCase{"123 00", {0x23, 0x00}},
                    ParseCase{"0x56 0XaB f4zz", {0x56, 0xAB, 0xF4}},
                    // A tab is no delimiter: it ends the digits of its token.
                    ParseCase{"f4\t56 01", {0xF4, 0x01}}, ParseCase{"\t5 \t", {0x05, 0x09}},
                    // Beyond 32 bits the low byte is still that of the last two digits.
                    ParseCase{"123456789abcdef0", {0xF0}}, ParseCase{"-0x2", {0xFE}}));

class KurtoRequestRefusal : public testing::TestWithParam<const char*> {};

TEST_P(KurtoRequestRefusal, NamesTheTokenWithoutDigits) {
    std::string text = std::string("f4 ") + GetParam() + " 01";
    int count = -1;
    EXPECT_EQ(parseRequest(text.data(), count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_NE(std::string(requestError()).find(std::string("\"") + GetParam() + "\""),
              std::string::npos)
        << requestError();
}

INSTANTIATE_TEST_SUITE_P(Cases, KurtoRequestRefusal,
                         testing::Values("zz", "x5", "0x", "0xzz", "-g", "--5", "+-1", "\t\t"));

TEST(KurtoRequestLength, SeventyNineBytesFitEightyAreRefused) {
    std::string text;
    for (int i = 0; i < 79; ++i)
        text += "aa ";
    int count = 0;
    std::string fits = text;
    const unsigned char* bytes = parseRequest(fits.data(), count);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(count, 79);

    std::string tooLong = text + "bb cc";
    EXPECT_EQ(parseRequest(tooLong.data(), count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_NE(std::string(requestError()).find("81 bytes"), std::string::npos) << requestError();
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
