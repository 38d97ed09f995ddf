// SPDX-License-Identifier: MIT
// The wideband parsers on byte strings laid out here field by field from the makers' documents
// (the layouts are in each parser's opening comment): every state and error code, chains,
// packets cut short and found again, noise between packets.
#include "parser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Every reading the bytes give, as the log's fields, fed in two reads cut at `cut` (a packet
// split across reads must parse as a whole one).
std::vector<std::string> readingsOf(WbProtocol protocol, const Bytes& bytes, int sensor = 1,
                                    std::size_t cut = 0) {
    WbParser parser;
    parserStart(parser, protocol, sensor);
    std::vector<std::string> found;
    WbReading reading;
    for (std::size_t i = 0; i < cut && i < bytes.size(); ++i)
        if (parserPush(parser, bytes[i], reading)) found.emplace_back(readingFields(reading));
    for (std::size_t i = cut; i < bytes.size(); ++i)
        if (parserPush(parser, bytes[i], reading)) found.emplace_back(readingFields(reading));
    return found;
}

using Texts = std::vector<std::string>;

// ---- Innovate (Serial Protocol 2 words as the OT-2 SDK lays them out; Protocol 1 for the LM-1)

// Header: 1 R 1 D/S HF X 1 B7 | 1 B6..B0.
Bytes mtsHeader(int words, bool data = true) {
    return {static_cast<std::uint8_t>(0xA2 | (data ? 0x10 : 0) | ((words >> 7) & 1)),
            static_cast<std::uint8_t>(0x80 | (words & 0x7F))};
}

// Lambda channel: 0 1 0 F2 F1 F0 1 AF7 | 0 AF6..AF0 ; 0 0 L12..L7 | 0 L6..L0.
Bytes mtsLambda(int function, int af, int l) {
    return {static_cast<std::uint8_t>(0x42 | (function << 2) | ((af >> 7) & 1)),
            static_cast<std::uint8_t>(af & 0x7F), static_cast<std::uint8_t>((l >> 7) & 0x3F),
            static_cast<std::uint8_t>(l & 0x7F)};
}

// Aux channel: 0 0 0 0 0 D9 D8 D7 | 0 D6..D0.
Bytes mtsAux(int value) {
    return {static_cast<std::uint8_t>((value >> 7) & 0x07),
            static_cast<std::uint8_t>(value & 0x7F)};
}

Bytes mtsPacket(const std::vector<Bytes>& channels, bool data = true) {
    Bytes body;
    for (const Bytes& channel : channels)
        body = body + channel;
    return mtsHeader(static_cast<int>(body.size() / 2), data) + body;
}

// LM-1 function word: 1 R F3 F2 F1 F0 0 AF7 | 0 AF6..AF0, then the lambda word.
Bytes lm1Words(int function, int af, int l) {
    return {static_cast<std::uint8_t>(0x80 | (function << 2) | ((af >> 7) & 1)),
            static_cast<std::uint8_t>(af & 0x7F), static_cast<std::uint8_t>((l >> 7) & 0x3F),
            static_cast<std::uint8_t>(l & 0x7F)};
}

// An LM-1 packet: its two words, the battery word and five aux words.
Bytes lm1Packet(int function, int af, int l, bool whole = true) {
    Bytes packet = lm1Words(function, af, l);
    if (whole)
        for (int word = 0; word < 6; ++word)
            packet = packet + mtsAux(100 * word);
    return packet;
}

