// SPDX-License-Identifier: MIT
#include "port_block.h"

#include "chip.h"

#include <cmath>
#include <cstring>

namespace {

// Each line of `text` (lines ending in newlines) after a label, the later ones indented to it.
void printLines(std::FILE* out, const char* label, const char* text) {
    bool first = true;
    while (*text != '\0') {
        const std::size_t length = std::strcspn(text, "\n");
        std::fprintf(out, "  %-11s%.*s\n", first ? label : "", static_cast<int>(length), text);
        first = false;
        text += length;
        if (*text == '\n') ++text;
    }
}

const char* kindText(PortKind kind) {
    switch (kind) {
    case PortKind::Usb:
        return "USB serial adapter";
    case PortKind::UsbModem:
        return "USB modem-class device";
    case PortKind::Uart:
        return "serial port on the board";
    case PortKind::NoUart:
        return "a name the kernel keeps for a board port, with no UART behind it";
    case PortKind::PseudoTerminal:
        return "pseudo-terminal";
    case PortKind::Other:
        return "serial or terminal device of a kind not known";
    case PortKind::UsbNoPort:
        return "USB serial chip without a port (no driver took it)";
    case PortKind::Missing:
        break;
    }
    return "no such port";
}

} // namespace

void printChipLines(std::FILE* out, const PortInfo& port) {
    const ChipJudgement chip = judgeChip(port, kAldlBaud);
    std::fprintf(out, "  %-11s%s\n", "chip:", chip.chip);
    char verdict[512];
    switch (chip.verdict) {
    case RateVerdict::Near:
        if (std::fabs(chip.rate - kAldlBaud) < 0.05)
            std::snprintf(verdict, sizeof verdict, "exact");
        else
            std::snprintf(verdict, sizeof verdict,
                          std::fabs(chip.errorPercent) < 0.01
                              ? "%.1f baud (%+.3f %%), within the 1 %% kurto takes"
                              : "%.1f baud (%+.2f %%), within the 1 %% kurto takes",
                          chip.rate, chip.errorPercent);
        break;
    case RateVerdict::Cannot:
        std::snprintf(verdict, sizeof verdict,
                      "cannot: a fixed table of rates (the driver sets %.0f baud, %+.1f %%)",
                      chip.rate, chip.errorPercent);
        break;
    case RateVerdict::Number:
        std::snprintf(verdict, sizeof verdict, "asked as a number");
        break;
    case RateVerdict::Unknown:
        std::snprintf(verdict, sizeof verdict, "not known");
        break;
    case RateVerdict::NoRate:
        std::snprintf(verdict, sizeof verdict, "no line");
        break;
    }
    if (chip.note[0] != '\0')
        std::fprintf(out, "  %-11s%s: %s\n", "8192 baud:", verdict, chip.note);
    else
        std::fprintf(out, "  %-11s%s\n", "8192 baud:", verdict);
    if (chip.warning[0] != '\0') std::fprintf(out, "  %-11s%s\n", "warning:", chip.warning);
}

void printPortBlock(std::FILE* out, const PortInfo& port) {
    std::fprintf(out, "%s\n", port.device[0] != '\0' ? port.device : port.name);
    std::fprintf(out, "  %-11s%s\n", "kind:", kindText(port.kind));
    if (port.byId[0] != '\0') std::fprintf(out, "  %-11s%s\n", "by-id:", port.byId);
    if (port.friendlyName[0] != '\0') std::fprintf(out, "  %-11s%s\n", "name:", port.friendlyName);
    if (port.hardwareId[0] != '\0') std::fprintf(out, "  %-11s%s\n", "hardware:", port.hardwareId);
    if (port.usb) {
        std::fprintf(out, "  %-11s%04x:%04x", "USB:", port.vid, port.pid);
        if (port.bcdDevice != 0)
            std::fprintf(out, ", release %x.%02x", port.bcdDevice >> 8, port.bcdDevice & 0xff);
        std::fprintf(out, "\n");
        if (port.manufacturer[0] != '\0' || port.product[0] != '\0')
            std::fprintf(out, "  %-11s%s%s%s\n", "made by:", port.manufacturer,
                         port.manufacturer[0] != '\0' && port.product[0] != '\0' ? ", " : "",
                         port.product);
        if (port.serialKnown)
            std::fprintf(out, "  %-11s%s\n", "serial:", port.serial);
        else if (port.kind != PortKind::UsbNoPort)
            std::fprintf(out, "  %-11s%s\n",
                         "serial:", "none: the by-id name depends on the USB socket");
    }
    if (port.driver[0] != '\0') std::fprintf(out, "  %-11s%s\n", "driver:", port.driver);
    if (port.kind == PortKind::Uart && port.uartClock > 0)
        std::fprintf(out, "  %-11s%ld Hz\n", "clock:", port.uartClock);
    if (port.kind != PortKind::NoUart && port.kind != PortKind::Missing &&
        port.kind != PortKind::Other)
        printChipLines(out, port);
    if (port.latencyMs >= 0) {
        char cost[256];
        latencyCost(port.latencyMs, cost, sizeof cost);
        std::fprintf(out, "  %-11s%s\n", "latency:", cost);
        if (port.latencyMs > 2)
            std::fprintf(out, "  %-11saldlport latency %s 1\n", "", port.device);
    }
    if (port.problemCode != 0)
        std::fprintf(out, "  %-11sCode %d%s\n", "problem:", port.problemCode,
                     port.problemCode == 10 ? ": the device did not start" : "");
    if (port.access[0] != '\0') printLines(out, "access:", port.access);
    if (port.unknown[0] != '\0') printLines(out, "not known:", port.unknown);
}
