// SPDX-License-Identifier: MIT
// One settings text, one line on both builds: on Windows the text goes to BuildCommDCBA itself,
// on Linux our reader stands in for it. Each text of the table, from the documented syntax of
// BuildCommDCB and the MODE command, goes through our reader and, in the same run, through
// BuildCommDCBA under Wine (the Windows build's dcb_probe.exe, from the build folder that
// KURTO_WINDOWS_BUILD names); speed, parity, data bits, stop bits and the flow choices must agree.
// The rows that do not are the differences the README lists, each with its reason.
#include "settings_text.h"

#include <gtest/gtest.h>

#include "../support/run_program.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// As dcb_probe starts every text: unlike every default, so a text that resets what it does not
// name shows it.
constexpr LineSettings start{19200,
                             Parity::even,
                             7,
                             StopBits::one,
                             true,
                             true,
                             true,
                             true,
                             false,
                             DtrControl::handshake,
                             RtsControl::handshake};

enum class Kind {
    agrees,
    followsDocumentation, // Wine's BuildCommDCBA contradicts Windows' documentation
    keptDifference,       // our reader differs on purpose
};

struct Row {
    const char* text;
    Kind kind = Kind::agrees;
    // For the rows that do not agree: what our reader makes of the text (null: it refuses it).
    void (*ours)(LineSettings&) = nullptr;
    const char* why = nullptr;
};

// The line in dcb_probe's words: the DCB's own numbers for parity, stop bits, DTR and RTS.
std::string described(const LineSettings& line) {
    const unsigned parity[] = {0, 2, 1, 3, 4}; // none, even, odd, mark, space as DCB values
    char text[160];
    std::snprintf(text, sizeof text,
                  "baud=%u parity=%u data=%d stop=%u outx=%d inx=%d octs=%d odsr=%d dtr=%u rts=%u "
                  "idsr=%d",
                  static_cast<unsigned>(line.baud), parity[static_cast<int>(line.parity)],
                  line.dataBits, static_cast<unsigned>(line.stopBits), line.xonXoff, line.xonXoff,
                  line.outCtsFlow, line.outDsrFlow, static_cast<unsigned>(line.dtr),
                  static_cast<unsigned>(line.rts), line.dsrSensitivity);
    return text;
}

std::string oursOf(const std::string& text) {
    LineSettings line = start;
    std::string_view refused;
    return applySettingsText(text, line, refused) ? described(line) : "refused";
}

const char* const ABBREVIATED =
    "The MODE command documents baud=11, 15, 30, 60, 12, 24, 48, 96 and 19 as 110 to 19200 baud; "
    "Wine reads them so only in the old form";
const char* const HANDSHAKE = "BuildCommDCB and MODE document dtr=hs, rts=hs and rts=tg; Wine "
                              "refuses them";