TEST(Innovate, EachFunctionCodeGivesItsState) {
    struct Case {
        int function;
        int l;
        const char* fields;
    };
    const Case cases[] = {
        {0, 500, "1.000,14.70,ok"}, {0, 0, "0.500,7.35,ok"}, {0, 1023, "1.523,22.39,ok"},
        {0, 472, "0.972,14.29,ok"}, {1, 209, ",,o2"},        {2, 0, ",,free-air-cal"},
        {3, 0, ",,need-cal"},       {4, 800, ",,warming"},   {5, 30, ",,heater-cal"},
        {6, 1, ",,error-1"},        {6, 2, ",,error-2"},     {6, 3, ",,error-3"},
        {6, 4, ",,error-4"},        {6, 5, ",,error-5"},     {6, 6, ",,error-6"},
        {6, 7, ",,error-7"},        {6, 8, ",,error-8"},     {7, 500, ",,unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("function " + std::to_string(c.function) + " L " + std::to_string(c.l));
        // The same word in an MTS lambda channel and in an LM-1 packet.
        EXPECT_EQ(readingsOf(WbProtocol::innovate, mtsPacket({mtsLambda(c.function, 147, c.l)})),
                  Texts{c.fields});
        EXPECT_EQ(readingsOf(WbProtocol::innovate,
                             lm1Packet(0, 147, 500) + lm1Packet(c.function, 147, c.l)),
                  Texts{c.fields});
    }
}

TEST(Innovate, AfrFollowsTheMultiplierAndItsEighthBit) {
    // 172 (LPG's 17.2) needs AF7, which sits in the first byte.
    EXPECT_EQ(readingsOf(WbProtocol::innovate, mtsPacket({mtsLambda(0, 172, 500)})),
              Texts{"1.000,17.20,ok"});
    EXPECT_EQ(readingsOf(WbProtocol::innovate, mtsPacket({mtsLambda(0, 64, 350)})),
              Texts{"0.850,5.44,ok"});
    // A multiplier of 0 gives no ratio to scale by.
    EXPECT_EQ(readingsOf(WbProtocol::innovate, mtsPacket({mtsLambda(0, 0, 500)})),
              Texts{",,unknown"});
}

TEST(Innovate, ChainsCountLambdaChannelsAndSkipAux) {
    // An LMA-3's five aux channels, then two LC-1s: sensors 1 and 2.
    const Bytes packet = mtsPacket({mtsAux(10), mtsAux(20), mtsAux(30), mtsAux(40), mtsAux(50),
                                    mtsLambda(0, 147, 480), mtsLambda(4, 147, 300)});
    EXPECT_EQ(readingsOf(WbProtocol::innovate, packet, 1), Texts{"0.980,14.41,ok"});
    EXPECT_EQ(readingsOf(WbProtocol::innovate, packet, 2), Texts{",,warming"});
    EXPECT_EQ(readingsOf(WbProtocol::innovate, packet, 3), Texts{});
}

TEST(Innovate, ResponsePacketsAndEmptyPacketsGiveNoReading) {
    const Bytes response = mtsPacket({mtsAux(0xCE), Bytes{0x4C, 0x43}, Bytes{0x2D, 0x31}}, false);
    const Bytes empty = mtsHeader(0);
    EXPECT_EQ(
        readingsOf(WbProtocol::innovate, response + empty + mtsPacket({mtsLambda(0, 147, 500)})),
        Texts{"1.000,14.70,ok"});
}

TEST(Innovate, ACutPacketIsDroppedAndTheNextFound) {
    const Bytes good = mtsPacket({mtsLambda(0, 147, 520)});
    const Bytes full = mtsPacket({mtsAux(5), mtsLambda(0, 147, 450)});
    for (std::size_t keep = 1; keep < full.size(); ++keep) {
        SCOPED_TRACE("kept " + std::to_string(keep));
        const Bytes cut(full.begin(), full.begin() + static_cast<long>(keep));
        for (std::size_t split = 0; split <= good.size(); split += 3)
            EXPECT_EQ(readingsOf(WbProtocol::innovate, cut + good, 1, cut.size() + split),
                      Texts{"1.020,14.99,ok"});
    }
}

TEST(Innovate, NoiseBetweenPacketsIsSkipped) {
    const Bytes a = mtsPacket({mtsLambda(0, 147, 500)});
    const Bytes b = mtsPacket({mtsLambda(6, 147, 3)});
    // Bytes without bit 7, and bytes with it that are no header (bit 1 set without bit 5).
    const Bytes noise{0x00, 0x13, 0x7F, 0x83, 0xC3, 0x55, 0x8B, 0x01};
    EXPECT_EQ(readingsOf(WbProtocol::innovate, noise + a + noise + b + noise),
              (Texts{"1.000,14.70,ok", ",,error-3"}));
}

TEST(Innovate, AFixedBitOutOfPlaceMakesTheReadingUnknown) {
    Bytes bit13 = mtsLambda(0, 147, 500);
    bit13[0] |= 0x20; // bit 13 of word 0 is documented 0
    Bytes bit14 = mtsLambda(0, 147, 500);
    bit14[2] |= 0x40; // bit 14 of word 1 likewise
    Bytes bit9 = mtsLambda(0, 147, 500);
    bit9[0] &= ~0x02; // bit 9 of word 0 is documented 1
    Bytes lm1Bit9 = lm1Packet(0, 147, 500);
    lm1Bit9.resize(14);
    lm1Bit9[0] |= 0x02; // an LM-1's function word has bit 9 clear
    EXPECT_EQ(readingsOf(WbProtocol::innovate, mtsPacket({bit13}) + mtsPacket({bit14}) +
                                                   mtsPacket({bit9}) + mtsPacket({lm1Bit9})),
              (Texts{",,unknown", ",,unknown", ",,unknown", ",,unknown"}));
}

TEST(Innovate, Lm1PacketsOfAnyLengthFromTwoWords) {
    // "During warmup or error conditions the LM-1 may send only the first two words." The
    // first packet only makes the stream an LM-1's: a cut MTS header could look like one.
    const Bytes stream = lm1Packet(0, 147, 400) + lm1Packet(4, 147, 700, false) +
                         lm1Packet(0, 147, 510) + lm1Packet(6, 147, 2, false) +
                         lm1Packet(0, 147, 490, false);
    EXPECT_EQ(readingsOf(WbProtocol::innovate, stream),
              (Texts{",,warming", "1.010,14.85,ok", ",,error-2", "0.990,14.55,ok"}));
    // The LM-1 has one sensor; its function codes beyond the documented ones are unknown.
    const Bytes first = lm1Packet(0, 147, 500);
    EXPECT_EQ(readingsOf(WbProtocol::innovate, first + first, 2), Texts{});
    EXPECT_EQ(readingsOf(WbProtocol::innovate, first + lm1Packet(9, 147, 500)), Texts{",,unknown"});
    // A packet cut inside its first two words gives nothing; the next one is read.
    const Bytes cut(first.begin(), first.begin() + 3);
    EXPECT_EQ(readingsOf(WbProtocol::innovate, first + cut + lm1Packet(0, 147, 520)),
              Texts{"1.020,14.99,ok"});
    // Once the stream has shown an MTS header, nothing is taken for an LM-1 packet.
    EXPECT_EQ(readingsOf(WbProtocol::innovate, mtsHeader(0) + first + first), Texts{});
}

TEST(Innovate, AStreamPickedUpInsideAHeaderIsReadFromTheNextPacket) {
    // Four words (0x84, bit 1 clear like an LM-1 function word) and 34 words (0xA2, the header
    // pattern itself) as the second header byte the stream begins with.
    const Bytes two = mtsPacket({mtsLambda(0, 147, 500), mtsLambda(0, 147, 600)});
    std::vector<Bytes> many(17, mtsLambda(0, 147, 450));
    const Bytes seventeen = mtsPacket(many);
    ASSERT_EQ(seventeen[1], 0xA2);
    for (const Bytes* packet : {&two, &seventeen}) {
        const Bytes tail(packet->begin() + 1, packet->end());
        EXPECT_EQ(readingsOf(WbProtocol::innovate, tail + two + two),
                  (Texts{"1.000,14.70,ok", "1.000,14.70,ok"}));
        EXPECT_EQ(readingsOf(WbProtocol::innovate, Bytes{(*packet)[0]} + two),
                  (Texts{"1.000,14.70,ok"}));
    }
}

TEST(Innovate, AnLm1InAChainIsReadAndWhatFollowsItIsNotCounted) {
    Bytes old = lm1Packet(0, 147, 530); // seven words: function, lambda, battery, four aux...
    old.resize(14);
    const Bytes packet = mtsPacket({old, mtsLambda(0, 147, 500)});
    EXPECT_EQ(readingsOf(WbProtocol::innovate, packet, 1), Texts{"1.030,15.14,ok"});
    EXPECT_EQ(readingsOf(WbProtocol::innovate, packet, 2), Texts{});
}

// ---- AEM (30-0300 manual: the displayed value and CR LF; the newer stream's status words)

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

TEST(Aem, LinesOfTheDisplayedValue) {
    EXPECT_EQ(readingsOf(WbProtocol::aem, text("14.7\r\n12.5\r\n0.998\r\n1.2\r\n")),
              (Texts{"1.000,14.70,ok", "0.850,12.50,ok", "0.998,14.67,ok", "1.200,17.64,ok"}));
}

TEST(Aem, TheNewerStreamsStatusWords) {
    EXPECT_EQ(readingsOf(WbProtocol::aem, text("1.110\tReady\tNo-errors\r")),
              Texts{"1.110,16.32,ok"});
    // Words no document defines: no mixture is claimed.
    EXPECT_EQ(readingsOf(WbProtocol::aem, text("0.000\tWarmup\tNo-errors\r"
                                               "1.000\tReady\tHeater-open\r")),
              (Texts{",,unknown", ",,unknown"}));
}

TEST(Aem, NoiseAndCutLinesGiveNothing) {
    EXPECT_EQ(readingsOf(WbProtocol::aem,
                         text("14.\r\n.7\r\nabc\r\n147\r\n14.7.1\r\n114.7\r\n14.7\tReady\r\n") +
                             Bytes{0x31, 0x34, 0x00, 0x2E, 0x37, 0x0D, 0x0A} +
                             text(std::string(60, '1') + "\r\n") + text("14.14.7\r\n13.2\r\n")),
              Texts{"0.898,13.20,ok"});
    // A line split across reads anywhere.
    const Bytes line = text("15.1\r\n");
    for (std::size_t cut = 0; cut <= line.size(); ++cut)
        EXPECT_EQ(readingsOf(WbProtocol::aem, line, 1, cut), Texts{"1.027,15.10,ok"});
}

// ---- PLX (iMFD: 0x80, per module address, instance and data in 6-bit bytes, 0x40)

Bytes plxModule(int address, int instance, int data) {
    return {static_cast<std::uint8_t>(address >> 6), static_cast<std::uint8_t>(address & 0x3F),
            static_cast<std::uint8_t>(instance), static_cast<std::uint8_t>(data >> 6),
            static_cast<std::uint8_t>(data & 0x3F)};
}

Bytes plxPacket(const std::vector<Bytes>& modules) {
    Bytes packet{0x80};
    for (const Bytes& module : modules)
        packet = packet + module;
    return packet + Bytes{0x40};
}

TEST(Plx, TheWidebandModuleByTheFormula) {
    EXPECT_EQ(readingsOf(WbProtocol::plx, plxPacket({plxModule(0, 0, 0)})),
              Texts{"0.680,10.00,ok"});
    EXPECT_EQ(readingsOf(WbProtocol::plx, plxPacket({plxModule(0, 0, 120)})),
              Texts{"1.000,14.70,ok"});
    EXPECT_EQ(readingsOf(WbProtocol::plx, plxPacket({plxModule(0, 0, 255)})),
              Texts{"1.360,19.99,ok"});
    // Far past any mixture the formula means nothing.
    EXPECT_EQ(readingsOf(WbProtocol::plx, plxPacket({plxModule(0, 0, 4000)})), Texts{",,unknown"});
}

TEST(Plx, OtherModulesAreSkippedByAddressAndInstancesCountSensors) {
    const Bytes packet = plxPacket(
        {plxModule(1, 0, 15), plxModule(0, 0, 90), plxModule(2, 0, 700), plxModule(0, 1, 150)});
    EXPECT_EQ(readingsOf(WbProtocol::plx, packet, 1), Texts{"0.920,13.52,ok"});
    EXPECT_EQ(readingsOf(WbProtocol::plx, packet, 2), Texts{"1.080,15.88,ok"});
    EXPECT_EQ(readingsOf(WbProtocol::plx, packet, 3), Texts{});
    // Modules with no wideband at all: nothing.
    EXPECT_EQ(readingsOf(WbProtocol::plx, plxPacket({plxModule(1, 0, 15)})), Texts{});
}

TEST(Plx, CutPacketsAndNoiseGiveNothingAndTheNextIsRead) {
    const Bytes good = plxPacket({plxModule(0, 0, 120)});
    const Bytes full = plxPacket({plxModule(1, 0, 15), plxModule(0, 0, 60)});
    for (std::size_t keep = 1; keep + 1 < full.size(); ++keep) {
        SCOPED_TRACE("kept " + std::to_string(keep));
        const Bytes cut(full.begin(), full.begin() + static_cast<long>(keep));
        EXPECT_EQ(readingsOf(WbProtocol::plx, cut + good, 1, keep), Texts{"1.000,14.70,ok"});
    }
    // A stop inside a module, a byte no packet holds, noise between packets.
    Bytes early = plxPacket({plxModule(0, 0, 60)});
    early.insert(early.begin() + 3, 0x40);
    Bytes foreign = plxPacket({plxModule(0, 0, 60)});
    foreign[4] = 0x9C;
    EXPECT_EQ(readingsOf(WbProtocol::plx, early + foreign + Bytes{0x12, 0x40, 0x3F} + good),
              Texts{"1.000,14.70,ok"});
}

// ---- Tech Edge (the 28-byte frame laid out in techedge.cpp)

Bytes techedgeFrame(int sequence, int lambda16, int status, int ipx = 4096) {
    Bytes frame(28, 0);
    frame[0] = 0x5A;
    frame[1] = 0xA5;
    frame[2] = static_cast<std::uint8_t>(sequence);
    frame[5] = static_cast<std::uint8_t>(lambda16 >> 8);
    frame[6] = static_cast<std::uint8_t>(lambda16);
    frame[7] = static_cast<std::uint8_t>(ipx >> 8);
    frame[8] = static_cast<std::uint8_t>(ipx);
    frame[25] = static_cast<std::uint8_t>(status >> 8);
    frame[26] = static_cast<std::uint8_t>(status);
    unsigned sum = 0;
    for (int i = 0; i < 27; ++i)
        sum += frame[static_cast<std::size_t>(i)];
    frame[27] = static_cast<std::uint8_t>(~sum);
    return frame;
}

TEST(Techedge, Lambda16AndTheStatus) {
    EXPECT_EQ(readingsOf(WbProtocol::techedge, techedgeFrame(1, 4096, 0)), Texts{"1.000,14.70,ok"});
    EXPECT_EQ(readingsOf(WbProtocol::techedge, techedgeFrame(2, 3277, 0)), Texts{"0.900,13.23,ok"});
    // A state other than normal operation: no mixture is claimed, whatever Lambda16 holds.
    EXPECT_EQ(readingsOf(WbProtocol::techedge, techedgeFrame(3, 4096, 1)), Texts{",,unknown"});
    EXPECT_EQ(readingsOf(WbProtocol::techedge, techedgeFrame(3, 4096, 0x0100)), Texts{",,unknown"});
    EXPECT_EQ(readingsOf(WbProtocol::techedge, techedgeFrame(1, 4096, 0), 2), Texts{});
}

TEST(Techedge, AWrongChecksumOrACutFrameGivesNothingAndTheNextIsFound) {
    Bytes bad = techedgeFrame(1, 4096, 0);
    bad[6] ^= 0x01;
    const Bytes good = techedgeFrame(2, 3277, 0);
    EXPECT_EQ(readingsOf(WbProtocol::techedge, bad + good), Texts{"0.900,13.23,ok"});
    const Bytes full = techedgeFrame(1, 4096, 0);
    for (std::size_t keep = 1; keep < full.size(); ++keep) {
        SCOPED_TRACE("kept " + std::to_string(keep));
        const Bytes cut(full.begin(), full.begin() + static_cast<long>(keep));
        EXPECT_EQ(readingsOf(WbProtocol::techedge, cut + good, 1, keep + 5),
                  Texts{"0.900,13.23,ok"});
    }
    // Noise, a false header start among it.
    EXPECT_EQ(readingsOf(WbProtocol::techedge, Bytes{0x00, 0x5A, 0x11, 0x5A, 0x5A} + good),
              Texts{"0.900,13.23,ok"});
}

TEST(Protocols, NamesAndSettings) {
    for (int i = 0; i < WB_PROTOCOL_COUNT; ++i) {
        const WbProtocolInfo& info = protocolAt(i);
        EXPECT_EQ(findProtocol(info.name), &info);
        EXPECT_EQ(&protocolInfo(info.protocol), &info);
    }
    EXPECT_EQ(findProtocol("lc1"), nullptr);
    EXPECT_STREQ(protocolInfo(WbProtocol::aem).comSpec, "baud=9600 parity=N data=8 stop=1");
}

} // namespace
