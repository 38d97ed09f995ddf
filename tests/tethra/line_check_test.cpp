// SPDX-License-Identifier: MIT
#include "line_check.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// The ALDL line, as asked for and, unless a case says otherwise, as the port had it before.
constexpr LineSettings aldl{8192,  Parity::none, 8,     StopBits::one,  false,         false,
                            false, false,        false, DtrControl::on, RtsControl::on};

struct CheckCase {
    const char* name;
    void (*askedChange)(LineSettings&);
    void (*gotChange)(LineSettings&);
    const char* account; // "" when the line is as asked
};

void none(LineSettings&) {}

// Keeps GoogleTest from printing the row's bytes in the test list.
void PrintTo(const CheckCase& row, std::ostream* out) {
    *out << row.name;
}

class TethraLineCheck : public testing::TestWithParam<CheckCase> {};

TEST_P(TethraLineCheck, SaysWhatTheDriverDidInstead) {
    const CheckCase& c = GetParam();
    LineSettings asked = aldl;
    c.askedChange(asked);
    LineSettings got = aldl;
    c.gotChange(got);
    char text[256] = "untouched";
    const bool agree = lineAsAsked(asked, aldl, got, text, sizeof text);
    EXPECT_EQ(agree, c.account[0] == '\0');
    if (!agree) {
        EXPECT_STREQ(text, c.account);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TethraLineCheck,
    testing::Values(
        CheckCase{"AsAsked", none, none, ""},
        // A divided clock a little off still talks to the far end; a rate from a table does not.
        CheckCase{"SpeedWithinOnePercent", none, [](LineSettings& l) { l.baud = 8273; }, ""},
        CheckCase{"SpeedBelowWithinOnePercent", none, [](LineSettings& l) { l.baud = 8111; }, ""},
        CheckCase{"SpeedJustOverOnePercent", none, [](LineSettings& l) { l.baud = 8275; },
                  "The driver set 8275 baud where 8192 was asked."},
        CheckCase{"NearestRateOfATable", none, [](LineSettings& l) { l.baud = 9600; },
                  "The driver set 9600 baud where 8192 was asked."},
        CheckCase{"DataBitsKept", [](LineSettings& l) { l.dataBits = 7; }, none,
                  "The driver kept 8 data bits where 7 were asked."},
        CheckCase{"ParityKept", [](LineSettings& l) { l.parity = Parity::even; }, none,
                  "The driver kept no parity where even parity was asked."},
        CheckCase{"StopBitsSet", none, [](LineSettings& l) { l.stopBits = StopBits::two; },
                  "The driver set 2 stop bits where 1 was asked."},
        CheckCase{"StopBitKept", [](LineSettings& l) { l.stopBits = StopBits::oneAndHalf; }, none,
                  "The driver kept 1 stop bit where 1.5 were asked."},
        CheckCase{"FlowControlSet", none,
                  [](LineSettings& l) {
                      l.xonXoff = true;
                      l.outCtsFlow = true;
                  },
                  "The driver set XON/XOFF flow control on where off was asked; set CTS flow "
                  "control on where off was asked."},
        CheckCase{"EveryDifferenceNamed",
                  [](LineSettings& l) {
                      l.dataBits = 7;
                      l.parity = Parity::odd;
                  },
                  [](LineSettings& l) { l.baud = 9600; },
                  "The driver set 9600 baud where 8192 was asked; kept 8 data bits where 7 were "
                  "asked; kept no parity where odd parity was asked."}),
    [](const testing::TestParamInfo<CheckCase>& row) { return std::string(row.param.name); });

TEST(TethraLineCheckText, IsCutToItsArea) {
    LineSettings asked = aldl;
    asked.dataBits = 7;
    asked.parity = Parity::mark;
    char text[24];
    EXPECT_FALSE(lineAsAsked(asked, aldl, aldl, text, sizeof text));
    EXPECT_EQ(std::string(text),
              std::string("The driver kept 8 data bits where 7 were asked").substr(0, 23));
}

} // namespace