const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        // The new form: every key, any case, keys left out keep their value.
        {"baud=8192 parity=N data=8 stop=1"},
        {"baud=1200 parity=N data=8 stop=1"},
        {"BAUD=9600 PARITY=E DATA=7 STOP=2"},
        {"Baud=9600 Parity=n"},
        {"baud=19200"},
        {"baud=09600"},
        {"baud=9600 baud=1200"},
        {"parity=o"},
        {"parity=E"},
        {"parity=m data=7"},
        {"parity=s"},
        {"data=5 stop=1.5"},
        {"data=8 stop=1.5"},
        {"data=6"},
        {"stop=2"},
        {"xon=on"},
        {"xon=ON"},
        {"xon=off"},
        {"octs=on odsr=on"},
        {"dtr=off rts=off"},
        {"dtr=on"},
        {"rts=on"},
        {"rts=off"},
        {"idsr=on"},
        {"idsr=off"},
        {"to=on"},
        {"baud=8192 parity=N data=8 stop=1 xon=on octs=on"},
        // Defaults that depend on another value: 110 baud brings two stop bits, unless named.
        {"baud=110"},
        {"baud=110 data=8"},
        {"baud=110 stop=1"},
        // A leading device name.
        {"COM1: baud=4800 parity=N data=8 stop=1"},
        {"COM1 baud=4800"},
        {"COM1:baud=9600"},
        {"com1:  baud=9600"},
        {"com12: baud=9600"},
        {"COM99: baud=9600"},
        {"COM1:"},
        {"COM0: baud=9600"},
        {"COM 1: baud=9600"},
        {"LPT1: baud=9600"},
        // Blanks.
        {""},
        {"   "},
        {"baud=9600  parity=n"},
        {" baud=9600"},
        {"baud=9600 "},
        {"baud=9600\tparity=n"},
        {"baud = 9600"},
        // Bad values and keys.
        {"baud="},
        {"baud=abc"},
        {"baud=+9600"},
        {"parity=x"},
        {"data=9"},
        {"data=4"},
        {"stop=3"},
        {"stop=1.0"},
        {"xon=yes"},
        {"dtr=tg"},
        {"speed=9600"},
        {"baud=9600 junk"},
        // The old form: its abbreviated speeds, its flow choices, the two forms not mixed.
        {"96,n,8,1"},
        {"9600,n,8,1"},
        {"8192,n,8,1"},
        {"12,e,7,1"},
        {"19,n,8,1"},
        {"11,n,8,1"},
        {"110,n,8,1"},
        {"96,n,8,2"},
        {"96,n,8,1.5"},
        {"96,n,8,1,x"},
        {"96,n,8,1,p"},
        {"96, n, 8, 1"},
        {"96,n,8,1 "},
        {" 96,n,8,1"},
        {"COM1:96,n,8,1"},
        {"COM1: 96,n,8,1"},
        {"96"},
        {"96,o"},
        {"11,n,8"},
        {"96,,8,1"},
        {"96,q,8,1"},
        {"96,n,8,1,z"},
        {"96,n,8,1,x,1"},
        {"baud=9600,n,8,1"},
        {"96,n,8,1 xon=on"},
        // Where Wine's reader departs from the documentation, ours follows the documentation.
        {"baud=96", Kind::followsDocumentation, [](LineSettings& l) { l.baud = 9600; },
         ABBREVIATED},
        {"baud=19", Kind::followsDocumentation, [](LineSettings& l) { l.baud = 19200; },
         ABBREVIATED},
        {"baud=15", Kind::followsDocumentation, [](LineSettings& l) { l.baud = 150; }, ABBREVIATED},
        {"dtr=hs rts=hs", Kind::followsDocumentation, [](LineSettings&) {}, HANDSHAKE},
        {"rts=tg", Kind::followsDocumentation, [](LineSettings& l) { l.rts = RtsControl::toggle; },
         HANDSHAKE},
        {"COM1", Kind::followsDocumentation, [](LineSettings&) {},
         "The documented form COMx[:] makes the colon optional; Wine refuses a device name "
         "alone without it"},
        // Where ours differs on purpose.
        {"baud=0", Kind::keptDifference, nullptr,
         "0 is no speed (a POSIX line at speed 0 hangs up); Wine takes it"},
        {"baud=4294967296", Kind::keptDifference, nullptr,
         "A speed too large for the record is refused; Wine takes 4294967295 instead"},
    };
    return table;
}

std::string expectedOfOurs(const Row& row) {
    if (row.ours == nullptr) return "refused";
    LineSettings line = start;
    row.ours(line);
    return described(line);
}

// What our reader does where it does not agree with Wine, with or without Wine to compare.
TEST(TethraSettingsAgreement, OurDeparturesAreTheDocumentedOnes) {
    for (const Row& row : rows()) {
        if (row.kind == Kind::agrees) continue;
        EXPECT_EQ(oursOf(row.text), expectedOfOurs(row)) << '"' << row.text << "\": " << row.why;
    }
}

TEST(TethraSettingsAgreement, OurReaderReadsEveryTextAsBuildCommDCBADoes) {
    const char* folder = std::getenv("KURTO_WINDOWS_BUILD");
    if (folder == nullptr) GTEST_SKIP() << "KURTO_WINDOWS_BUILD names no Windows build";
    char dir[] = "/tmp/kurto_dcb_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string texts = std::string(dir) + "/texts.txt";
    {
        std::ofstream out(texts, std::ios::binary);
        for (const Row& row : rows())
            out << row.text << '\n';
    }
    const ProgramRun probe = runProgram(std::string(folder) + "/wine-run",
                                        {std::string(folder) + "/bin/dcb_probe.exe", texts});
    std::remove(texts.c_str());
    rmdir(dir);
    ASSERT_EQ(probe.exitCode, 0) << probe.err;

    std::vector<std::string> windows;
    std::string line;
    for (const char c : probe.out) {
        if (c == '\n') {
            windows.push_back(line);
            line.clear();
        } else if (c != '\r') {
            line += c;
        }
    }
    ASSERT_EQ(windows.size(), rows().size()) << probe.out;
    for (std::size_t i = 0; i < rows().size(); ++i) {
        const Row& row = rows()[i];
        const std::string ours = oursOf(row.text);
        if (row.kind == Kind::agrees)
            EXPECT_EQ(ours, windows[i]) << '"' << row.text << '"';
        else // the README's list must not outlive the difference
            EXPECT_NE(ours, windows[i]) << '"' << row.text << "\" now agrees: " << row.why;
    }
}

} // namespace
