// SPDX-License-Identifier: MIT
// The chip makers' baud rate rules, as their data sheets and application notes give them:
// - FTDI: a 3 MHz clock divided by N + k/8 (the AM parts only know k of 0, 1, 2 and 4); the
//   high-speed parts (FT2232H, FT4232H, FT232H) divide 12 MHz the same way.
// - Silicon Labs: the CP2101/2/3 pick from a fixed table (application note AN205, where each
//   rate serves the requests up to a bound); the CP2102N, CP2104, CP2105 and CP2108 divide
//   24 MHz by an integer.
// - Prolific: the PL2303HX and later take 384 MHz / 32 divided by a 9-bit mantissa times 4^e
//   (Linux's driver computes it); the G series takes the rate as a number.
// - WCH CH340/CH341: 48 MHz over a prescaler and an 8-bit divisor, as Linux has done since 5.5.
// - A 16550 UART: its clock / 16 divided by an integer.
#include "chip.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void put(char* field, std::size_t size, const char* text) {
    std::snprintf(field, size, "%s", text);
}
#define PUT(field, text) put(field, sizeof field, text)

// FTDI's chips by their device release, which the chip reports from its silicon.
const char* ftdiChipName(unsigned bcdDevice, unsigned pid) {
    switch (bcdDevice & 0xff00) {
    case 0x0200:
        return "FT232AM";
    case 0x0400:
        return "FT232BM";
    case 0x0500:
        return "FT2232C/D";
    case 0x0600:
        return "FT232R";
    case 0x0700:
        return "FT2232H";
    case 0x0800:
        return "FT4232H";
    case 0x0900:
        return "FT232H";
    case 0x1000:
        return "FT-X (FT230X, FT231X)";
    default:
        break;
    }
    switch (pid) {
    case 0x6001:
        return "FT232R or FT232BM";
    case 0x6010:
        return "FT2232";
    case 0x6011:
        return "FT4232H";
    case 0x6014:
        return "FT232H";
    case 0x6015:
        return "FT-X";
    default:
        return "chip";
    }
}

bool containsText(const char* text, const char* part) {
    return std::strstr(text, part) != nullptr;
}

void judgeFtdi(const PortInfo& port, double baud, ChipJudgement& out) {
    out.ftdi = true;
    std::snprintf(out.chip, sizeof out.chip, "FTDI %s", ftdiChipName(port.bcdDevice, port.pid));
    const unsigned release = port.bcdDevice & 0xff00;
    const bool high = release == 0x0700 || release == 0x0800 || release == 0x0900 ||
                      (release == 0 && (port.pid == 0x6011 || port.pid == 0x6014));
    out.verdict = RateVerdict::Near;
    out.rate = ftdiRate(baud, high, release == 0x0200);
}

void judgeSiliconLabs(const PortInfo& port, double baud, ChipJudgement& out) {
    const char* product = port.product;
    // The CP2101, CP2102, CP2102N, CP2103 and CP2104 all answer as 10c4:ea60; only the product
    // string the maker programmed tells them apart.
    const bool divides = port.pid == 0xea70 || port.pid == 0xea71 ||
                         containsText(product, "CP2102N") || containsText(product, "CP2104") ||
                         containsText(product, "CP2105") || containsText(product, "CP2108");
    const bool table =
        !divides && (containsText(product, "CP2101") || containsText(product, "CP2102") ||
                     containsText(product, "CP2103"));
    if (divides) {
        const char* name = port.pid == 0xea70                 ? "CP2105"
                           : port.pid == 0xea71               ? "CP2108"
                           : containsText(product, "CP2102N") ? "CP2102N"
                           : containsText(product, "CP2104")  ? "CP2104"
                           : containsText(product, "CP2105")  ? "CP2105"
                                                              : "CP2108";
        std::snprintf(out.chip, sizeof out.chip, "Silicon Labs %s", name);
        out.verdict = RateVerdict::Near;
        out.rate = cp210xDividedRate(baud);
        return;
    }
    out.rate = cp2102TableRate(baud);
    if (table) {
        PUT(out.chip, containsText(product, "CP2101")   ? "Silicon Labs CP2101"
                      : containsText(product, "CP2103") ? "Silicon Labs CP2103"
                                                        : "Silicon Labs CP2102");
        out.verdict = RateVerdict::Cannot;
        return;
    }
    PUT(out.chip, "Silicon Labs CP210x");
    out.verdict = RateVerdict::Unknown;
    std::snprintf(out.note, sizeof out.note,
                  "the product string does not say which: a CP2102 makes %.0f baud (a fixed "
                  "table), a CP2102N or CP2104 %.1f; aldlport test tells",
                  out.rate, cp210xDividedRate(baud));
}

