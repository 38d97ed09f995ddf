// SPDX-License-Identifier: MIT
// Several requests in one -r text, and the rules for quieting a bus, on texts and byte strings.
#include "bus_silence.h"
#include "request.h"

#include "../support/row_name.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

struct RequestsCase {
    const char* name;
    const char* text;
    std::vector<Bytes> requests; // none: refused
    const char* error;           // what requestError() says then
};

void PrintTo(const RequestsCase& row, std::ostream* out) {
    *out << row.name;
}

class KurtoRequests : public testing::TestWithParam<RequestsCase> {};

TEST_P(KurtoRequests, SplitAtSemicolonsOrRefusedNamingThePlace) {
    std::string text = GetParam().text;
    RequestFrame frames[REQUESTS_MAX];
    const int count = parseRequests(text.data(), frames);
    ASSERT_EQ(count, static_cast<int>(GetParam().requests.size())) << requestError();
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(Bytes(frames[i].bytes, frames[i].bytes + frames[i].count),
                  GetParam().requests[static_cast<std::size_t>(i)])
            << i;
    EXPECT_STREQ(requestError(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KurtoRequests,
    testing::Values(
        RequestsCase{"One", "f4 57 01 00", {{0xF4, 0x57, 0x01, 0x00}}, ""},
        RequestsCase{"Two",
                     "f4 57 01 00; f4 57 01 02",
                     {{0xF4, 0x57, 0x01, 0x00}, {0xF4, 0x57, 0x01, 0x02}},
                     ""},
        RequestsCase{
            "NoSpaces", "f4 56 01;f5 57 01 00", {{0xF4, 0x56, 0x01}, {0xF5, 0x57, 0x01, 0x00}}, ""},
        RequestsCase{"EightAtMost",
                     "01 02;03 04;05 06;07 08;09 0a;0b 0c;0d 0e;0f 10",
                     {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}, {11, 12}, {13, 14}, {15, 16}},
                     ""},
        RequestsCase{"Nine",
                     "01;02;03;04;05;06;07;08;09",
                     {},
                     "Error: -r has 9 requests, at most 8 are sent in turn; nothing is sent."},
        RequestsCase{"EmptyAtTheEnd",
                     "f4 57 01 00;",
                     {},
                     "Error: request 2 of 2: has no bytes; nothing is sent."},
        RequestsCase{"BadByteInTheSecond",
                     "f4 57 01 00; f4 zz",
                     {},
                     "Error: request 2 of 2: byte \"zz\" has no hexadecimal digit; nothing is "
                     "sent."}),
    rowName<RequestsCase>);

TEST(KurtoBusSilence, ResumeIsTheSilenceWithModeNine) {
    const unsigned char silence[] = {0xF1, 0x56, 0x08};
    unsigned char resume[3] = {};
    ASSERT_TRUE(resumeFor(silence, 3, resume));
    EXPECT_EQ(Bytes(resume, resume + 3), (Bytes{0xF1, 0x56, 0x09}));
    EXPECT_FALSE(resumeFor(silence, 2, resume)) << "no mode byte to change";
}

struct HeardCase {
    const char* name;
    Bytes came; // after the silence request f1 56 08 b1
    int copies;
    bool othersTalked;
    Bytes ids;
};

void PrintTo(const HeardCase& row, std::ostream* out) {
    *out << row.name;
}

class KurtoSilenceHeard : public testing::TestWithParam<HeardCase> {};

// What came after a silence request: copies of it (the echo, the module's repeat) and the rest,
// with the ids of the frames that other modules sent.
TEST_P(KurtoSilenceHeard, CopiesAndOthersAreToldApart) {
    const unsigned char request[] = {0xF1, 0x56, 0x08, 0xB1};
    const Bytes& came = GetParam().came;
    Framing framing;
    frameReply(came.data(), static_cast<int>(came.size()), request, 4, true, framing);
    const SilenceHeard heard = silenceHeard(came.data(), framing, request, 4);
    EXPECT_EQ(heard.copies, GetParam().copies);
    EXPECT_EQ(heard.othersTalked, GetParam().othersTalked);
    EXPECT_EQ(Bytes(heard.ids, heard.ids + heard.idCount), GetParam().ids);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KurtoSilenceHeard,
    testing::Values(
        HeardCase{"EchoAndRepeat", {0xF1, 0x56, 0x08, 0xB1, 0xF1, 0x56, 0x08, 0xB1}, 2, false, {}},
        HeardCase{"EchoAlone", {0xF1, 0x56, 0x08, 0xB1}, 1, false, {}},
        HeardCase{"Nothing", {}, 0, false, {}},
        // The module let it pass and talks on; another one at BD too, twice.
        HeardCase{"OthersGoOn",
                  {0xF1, 0x56, 0x08, 0xB1, 0xF1, 0x55, 0xBA, 0xBD, 0x55, 0xEE, 0xBD, 0x55, 0xEE},
                  1,
                  true,
                  {0xF1, 0xBD}},
        // Bytes in no frame (a collision's mixed bytes) are talk too, with no id to name.
        HeardCase{"Noise", {0x00, 0x10, 0x20}, 0, true, {}}),
    rowName<HeardCase>);

TEST(KurtoBusSilence, AnotherModuleIsAFrameOfAnIdNoRequestIsFor) {
    const unsigned char bytes[] = {0xF1, 0x55, 0xBA, 0xF4, 0x55, 0xB7};
    const unsigned char ids[] = {0xF4};
    EXPECT_TRUE(anotherModule(bytes, Piece{0, 3, PieceKind::Frame}, ids, 1));
    EXPECT_FALSE(anotherModule(bytes, Piece{3, 3, PieceKind::Frame}, ids, 1));
    EXPECT_FALSE(anotherModule(bytes, Piece{0, 3, PieceKind::Stray}, ids, 1)) << "not a frame";
}

} // namespace
