// SPDX-License-Identifier: MIT
#include "settings_text.h"

#include <gtest/gtest.h>

namespace {

// The line before each text is applied: everything differs from the ALDL settings, so a key
// that is not applied shows.
constexpr LineSettings start{9600,  Parity::even, 7,     StopBits::two,   false,          false,
                             false, false,        false, DtrControl::off, RtsControl::off};

bool operator==(const LineSettings& a, const LineSettings& b) {
    return a.baud == b.baud && a.parity == b.parity && a.dataBits == b.dataBits &&
           a.stopBits == b.stopBits && a.xonXoff == b.xonXoff && a.outDsrFlow == b.outDsrFlow &&
           a.outCtsFlow == b.outCtsFlow && a.dsrSensitivity == b.dsrSensitivity &&
           a.infiniteTimeout == b.infiniteTimeout && a.dtr == b.dtr && a.rts == b.rts;
}

struct Accepted {
    const char* text;
    LineSettings (*expected)();
};

LineSettings with(void (*change)(LineSettings&)) {
    LineSettings line = start;
    change(line);
    return line;
}

const Accepted accepted[] = {
    {"baud=8192 parity=N data=8 stop=1",
     [] {
         return with([](LineSettings& l) {
             l.baud = 8192;
             l.parity = Parity::none;
             l.dataBits = 8;
             l.stopBits = StopBits::one;
         });
     }},
    {"BAUD=8192 Parity=n DATA=8 Stop=1",
     [] {
         return with([](LineSettings& l) {
             l.baud = 8192;
             l.parity = Parity::none;
             l.dataBits = 8;
             l.stopBits = StopBits::one;
         });
     }},
    {"baud=8192", [] { return with([](LineSettings& l) { l.baud = 8192; }); }},
    {"baud=8192  data=8",
     [] {
         return with([](LineSettings& l) {
             l.baud = 8192;
             l.dataBits = 8;
         });
     }},
    {"", [] { return start; }},
    {"baud=1 baud=4000000000", [] { return with([](LineSettings& l) { l.baud = 4000000000u; }); }},
    {"parity=o", [] { return with([](LineSettings& l) { l.parity = Parity::odd; }); }},
    {"parity=M", [] { return with([](LineSettings& l) { l.parity = Parity::mark; }); }},
    {"parity=s", [] { return with([](LineSettings& l) { l.parity = Parity::space; }); }},
    {"data=5 stop=1.5",
     [] {
         return with([](LineSettings& l) {
             l.dataBits = 5;
             l.stopBits = StopBits::oneAndHalf;
         });
     }},
    {"xon=on odsr=ON octs=on idsr=on to=on dtr=hs rts=tg",
     [] {
         return with([](LineSettings& l) {
             l.xonXoff = l.outDsrFlow = l.outCtsFlow = l.dsrSensitivity = true;
             l.infiniteTimeout = true;
             l.dtr = DtrControl::handshake;
             l.rts = RtsControl::toggle;
         });
     }},
    {"dtr=on rts=hs xon=off",
     [] {
         return with([](LineSettings& l) {
             l.dtr = DtrControl::on;
             l.rts = RtsControl::handshake;
         });
     }},
    // The old form sets the flow choices as well: none, XON/XOFF (x) or the handshake (p).
    {"8192,n,8,1",
     [] {
         return with([](LineSettings& l) {
             l.baud = 8192;
             l.parity = Parity::none;
             l.dataBits = 8;
             l.stopBits = StopBits::one;
             l.dtr = DtrControl::on;
             l.rts = RtsControl::on;
         });
     }},
    {"8192,n,8,1,x",
     [] {
         return with([](LineSettings& l) {
             l.baud = 8192;
             l.parity = Parity::none;
             l.dataBits = 8;
             l.stopBits = StopBits::one;
             l.xonXoff = true;
             l.dtr = DtrControl::on;
             l.rts = RtsControl::on;
         });
     }},
    {"96, e, 7, 1 ,p",
     [] {
         return with([](LineSettings& l) {
             l.baud = 9600;
             l.dataBits = 7;
             l.stopBits = StopBits::one;
             l.outCtsFlow = l.outDsrFlow = true;
             l.dtr = DtrControl::handshake;
             l.rts = RtsControl::handshake;
         });
     }},
    // The MODE command's two-digit speeds; 110 baud brings two stop bits unless they are named.
    {"baud=12", [] { return with([](LineSettings& l) { l.baud = 1200; }); }},
    {"baud=110 stop=1",
     [] {
         return with([](LineSettings& l) {
             l.baud = 110;
             l.stopBits = StopBits::one;
         });
     }},
    {"stop=1 baud=110",
     [] {
         return with([](LineSettings& l) {
             l.baud = 110;
             l.stopBits = StopBits::one;
         });
     }},
    {"COM1: baud=8192", [] { return with([](LineSettings& l) { l.baud = 8192; }); }},
    {"com12:baud=8192", [] { return with([](LineSettings& l) { l.baud = 8192; }); }},
    {"COM3", [] { return start; }},
};

// Each refused text with the part of it the reader names as the fault.
struct Refused {
    const char* text;
    const char* part;
};

const Refused refused[] = {
    {"baud=0", "baud=0"},
    {"baud=-1", "baud=-1"},
    {"baud=12a", "baud=12a"},
    {"baud=", "baud="},
    {"baud=99999999999", "baud=99999999999"},
    {"baud=+8192", "baud=+8192"},
    {"parity=x", "parity=x"},
    {"parity=none", "parity=none"},
    {"data=4", "data=4"},
    {"data=9", "data=9"},
    {"data=08", "data=08"},
    {"stop=3", "stop=3"},
    {"stop=1.0", "stop=1.0"},
    {"speed=8192", "speed=8192"},
    {"baud 8192", "baud 8192"},
    {"=8192", "=8192"},
    {"baud=8192 junk", "junk"},
    {"xon=yes", "xon=yes"},
    {"dtr=tg", "dtr=tg"},
    {"rts=1", "rts=1"},
    {"8192,n,8,1,q", "q"},
    {"8192,n,8,1,x,y", "y"},
    {"8192,,8,1", ""},
    {"8192,n,9,1", "9"},
    {"n,8,1", "n"},
    {"8192 n 8 1", "8192 n 8 1"},
    {"baud=8192,parity=n", "baud=8192,parity=n"},
    {"COM0: baud=8192", "COM0:"},
    {"LPT1: baud=8192", "LPT1:"},
    {" baud=8192", " baud=8192"},
    {"baud=8192 ", " "},
    {"   ", "   "},
    {"baud=8192\tdata=8", "baud=8192\tdata=8"},
    {"8192", "8192"},
    {"19200, O", "19200, O"},
    {"8192,n,8", "8192,n,8"},
    {"baud=8192  parity=Q data=8", "parity=Q"},
    {"9600, q ,8", "q"},
};

} // namespace

TEST(TethraSettingsText, AcceptedTextsChangeOnlyWhatTheyName) {
    for (const auto& c : accepted) {
        LineSettings line = start;
        std::string_view part = "untouched";
        EXPECT_TRUE(applySettingsText(c.text, line, part)) << '"' << c.text << '"';
        EXPECT_TRUE(line == c.expected()) << '"' << c.text << '"';
    }
}

TEST(TethraSettingsText, RefusedTextsNameTheirFault) {
    for (const auto& c : refused) {
        LineSettings line = start;
        std::string_view part;
        EXPECT_FALSE(applySettingsText(c.text, line, part)) << '"' << c.text << '"';
        EXPECT_EQ(part, c.part) << '"' << c.text << '"';
        EXPECT_TRUE(line == start) << '"' << c.text << "\" half applied";
    }
}