void judgeProlific(const PortInfo& port, double baud, ChipJudgement& out) {
    if (port.pid >= 0x23a3 && port.pid <= 0x23f3 && (port.pid & 0x0f) == 3) {
        PUT(out.chip, "Prolific PL2303G (GC, GB, GT, GL, GE or GS)");
        out.verdict = RateVerdict::Number;
        PUT(out.note, "the G series takes the rate as a number and makes it itself");
        return;
    }
    if (port.pid != 0x2303) {
        PUT(out.chip, "Prolific chip");
        return;
    }
    out.verdict = RateVerdict::Near;
    out.rate = pl2303DividedRate(baud);
    if (port.bcdUsb == 0x0110) {
        PUT(out.chip, "Prolific PL2303 (H, an early part)");
        PUT(out.note, "the early parts may not take a divisor at all; aldlport test tells");
        return;
    }
    switch (port.bcdDevice) {
    case 0x0300:
        PUT(out.chip, "Prolific PL2303HX or HXA");
        PUT(out.warning, "on Windows, Prolific's driver stops the PL2303HXA and the clones "
                         "(\"This device cannot start. (Code 10)\"); on Linux it works");
        break;
    case 0x0400:
        PUT(out.chip, "Prolific PL2303HXD");
        break;
    case 0x0500:
        PUT(out.chip, "Prolific PL2303TA/TB");
        break;
    default:
        PUT(out.chip, "Prolific PL2303");
        PUT(out.warning, "clones of this chip are common: on Windows, Prolific's driver stops "
                         "them with Code 10");
        break;
    }
}

void judgeWch(const PortInfo& port, double baud, ChipJudgement& out) {
    if ((port.pid & 0xfff0) == 0x55d0) {
        // The CH343 and CH9102 (55d2 to 55d5) are modem-class devices on Linux.
        PUT(out.chip, "WCH CH343/CH9102");
        out.verdict = RateVerdict::Number;
        PUT(out.note, "the chip takes the rate as a number and makes it itself");
        return;
    }
    PUT(out.chip, port.pid == 0x5523 ? "WCH CH341" : "WCH CH340");
    out.verdict = RateVerdict::Near;
    out.rate = ch341Rate(baud);
    PUT(out.note, "on Linux 5.5 and later; earlier kernels had no divisor for this rate");
}

} // namespace

double ftdiRate(double baud, bool highSpeedChip, bool amChip) {
    const double clock = highSpeedChip ? 12e6 : 3e6;
    long eighths = std::lround(clock * 8 / baud);
    if (amChip) {
        // The AM parts divide by N, N + 1/8, N + 1/4 or N + 1/2: the nearest of those.
        static constexpr int allowed[] = {0, 1, 2, 4, 8};
        const long whole = eighths / 8;
        const long part = eighths % 8;
        int best = 0;
        for (int candidate : allowed)
            if (std::labs(candidate - part) < std::labs(best - part)) best = candidate;
        eighths = whole * 8 + best;
    }
    return clock * 8 / static_cast<double>(eighths);
}

double cp2102TableRate(double baud) {
    // Each rate and the highest request it serves.
    static constexpr struct {
        double rate, upTo;
    } table[] = {
        {300, 300},       {600, 600},       {1200, 1200},     {1800, 1800},     {2400, 2400},
        {4000, 4000},     {4800, 4803},     {7200, 7207},     {9600, 9612},     {14400, 14428},
        {16000, 16062},   {19200, 19250},   {28800, 28912},   {38400, 38601},   {51200, 51558},
        {56000, 56280},   {57600, 58053},   {64000, 64111},   {76800, 77608},   {115200, 117028},
        {128000, 129347}, {153600, 156868}, {230400, 237832}, {250000, 254234}, {256000, 273066},
        {460800, 491520}, {500000, 567138}, {576000, 670254}, {921600, 1000000}};
    for (const auto& entry : table)
        if (baud <= entry.upTo) return entry.rate;
    return 921600;
}

double cp210xDividedRate(double baud) {
    const long divisor = std::lround(24e6 / baud);
    return 24e6 / static_cast<double>(divisor);
}

