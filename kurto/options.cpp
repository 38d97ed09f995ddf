// SPDX-License-Identifier: MIT
#include "options.h"

#include "argsift.h"
#include "device_path.h"
#include "replylog.h"
#include "settings.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

constexpr const char* OPTION_STRING = "c:p:r:n:et:xw:f:hls:u:i:k:a:d";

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
// with: a log that is never written, a request of a lone checksum byte, a port at whatever speed
// it had. So a missing argument refuses the run, whichever option it belongs to.
bool argumentGiven(char letter, int argc) {
    if (optarg[0] != '\0' || optind < argc) return true;
    std::fprintf(stderr, "Option '%c' needs an argument; nothing is sent\n", letter);
    return false;
}

// An unknown letter is most likely a typo or a guess (-v for the version): going ahead would
// sample the default port with the default request. The scanner has named the letter already.
ScanOutcome refuseUnknown(char letter) {
    std::fprintf(stderr, "Option '%c' is unknown; -h shows the options; nothing is sent\n", letter);
    return ScanOutcome::refused;
}

// The scanner gives an upper-case letter no argument, so the rest of its cluster or the next
// argument would be read as options ("-R f4 57 01" would log to "4 57 01.alg").
ScanOutcome refuseUpperCase(char letter, char lower) {
    std::fprintf(stderr,
                 "Option '%c' is unknown: the option is -%c, in lower case; nothing is sent\n",
                 letter, lower);
    return ScanOutcome::refused;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

enum class NumberReading { whole, notWhole, outOfRange };

// A whole decimal number and nothing else: an optional sign directly followed by digits, in the
// 32-bit range. Anything around the digits ("2x", " 5", "") is no number, and a number beyond
// the range would wrap (-n 4294967297 would be one sample).
NumberReading readWholeNumber(std::string_view text, int& value) {
    std::size_t at = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) ++at;
    if (at == text.size()) return NumberReading::notWhole;
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    long long magnitude = 0;
    bool tooLarge = false;
    for (; at < text.size(); ++at) {
        if (!isDigit(text[at])) return NumberReading::notWhole;
        if (!tooLarge) magnitude = magnitude * 10 + (text[at] - '0');
        tooLarge = tooLarge || magnitude > limit;
    }
    if (tooLarge) return NumberReading::outOfRange;
    value = static_cast<int>(negative ? -magnitude : magnitude);
    return NumberReading::whole;
}

bool refuseNotWhole(char letter) {
    std::fprintf(stderr, "Not a whole decimal number for option '%c': \"%s\"; nothing is sent\n",
                 letter, optarg);
    return false;
}

bool refuseRange(char letter, int lowest = INT_MIN, int highest = INT_MAX) {
    std::fprintf(stderr,
                 "Number out of range for option '%c': %s (from %d to %d); nothing is sent\n",
                 letter, optarg, lowest, highest);
    return false;
}

bool takeNumber(int& field, char letter, int lowest, int highest = INT_MAX) {
    int value = 0;
    switch (readWholeNumber(optarg, value)) {
    case NumberReading::notWhole:
        return refuseNotWhole(letter);
    case NumberReading::outOfRange:
        return refuseRange(letter, lowest, highest);
    case NumberReading::whole:
        break;
    }
    if (value < lowest || value > highest) return refuseRange(letter, lowest, highest);
    field = value;
    return true;
}

// One to three comma-separated whole numbers, t1,t2,t3, and nothing else; those left out at the
// end keep their defaults. Read loosely, "30 40 60" would be t1 = 30 and ",,2000" t1 = 2000.
// A negative one is refused with the others once the samples begin.
bool timeoutsWritten(const char* text) {
    constexpr int FIELDS = 3;
    std::string_view rest = text;
    for (int field = 1;; ++field) {
        const std::size_t comma = rest.find(',');
        const std::string_view part = rest.substr(0, comma);
        if (field > FIELDS) {
            std::fprintf(stderr,
                         "Too many timeouts for option 't': %s (at most three, t1,t2,t3); "
                         "nothing is sent\n",
                         text);
            return false;
        }
        int value = 0;
        switch (readWholeNumber(part, value)) {
        case NumberReading::notWhole:
            std::fprintf(stderr,
                         "Can't read \"%.*s\" as t%d of option 't' (one to three whole numbers, "
                         "as in 20,10,50); nothing is sent\n",
                         static_cast<int>(part.size()), part.data(), field);
            return false;
        case NumberReading::outOfRange:
            return refuseRange('t');
        case NumberReading::whole:
            break;
        }
        if (comma == std::string_view::npos) return true;
        rest.remove_prefix(comma + 1);
    }
}

