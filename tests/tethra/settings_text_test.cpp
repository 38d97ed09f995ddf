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
    {"  baud=8192\t  data=8  ",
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
    {"8192,n,8,1",
     [] {
         return with([](LineSettings& l) {
             l.baud = 8192;
             l.parity = Parity::none;
             l.dataBits = 8;
             l.stopBits = StopBits::one;
         });
     }},
    {"8192", [] { return with([](LineSettings& l) { l.baud = 8192; }); }},
    {"19200, O",
     [] {
         return with([](LineSettings& l) {
             l.baud = 19200;
             l.parity = Parity::odd;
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
         });
     }},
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
    {"COM1: baud=8192", "COM1:"},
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
