// SPDX-License-Identifier: MIT
#include "options.h"

#include "argsift.h"
#include "device_path.h"
#include "settings.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* OPTION_STRING = "c:p:r:n:et:xw:f:hl";

constexpr const char* BANNER[] = {
    "+------------------------------+",
    "|    kurto.exe version: 1.6    |",
    "+------------------------------+",
    "Author: The kurto developers",
    "kurto project",
    "",
    "Send comments, bugs etc to",
    "kurto-dev@kurto-project.org",
    "-------------------------------",
    "Source code available at:",
    "https://github.com/kurto-project/kurto",
    "------------------------------------------------------------",
    "",
};

bool takesArgument(char letter) {
    const char* at = std::strchr(OPTION_STRING, letter);
    return at != nullptr && at[1] == ':';
}

// A value longer than its field is refused rather than cut: a cut request would send the car
// something the operator did not write, a cut path would put the log somewhere else.
template <std::size_t N> bool copyArgument(char (&field)[N], char letter) {
    constexpr std::size_t limit = N - 1;
    const std::size_t length = std::strlen(optarg);
    if (length > limit) {
        std::fprintf(stderr, "Argument too long for option '%c' (at most %zu characters)\n", letter,
                     limit);
        return false;
    }
    std::memcpy(field, optarg, length + 1);
    return true;
}

// The scanner reports a missing argument and hands over an empty text, which the run would go on
// with. For the request and the line settings that changes what reaches the car (a lone checksum
// byte, or the request at whatever speed the port had), so there the run is refused instead.
bool argumentGiven(char letter, int argc) {
    if (optarg[0] != '\0' || optind < argc) return true;
    std::fprintf(stderr, "Option '%c' needs an argument; nothing is sent\n", letter);
    return false;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Whether the number decimalValue reads from `text` lies in the 32-bit range. Beyond it the
// value would wrap: -n 4294967297 would be one sample, -p 4294967297 port 1, neither what the
// operator wrote.
bool numberFits(const char* text) {
    while (isSpace(*text))
        ++text;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    long long value = 0;
    for (; isDigit(*text); ++text) {
        value = value * 10 + (*text - '0');
        if (value > limit) return false;
    }
    return true;
}

bool refuseRange(char letter) {
    std::fprintf(stderr,
                 "Number out of range for option '%c': %s (from %d to %d); nothing is sent\n",
                 letter, optarg, INT_MIN, INT_MAX);
    return false;
}

bool takeNumber(int& field, char letter) {
    if (!numberFits(optarg)) return refuseRange(letter);
    field = decimalValue(optarg);
    return true;
}

// Each of the up to three comma-separated timeouts is a number of its own.
bool timeoutsFit(const char* text) {
    for (const char* field = text; field != nullptr; field = std::strchr(field, ',')) {
        if (*field == ',') ++field;
        if (!numberFits(field)) return false;
    }
    return true;
}

// A -p argument in the platform's path syntax names the device instead of a port number. A
// later -p overrides an earlier one whichever form each takes.
bool takePort() {
    if (namesDevicePath(optarg)) return copyArgument(settings.devicePath, 'p');
    if (!takeNumber(settings.portNumber, 'p')) return false;
    settings.devicePath[0] = '\0';
    return true;
}

// The scanner stops at the first argument that is no option, at "--" and at a dash inside an
// argument, and everything after goes unread. Going ahead would send what the operator did not
// write: -r f4 57 01 would send f4 alone, --help would sample the first port. So a run with an
// unread argument is refused; a lone "--" at the end is read, and an unread "--help" asks for
// the usage page.
ScanOutcome afterScan(int argc, char* argv[]) {
    int unread = optind;
    if (unread < argc && std::strcmp(argv[unread], "--") == 0) ++unread;
    if (unread >= argc) return ScanOutcome::run;
    if (std::strcmp(argv[unread], "--help") == 0) return ScanOutcome::usage;
    std::fprintf(stderr,
                 "Argument '%s' was not read: options come first, a request with spaces needs "
                 "quotes (-r \"f4 56 01\"), and -h shows the options; nothing is sent\n",
                 argv[unread]);
    return ScanOutcome::refused;
}

} // namespace