// One or two comma-separated whole numbers, the quiet time and the check window, each in its
// range (QUIET_MS_MAX, CHECK_MS_MAX); the second left out keeps its default.
bool takeQuietTimes() {
    const std::string_view text = optarg;
    const std::size_t comma = text.find(',');
    int* fields[] = {&settings.quietMs, &settings.checkMs};
    std::string_view parts[] = {text.substr(0, comma), comma == std::string_view::npos
                                                           ? std::string_view{}
                                                           : text.substr(comma + 1)};
    const int count = comma == std::string_view::npos ? 1 : 2;
    for (int i = 0; i < count; ++i) {
        int value = 0;
        if (readWholeNumber(parts[i], value) != NumberReading::whole || value < 0) {
            std::fprintf(stderr,
                         "Can't read \"%.*s\" as the %s of option 'i' (quiet,check in "
                         "milliseconds, as in 30,500, neither below 0); nothing is sent\n",
                         static_cast<int>(parts[i].size()), parts[i].data(),
                         i == 0 ? "quiet time" : "check window");
            return false;
        }
        const int highest = i == 0 ? QUIET_MS_MAX : CHECK_MS_MAX;
        if (value > highest) {
            std::fprintf(stderr,
                         "Number out of range for option 'i': %.*s as the %s (from 0 to %d); "
                         "nothing is sent\n",
                         static_cast<int>(parts[i].size()), parts[i].data(),
                         i == 0 ? "quiet time" : "check window", highest);
            return false;
        }
        *fields[i] = value;
    }
    return true;
}

// "off" sends nothing at the end; any other text is a request, read when the run begins.
bool takeResume() {
    if (std::strcmp(optarg, "off") == 0) {
        settings.resumeOff = 1;
        settings.resumeText[0] = '\0';
        return true;
    }
    settings.resumeOff = 0;
    return copyArgument(settings.resumeText, 'u');
}

// An empty log name (an empty shell variable) would sample without a log, and the operator would
// drive away believing the drive was logged.
bool logNameGiven() {
    if (optarg[0] == '\0') {
        std::fprintf(stderr, "Option 'f' has an empty log name; nothing is sent\n");
        return false;
    }
    // A folder alone ("logs/") or an extension alone would log to a hidden ".alg" there, which a
    // listing does not show and the next such run appends to.
    if (!logNameHasBase(optarg)) {
        char hidden[LOG_PATH_MAX + 1 + 4];
        std::snprintf(hidden, sizeof hidden, "%s", optarg);
        logFileName(hidden, sizeof hidden);
        std::fprintf(stderr,
                     "Option 'f' gives the log no name: \"%s\" would write the hidden file %s; "
                     "nothing is sent\n",
                     optarg, hidden);
        return false;
    }
    return true;
}

// Where a bare -p name lives: "ttyUSB0" is /dev/ttyUSB0.
bool takeDeviceName() {
    const char* folder = deviceFolder();
    const std::size_t limit = DEVICE_PATH_MAX - std::strlen(folder);
    if (std::strlen(optarg) > limit) {
        std::fprintf(stderr, "Argument too long for option 'p' (at most %zu characters)\n", limit);
        return false;
    }
    std::snprintf(settings.devicePath, sizeof settings.devicePath, "%s%s", folder, optarg);
    return true;
}

// A -p argument in the platform's path syntax names the device itself; one that begins like a
// number is a port number, from 1; any other names a device by its bare name. A later -p
// overrides an earlier one whichever form each takes.
bool takePort() {
    if (namesDevicePath(optarg)) return copyArgument(settings.devicePath, 'p');
    const char first = optarg[0];
    if (first != '\0' && !isDigit(first) && first != '-' && first != '+') return takeDeviceName();
    if (!takeNumber(settings.portNumber, 'p', 1)) return false;
    settings.devicePath[0] = '\0';
    return true;
}