double pl2303DividedRate(double baud) {
    const unsigned long base = 12000000ul * 32;
    unsigned long mantissa = base / static_cast<unsigned long>(baud);
    if (mantissa == 0) mantissa = 1;
    unsigned exponent = 0;
    while (mantissa >= 512) {
        if (exponent < 7) {
            mantissa >>= 2;
            ++exponent;
        } else {
            mantissa = 511;
            break;
        }
    }
    return static_cast<double>(base) / static_cast<double>(mantissa) /
           static_cast<double>(1u << (exponent * 2));
}

double ch341Rate(double baud) {
    constexpr double clock = 48e6;
    const auto clockDivisor = [](int prescaler, int fact) {
        return 1 << (12 - 3 * prescaler - fact);
    };
    int prescaler = 3;
    for (; prescaler >= 0; --prescaler)
        if (baud > clock / (clockDivisor(prescaler, 1) * 512.0)) break;
    if (prescaler < 0) return 0;
    double divider = clockDivisor(prescaler, 1);
    long divisor = static_cast<long>(clock / (divider * baud));
    if (divisor < 9 || divisor > 255) {
        divisor /= 2;
        divider *= 2;
    }
    // The next divisor when its rate is nearer.
    if (clock / (divider * divisor) - baud >= baud - clock / (divider * (divisor + 1))) ++divisor;
    return clock / (divider * divisor);
}

double uart16550Rate(double baud, long clock) {
    const double base = static_cast<double>(clock) / 16;
    long divisor = std::lround(base / baud);
    if (divisor < 1) divisor = 1;
    return base / static_cast<double>(divisor);
}

ChipJudgement judgeChip(const PortInfo& port, double baud) {
    ChipJudgement out;
    if (port.kind == PortKind::PseudoTerminal) {
        PUT(out.chip, "none: a pseudo-terminal");
        out.verdict = RateVerdict::NoRate;
        PUT(out.note, "any rate is taken and none is made: the program at the other end "
                      "(aldlsim, for one) decides what comes back");
        return out;
    }
    if (port.kind == PortKind::Uart) {
        PUT(out.chip, "a 16550-type UART on the board");
        const long clock = port.uartClock > 0 ? port.uartClock : 1843200;
        out.verdict = RateVerdict::Near;
        out.rate = uart16550Rate(baud, clock);
        if (port.uartClock <= 0)
            PUT(out.note, "its clock is not known here: the usual 1.8432 MHz assumed");
    } else if (port.vid == 0x0403 && port.pid == 0x0000) {
        PUT(out.chip, "FTDI chip with product id 0000");
        out.verdict = RateVerdict::Unknown;
        PUT(out.warning, "a counterfeit FTDI chip that FTDI's Windows driver bricked: no driver "
                         "takes it until its product id is written back to 6001 (with a tool "
                         "for FTDI's EEPROM)");
        return out;
    } else if (port.vid == 0x0403) {
        judgeFtdi(port, baud, out);
    } else if (port.vid == 0x10c4) {
        judgeSiliconLabs(port, baud, out);
    } else if (port.vid == 0x067b) {
        judgeProlific(port, baud, out);
    } else if (port.vid == 0x1a86) {
        judgeWch(port, baud, out);
    } else if (port.kind == PortKind::UsbModem) {
        PUT(out.chip, "a USB modem-class device");
        out.verdict = RateVerdict::Number;
        PUT(out.note, "the rate goes to its firmware as a number; whether it makes it, "
                      "aldlport test tells");
    } else {
        PUT(out.chip, port.usb ? "unknown USB chip" : "unknown");
        PUT(out.note, "nothing is known of its divisor; aldlport test tells");
    }
    if (out.rate > 0) out.errorPercent = (out.rate - baud) / baud * 100;
    if (out.verdict == RateVerdict::Near && std::fabs(out.errorPercent) > 1)
        out.verdict = RateVerdict::Cannot;
    return out;
}

void latencyCost(int ms, char* text, int size) {
    if (ms <= 2) {
        std::snprintf(text, static_cast<std::size_t>(size),
                      "%d ms: bytes are handed over at once, as fast loggers want", ms);
        return;
    }
    // The echo and the reply each end with bytes held up to the timer; a 5-byte request and a
    // 67-byte reply are 88 ms on the wire.
    constexpr double wireMs = 72 * 10 * 1000.0 / 8192;
    std::snprintf(text, static_cast<std::size_t>(size),
                  "%d ms: bytes come in bursts up to %d ms apart, up to %d ms more a sample "
                  "(about %.0f samples a second instead of %.0f with a 67-byte reply)",
                  ms, ms, 2 * ms, 1000 / (wireMs + 2 * ms), 1000 / (wireMs + 2));
}