void showBanner() {
    for (const char* line : BANNER)
        std::printf("%s\n", line);
}

void showUsage() {
    std::printf("kurto\n"
                "\n"
                "      -h           Show this usage page.\n"
                "      -c <comspec> Is a double quoted string specifying com port settings.\n"
                "                   Default: \"baud=8192 parity=N data=8 stop=1\"\n"
                "      -p <comport> Is the number of the com port to use.\n"
                "                   Default: 1 => COM1\n"
                "      -r <request> Is a double quoted string of hex numbers to be sent to aldl.\n"
                "                   Default: \"f4 56 01\"\n"
                "                   The checksum is added automatically.\n"
                "      -n <samples> Is the number of requests sent to aldl\n"
                "                   Default: 1 sample.\n"
                "      -e           Request is NOT echoed back.\n"
                "                   Default: expect request to be echoed back and ignored.\n"
                "      -l           Listen for and display Chatter.\n"
                "                   Default: do not listen for chatter.\n"
                "      -t <t1..3>   Is the comport timeout characteristics.\n"
                "                   Each byte must be received within <t1> ms of previous byte.\n"
                "                   All bytes must be received within <t2>*bytes+<t3> ms.\n"
                "                   Default: 20,10,50 milliseconds.\n"
                "      -x           Sets buffer sizes exactly avoiding timeout delays.\n"
                "                   Default: Always ask for %d bytes and rely on timeouts.\n"
                "      -w <wait>    Is the wait time in milliseconds between requests\n"
                "                   Default: %d milliseconds.\n"
                "      -f <logfile> Logs raw aldl data suitable for \"Dashtrak\" program.\n"
                "                   Default: No logging.\n",
                FRAME_MAX, DEFAULT_WAIT_MS);
}

int decimalValue(const char* text) {
    while (isSpace(*text))
        ++text;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    // Unsigned arithmetic wraps where signed would overflow.
    std::uint32_t value = 0;
    for (; isDigit(*text); ++text)
        value = value * 10u + static_cast<std::uint32_t>(*text - '0');
    return static_cast<std::int32_t>(negative ? 0u - value : value);
}

ScanOutcome scanOptions(int argc, char* argv[]) {
    for (;;) {
        const signed char found = argsift(OPTION_STRING, argc, argv);
        if (found == -1) return afterScan(argc, argv);
        const char raw = static_cast<char>(found);
        const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(raw)));
        // The scanner reports an upper-case letter as unknown and supplies it no argument;
        // optarg then still holds whatever an earlier option left, so C, P, R, N, T, W and F
        // are ignored. E, L, X and H act like their lower-case forms.
        if (raw != letter && takesArgument(letter)) continue;

        bool accepted = true;
        switch (letter) {
        case 'c':
            accepted = argumentGiven(letter, argc) && copyArgument(settings.comSpec, letter);
            break;
        case 'p':
            accepted = takePort();
            break;
        case 'r':
            accepted = argumentGiven(letter, argc) && copyArgument(settings.requestText, letter);
            break;
        case 'n':
            accepted = takeNumber(settings.sampleCount, letter);
            break;
        case 'e':
            settings.echoExpected = 0;
            break;
        case 't':
            accepted = copyArgument(settings.timeoutText, letter) &&
                       (timeoutsFit(optarg) || refuseRange(letter));
            break;
        case 'x':
            settings.exactReplies = 1;
            break;
        case 'w':
            accepted = takeNumber(settings.waitMs, letter);
            break;
        case 'f':
            accepted = copyArgument(settings.logPath, letter);
            break;
        case 'h':
            return ScanOutcome::usage;
        case 'l':
            settings.listenMode = 1;
            break;
        default:
            break; // the scanner has already reported the unknown letter
        }
        if (!accepted) return ScanOutcome::refused;
    }
}