// The scanner stops at the first argument that is no option, at "--" and at a dash inside an
// argument, and everything after goes unread. Going ahead would send what the operator did not
// write: -r f4 57 01 would send f4 alone, --help would sample the first port. So a run with an
// unread argument is refused; a lone "--" at the end is read, an unread "--help" asks for the
// usage page and an unread "--version" for the version line, as GNU tools take them.
ScanOutcome afterScan(int argc, char* argv[]) {
    int unread = optind;
    if (unread < argc && std::strcmp(argv[unread], "--") == 0) ++unread;
    if (unread >= argc) return ScanOutcome::run;
    if (std::strcmp(argv[unread], "--help") == 0) return ScanOutcome::usage;
    if (std::strcmp(argv[unread], "--version") == 0) return ScanOutcome::version;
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
                "                   Default: No logging.\n"
                "      -r <r1;r2>   Several requests separated by \";\" are sent in turn each\n"
                "                   sample, e.g. \"f4 57 01 00; f4 57 01 02\".\n"
                "      -s <request> Silences other modules' chatter first, e.g. \"f1 56 08\",\n"
                "                   and again while sampling. Default: no silence request.\n"
                "      -u <request> Is sent at the end so the chatter resumes; off: nothing.\n"
                "                   Default: the silence request with mode 09.\n"
                "      -i <q,c>     Waits for <q> ms of quiet before each silence request and\n"
                "                   listens <c> ms for other modules after the first ones.\n"
                "                   Default: %d,%d milliseconds.\n"
                "      -k <tries>   Is the number of silence requests before giving up.\n"
                "                   Default: %d tries.\n"
                "      -a <again>   Is the time in ms between silence requests while sampling.\n"
                "                   Default: %d milliseconds; 0: only when chatter is seen.\n"
                "      -d           Puts the date and time of the start in the log's name,\n"
                "                   e.g. drive-20270104-093012.alg. Default: the name as given.\n",
                FRAME_MAX, DEFAULT_WAIT_MS, DEFAULT_QUIET_MS, DEFAULT_CHECK_MS,
                DEFAULT_SILENCE_TRIES, DEFAULT_SILENCE_EVERY_MS);
}

void showVersion() {
    std::printf("kurto %s\n", KURTO_VERSION);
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
        // The scanner reports an upper-case letter as unknown; E, L, X and H then act like their
        // lower-case forms.
        if (raw != letter && takesArgument(letter)) return refuseUpperCase(raw, letter);
        if (raw == letter && takesArgument(letter) && !argumentGiven(letter, argc))
            return ScanOutcome::refused;

        bool accepted = true;
        switch (letter) {
        case 'c':
            accepted = copyArgument(settings.comSpec, letter);
            break;
        case 'p':
            accepted = takePort();
            break;
        case 'r':
            accepted = copyArgument(settings.requestText, letter);
            break;
        case 'n':
            accepted = takeNumber(settings.sampleCount, letter, 0);
            break;
        case 'e':
            settings.echoExpected = 0;
            break;
        case 't':
            accepted = copyArgument(settings.timeoutText, letter) && timeoutsWritten(optarg);
            break;
        case 'x':
            settings.exactReplies = 1;
            break;
        case 'w':
            accepted = takeNumber(settings.waitMs, letter, INT_MIN);
            break;
        case 'f':
            accepted = logNameGiven() && copyArgument(settings.logPath, letter);
            break;
        case 'h':
            return ScanOutcome::usage;
        case 'l':
            settings.listenMode = 1;
            break;
        case 's':
            accepted = copyArgument(settings.silenceText, letter);
            break;
        case 'u':
            accepted = takeResume();
            break;
        case 'i':
            accepted = takeQuietTimes();
            break;
        case 'k':
            accepted = takeNumber(settings.silenceTries, letter, 1, SILENCE_TRIES_MAX);
            break;
        case 'a':
            accepted = takeNumber(settings.silenceEveryMs, letter, 0, SILENCE_EVERY_MS_MAX);
            break;
        case 'd':
            settings.logDated = 1;
            break;
        default:
            return refuseUnknown(raw);
        }
        if (!accepted) return ScanOutcome::refused;
        if (std::strchr("uika", letter) != nullptr) settings.silenceOption = letter;
    }
}
