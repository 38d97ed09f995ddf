// SPDX-License-Identifier: MIT
// The chips' divisor rules against the rates their makers' documents give for 8192 baud, and
// the test pattern against a model of a UART at the wrong rate.
#include "chip.h"
#include "echo_check.h"
#include "uart_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(ChipRates, EachFamilyMakesWhatItsDocumentsSay) {
    const struct {
        const char* chip;
        double made;
        double expected;
    } cases[] = {
        // 3 MHz / 366.25
        {"FT232R", ftdiRate(8192, false, false), 8191.126},
        // 12 MHz / 1464.875
        {"FT232H", ftdiRate(8192, true, false), 8191.825},
        // 366.25 is N + 1/4, which the AM parts have too
        {"FT232AM", ftdiRate(8192, false, true), 8191.126},
        // N + 3/8 is not theirs: they take N + 1/4 instead
        {"FT232AM at 312 3/8", ftdiRate(3e6 / 312.375, false, true), 3e6 / 312.25},
        {"FT232R at 312 3/8", ftdiRate(3e6 / 312.375, false, false), 3e6 / 312.375},
        // AN205: requests from 7208 to 9612 get 9600
        {"CP2102", cp2102TableRate(8192), 9600},
        {"CP2102 at 7200", cp2102TableRate(7200), 7200},
        // 24 MHz / 2930
        {"CP2102N", cp210xDividedRate(8192), 8191.126},
        // 384 MHz / 183 / 4^4 (Linux's driver reports the 8196 of it)
        {"PL2303HX", pl2303DividedRate(8192), 8196.721},
        // 48 MHz / 32 / 183
        {"CH340", ch341Rate(8192), 8196.721},
        {"CH340 at 9600", ch341Rate(9600), 9615.385},
        // 115200 / 14
        {"16550", uart16550Rate(8192, 1843200), 8228.571},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(c.made, c.expected, 0.01) << c.chip;
}

TEST(ChipRates, TheVerdictFollowsTheErrorAndTheStrings) {
    PortInfo port;
    port.usb = true;
    port.kind = PortKind::Usb;
    std::snprintf(port.driver, sizeof port.driver, "CH341SER"); // WCH's Windows driver
    const struct {
        unsigned vid, pid, release;
        const char* product;
        RateVerdict verdict;
    } cases[] = {
        {0x0403, 0x6001, 0x0600, "FT232R USB UART", RateVerdict::Near},
        {0x10c4, 0xea60, 0x0100, "CP2102 USB to UART Bridge Controller", RateVerdict::Cannot},
        {0x10c4, 0xea60, 0x0100, "CP2102N USB to UART Bridge Controller", RateVerdict::Near},
        {0x10c4, 0xea70, 0x0100, "", RateVerdict::Near},
        {0x10c4, 0xea60, 0x0100, "", RateVerdict::Unknown},
        {0x067b, 0x23c3, 0x0100, "", RateVerdict::Number},
        // A CH340 whatever its driver is called (Windows: CH341SER), a CH9102 as a number.
        {0x1a86, 0x7523, 0x0264, "", RateVerdict::Near},
        {0x1a86, 0x55d4, 0x0443, "", RateVerdict::Number},
        {0x1234, 0x5678, 0x0100, "", RateVerdict::Unknown},
    };
    for (const auto& c : cases) {
        port.vid = c.vid;
        port.pid = c.pid;
        port.bcdDevice = c.release;
        std::snprintf(port.product, sizeof port.product, "%s", c.product);
        EXPECT_EQ(judgeChip(port, 8192).verdict, c.verdict)
            << std::hex << c.pid << " " << c.product;
    }
    // A rate no divisor brings within 1 % is no rate the chip can make.
    port.vid = 0x0403;
    port.pid = 0x6001;
    port.bcdDevice = 0x0600;
    EXPECT_EQ(judgeChip(port, 2900000).verdict, RateVerdict::Cannot);
}

int garbled(double toolBaud) {
    const std::vector<std::uint8_t> sent(kPattern, kPattern + kPatternLength);
    const auto heard = receivedAtOtherRate(sent, toolBaud, 8192);
    const auto back = receivedAtOtherRate(heard, 8192, toolBaud);
    int wrong =
        static_cast<int>(std::max(back.size(), sent.size()) - std::min(back.size(), sent.size()));
    for (std::size_t i = 0; i < std::min(back.size(), sent.size()); ++i)
        wrong += back[i] != sent[i];
    return wrong;
}

