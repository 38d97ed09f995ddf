// SPDX-License-Identifier: MIT
// Short options through the argsift scanner, as kurto's are; the long ones (--detect, --help,
// --version) are taken out first, since the scanner reads single letters only.
#include "options.h"

#include "argsift.h"
#include "device_path.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* OPTION_STRING = "hp:t:c:f:n:s:";
constexpr int ARGS_MAX = 64;

template <std::size_t N> bool copyText(char (&field)[N], const char* text, char letter) {
    if (std::strlen(text) > N - 1) {
        std::fprintf(stderr,
                     "Argument too long for option '%c' (at most %zu characters); "
                     "nothing is logged\n",
                     letter, N - 1);
        return false;
    }
    std::memcpy(field, text, std::strlen(text) + 1);
    return true;
}

// A whole decimal number from `lowest` up, and nothing else.
bool takeNumber(const char* text, int lowest, int& out, char letter) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    const bool digitsOnly =
        text[0] != '\0' && std::strspn(text, "+-0123456789") == std::strlen(text);
    if (!digitsOnly || end == text || *end != '\0' || value < lowest || value > INT_MAX) {
        std::fprintf(stderr,
                     "Option '%c' takes a whole number from %d: \"%s\"; nothing is logged\n",
                     letter, lowest, text);
        return false;
    }
    out = static_cast<int>(value);
    return true;
}

// -p as kurto takes it: a device path, a bare device name, or a port number from 1.
bool takePort(const char* text, WbSettings& settings) {
    if (namesDevicePath(text)) return copyText(settings.devicePath, text, 'p');
    const char first = text[0];
    if (first != '\0' && (first < '0' || first > '9') && first != '-' && first != '+') {
        const char* folder = deviceFolder();
        if (std::strlen(folder) + std::strlen(text) > WB_TEXT_MAX) {
            std::fprintf(stderr, "Argument too long for option 'p'; nothing is logged\n");
            return false;
        }
        std::strcpy(settings.devicePath, folder);
        std::strcat(settings.devicePath, text);
        return true;
    }
    settings.devicePath[0] = '\0';
    return takeNumber(text, 1, settings.portNumber, 'p');
}

bool takeProtocol(const char* text, WbSettings& settings) {
    settings.protocol = findProtocol(text);
    if (settings.protocol != nullptr) return true;
    std::fprintf(stderr, "Unknown protocol \"%s\" for option 't': one of", text);
    for (int i = 0; i < WB_PROTOCOL_COUNT; ++i)
        std::fprintf(stderr, " %s", protocolAt(i).name);
    std::fprintf(stderr, "; nothing is logged\n");
    return false;
}

bool takeOption(char letter, const char* value, WbSettings& settings) {
    switch (letter) {
    case 'p':
        return takePort(value, settings);
    case 't':
        return takeProtocol(value, settings);
    case 'c':
        // An empty text (an empty shell variable) would read at the protocol's rate without a
        // word, though the operator asked for another.
        if (value[std::strspn(value, " \t")] == '\0') {
            std::fprintf(stderr, "Option 'c' has empty line settings; nothing is logged\n");
            return false;
        }
        return copyText(settings.comSpec, value, 'c');
    case 'f':
        if (value[0] == '\0') {
            std::fprintf(stderr, "Option 'f' has an empty log name; nothing is logged\n");
            return false;
        }
        return copyText(settings.logPath, value, 'f');
    case 'n':
        return takeNumber(value, 0, settings.readingCount, 'n');
    case 's':
        return takeNumber(value, 1, settings.sensor, 's');
    default:
        return false;
    }
}

} // namespace

WbScan scanWbOptions(int argc, char* argv[], WbSettings& settings) {
    if (argc > ARGS_MAX) {
        std::fprintf(stderr, "Too many arguments; nothing is logged\n");
        return WbScan::refused;
    }
    char* args[ARGS_MAX + 1] = {};
    int count = 0;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strcmp(argv[i], "--detect") == 0) {
            settings.detect = true;
            continue;
        }
        if (i > 0 && std::strcmp(argv[i], "--help") == 0) return WbScan::usage;
        if (i > 0 && std::strcmp(argv[i], "--version") == 0) return WbScan::version;
        args[count++] = argv[i];
    }
    for (;;) {
        const signed char found = argsift(OPTION_STRING, count, args);
        if (found == -1) break;
        const char letter = static_cast<char>(found);
        if (letter == 'h') return WbScan::usage;
        if (std::strchr("ptcfns", letter) == nullptr) {
            std::fprintf(stderr,
                         "Option '%c' is unknown; -h shows the options; nothing is logged\n",
                         letter);
            return WbScan::refused;
        }
        if (optarg[0] == '\0' && optind >= count) {
            std::fprintf(stderr, "Option '%c' needs an argument; nothing is logged\n", letter);
            return WbScan::refused;
        }
        if (!takeOption(letter, optarg, settings)) return WbScan::refused;
    }
    if (optind < count) {
        std::fprintf(stderr,
                     "Argument '%s' was not read: options come first; -h shows the "
                     "options; nothing is logged\n",
                     args[optind]);
        return WbScan::refused;
    }
    if (settings.protocol == nullptr && !settings.detect) {
        std::fprintf(stderr, "No protocol: give -t (innovate, aem, plx or techedge), or --detect "
                             "to find it; nothing is logged\n");
        return WbScan::refused;
    }
    return WbScan::run;
}

void showWbUsage() {
    std::printf(
        "aldlwb: log a wideband oxygen sensor beside kurto's log\n"
        "\n"
        "  aldlwb -p <port> -t <protocol> [-c <comspec>] [-f <logfile>] [-n <readings>]\n"
        "         [-s <sensor>]\n"
        "  aldlwb -p <port> --detect\n"
        "\n"
        "  -p <port>      The port's number (1 is COM1, /dev/ttyS0), a device name or path.\n"
        "  -t <protocol>  innovate, aem, plx or techedge.\n"
        "  -c <comspec>   Line settings. Default: the protocol's own.\n"
        "  -f <logfile>   Logs each reading shown to <logfile>.wbl:\n"
        "                 HH:MM:SS.mmm,lambda,afr,status\n"
        "  -n <readings>  Ends after this many readings. Default: 0, until stopped.\n"
        "  -s <sensor>    Which sensor of a chain, from 1. Default: 1.\n"
        "  --detect       Listens at each protocol's rate and names what answers.\n"
        "  -h, --help     Shows this page.   --version  Shows the version.\n");
}

void showWbVersion() {
    std::printf("aldlwb %s\n", KURTO_VERSION);
}