TEST(TestPattern, AWrongRateGarblesItAndARightOneLeavesItWhole) {
    // What UARTs make of 8192: an FT232R, a CH340, a 16550, a 1.5 % worse one.
    for (double good : {8191.1, 8196.7, 8228.6, 8070.0, 8315.0})
        EXPECT_EQ(garbled(good), 0) << good;
    // What adapters make instead: CP2102's 9600, the old tables' 7200, and 7 % either way.
    for (double bad : {9600.0, 7200.0, 7620.0, 8770.0})
        EXPECT_GT(garbled(bad), 0) << bad;
    // A frame like any, with a right checksum: nothing about it looks like a line fault.
    unsigned sum = 0;
    for (unsigned char byte : kPattern)
        sum += byte;
    EXPECT_EQ(sum % 256, 0u);
    EXPECT_EQ(kPattern[1], 0x55 + kPatternLength - 3);
}

// The parts whose product id alone names them: without a product string (a maker that left it
// out, or Windows, which does not keep it) they are named and judged all the same.
TEST(ChipRates, AProductIdThatNamesThePartNeedsNoProductString) {
    PortInfo port;
    port.usb = true;
    port.kind = PortKind::Usb;
    port.vid = 0x10c4;
    const struct {
        unsigned pid;
        const char* chip;
    } cases[] = {{0xea70, "Silicon Labs CP2105"}, {0xea71, "Silicon Labs CP2108"}};
    for (const auto& c : cases) {
        port.pid = c.pid;
        port.product[0] = '\0';
        const ChipJudgement judged = judgeChip(port, 8192);
        EXPECT_STREQ(judged.chip, c.chip);
        EXPECT_EQ(judged.verdict, RateVerdict::Near) << c.chip;
        // 24 MHz / 2930
        EXPECT_NEAR(judged.rate, 8191.1, 0.05) << c.chip;
    }
}

// Who talks on a bus: the ids of the whole, sound frames among what came, each once, in the order
// heard; bytes in no frame, a frame cut short and the pattern's own frames name nobody.
TEST(EchoCheck, TheModulesThatTalkAreNamedByTheirFrames) {
    std::vector<unsigned char> bytes = {0x00, 0xff,                          // noise
                                        0xf1, 0x56, 0xf0, 0xc9,              // f1's frame
                                        0xbd, 0x55, 0xee,                    // bd's bare header
                                        0xf1, 0x58, 0x20, 0x03, 0x20, 0x74}; // f1 again
    bytes.insert(bytes.end(), kPattern, kPattern + kPatternLength);
    bytes.insert(bytes.end(), {0xe4, 0x5a, 0x01}); // a frame cut short
    unsigned char ids[8];
    const int found = talkingIds(bytes.data(), static_cast<int>(bytes.size()), ids, 8);
    ASSERT_EQ(found, 2);
    EXPECT_EQ(ids[0], 0xf1);
    EXPECT_EQ(ids[1], 0xbd);
    EXPECT_EQ(talkingIds(kPattern, kPatternLength, ids, 8), 0);
}

// Arrival times of `count` bytes `byteMs` apart, in bursts every `burstMs` (0: none).
std::vector<double> arrivals(int count, double firstMs, double byteMs, double burstMs) {
    std::vector<double> at;
    for (int i = 0; i < count; ++i) {
        const double onWire = firstMs + i * byteMs;
        at.push_back(burstMs > 0 ? std::ceil(onWire / burstMs) * burstMs : onWire);
    }
    return at;
}

TEST(EchoCheck, BytesTheirTimesAndTheirPace) {
    std::vector<unsigned char> got(kPattern, kPattern + kPatternLength);
    const double byteMs = 10000.0 / 8192;

    EchoReport whole =
        checkEcho(kPattern, kPatternLength, got.data(),
                  arrivals(kPatternLength, 1.3, byteMs, 0).data(), kPatternLength, 8192);
    EXPECT_TRUE(whole.intact);
    EXPECT_EQ(whole.bursts, 1);
    EXPECT_NEAR(whole.timedRate, 8192, 1);
    EXPECT_NEAR(whole.firstByteMs, 1.3, 1e-9);

    EchoReport slowLine =
        checkEcho(kPattern, kPatternLength, got.data(),
                  arrivals(kPatternLength, 1, 10000.0 / 9600, 0).data(), kPatternLength, 8192);
    EXPECT_NEAR(slowLine.timedRate, 9600, 1);

    // A busy machine read bytes 17 to 20 late, together: the pace is still the line's.
    std::vector<double> late = arrivals(kPatternLength, 1.3, byteMs, 0);
    for (int i = 17; i <= 20; ++i)
        late[static_cast<std::size_t>(i)] = late[20] + 1.5;
    EchoReport lateRead =
        checkEcho(kPattern, kPatternLength, got.data(), late.data(), kPatternLength, 8192);
    EXPECT_NEAR(lateRead.timedRate, 8192, 8192 * 0.02);
    EXPECT_FALSE(lateRead.heldBack);
    // One that leaves a gap of several byte times: still no timer, still timed.
    std::vector<double> stalled = arrivals(kPatternLength, 1.3, byteMs, 0);
    for (int i = 10; i <= 17; ++i)
        stalled[static_cast<std::size_t>(i)] = stalled[17] + 0.1;
    EchoReport stall =
        checkEcho(kPattern, kPatternLength, got.data(), stalled.data(), kPatternLength, 8192);
    EXPECT_GT(stall.bursts, 1);
    EXPECT_FALSE(stall.heldBack);
    EXPECT_NEAR(stall.timedRate, 8192, 8192 * 0.03);

    EchoReport bursts =
        checkEcho(kPattern, kPatternLength, got.data(),
                  arrivals(kPatternLength, 1.3, byteMs, 16).data(), kPatternLength, 8192);
    EXPECT_TRUE(bursts.intact);
    EXPECT_EQ(bursts.bursts, 2);
    EXPECT_NEAR(bursts.largestGapMs, 16, 1e-9);
    EXPECT_NEAR(bursts.burstSpacingMs, 16, 1e-9);
    EXPECT_TRUE(bursts.heldBack);
    EXPECT_EQ(bursts.timedRate, 0) << "bursts hide the pace";
    // An 8 ms timer whose second burst was read 3 ms late: the longest wait says 11 ms, the
    // bursts' spacing still says the timer's 8.
    std::vector<double> lateBurst = arrivals(kPatternLength, 1.3, byteMs, 8);
    for (double& t : lateBurst)
        if (t == 16) t = 19;
    EchoReport late8 =
        checkEcho(kPattern, kPatternLength, got.data(), lateBurst.data(), kPatternLength, 8192);
    EXPECT_EQ(late8.bursts, 4);
    EXPECT_NEAR(late8.largestGapMs, 11, 1e-9);
    EXPECT_NEAR(late8.burstSpacingMs, 8, 1e-9);

    const std::vector<double> once(kPatternLength, 2.0);
    EchoReport atOnce =
        checkEcho(kPattern, kPatternLength, got.data(), once.data(), kPatternLength, 8192);
    EXPECT_TRUE(atOnce.allAtOnce);
    EXPECT_EQ(atOnce.timedRate, 0);

    // Chatter ahead of the echo, and a byte changed in it.
    std::vector<unsigned char> busy = {0x08, 0x55, 0xa3};
    busy.insert(busy.end(), kPattern, kPattern + kPatternLength);
    busy[3 + 5] ^= 0x40;
    const auto busyAt = arrivals(static_cast<int>(busy.size()), 0.5, byteMs, 0);
    EchoReport changed = checkEcho(kPattern, kPatternLength, busy.data(), busyAt.data(),
                                   static_cast<int>(busy.size()), 8192);
    EXPECT_EQ(changed.echoStart, 3);
    EXPECT_EQ(changed.extra, 3);
    EXPECT_EQ(changed.changed, 1);
    EXPECT_EQ(changed.firstChanged, 5);
    EXPECT_FALSE(changed.intact);

    EchoReport cut = checkEcho(kPattern, kPatternLength, got.data(),
                               arrivals(10, 1, byteMs, 0).data(), 10, 8192);
    EXPECT_EQ(cut.echoed, 10);
    EXPECT_EQ(cut.changed, 0);
    EXPECT_FALSE(cut.intact);
}

TEST(EchoCheck, TheRateInTheSettingsText) {
    EXPECT_EQ(bauds("baud=9600 parity=N", 8192), 9600);
    EXPECT_EQ(bauds("parity=N BAUD=4800", 8192), 4800);
    EXPECT_EQ(bauds("8192,n,8,1", 0), 8192);
    EXPECT_EQ(bauds("parity=N data=8", 8192), 8192);
}

} // namespace
