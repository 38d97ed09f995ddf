// SPDX-License-Identifier: MIT
// Option parsing: "--name value" or "--name=value", then an optional "-- command args...".
#include "options.h"

#include "defined_reply.h"
#include "frame_format.h"
#include "wideband.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

enum class Id {
    Baud,
    BurstMs,
    Unpaced,
    NoEcho,
    TurnaroundMs,
    EngineAt,
    Frames,
    Published,
    Definition,
    ReplyBytes,
    ChatterMs,
    ChatterId,
    SilenceS,
    IgnoreSilence,
    BadChecksumEvery,
    TruncateEvery,
    DropEvery,
    GarbageEvery,
    TailEvery,
    ChatterInsideEvery,
    GapMs,
    GapEvery,
    GapAt,
    BadLength,
    HangupAfter,
    LateEchoEvery,
    Transcript,
    Wideband,
    WbErrorAt,
    WbGarbleEvery,
    WbPullAt,
    WbWarmS,
    Seconds,
    Help,
    Version
};

enum class Kind { Flag, Count, Decimal, Text, Hex };

struct OptionSpec {
    std::string_view name;
    Id id;
    Kind kind;
    long min; // bounds for Count and Decimal values
    long max;
};

// A mode 1 frame is a three-byte header, data and a checksum; its length byte tops out at 0xFF.
constexpr long kReplyBytesMin = 4;
constexpr long kReplyBytesMax = FRAME_LENGTH_MAX;

constexpr std::array kOptions{
    OptionSpec{"--baud", Id::Baud, Kind::Count, 50, 4000000},
    OptionSpec{"--burst-ms", Id::BurstMs, Kind::Count, 1, 1000},
    OptionSpec{"--unpaced", Id::Unpaced, Kind::Flag, 0, 0},
    OptionSpec{"--no-echo", Id::NoEcho, Kind::Flag, 0, 0},
    OptionSpec{"--turnaround-ms", Id::TurnaroundMs, Kind::Count, 0, 60000},
    OptionSpec{"--engine-at", Id::EngineAt, Kind::Decimal, 0, 86400},
    OptionSpec{"--frames", Id::Frames, Kind::Text, 0, 0},
    OptionSpec{"--published", Id::Published, Kind::Flag, 0, 0},
    OptionSpec{"--definition", Id::Definition, Kind::Text, 0, 0},
    OptionSpec{"--reply-bytes", Id::ReplyBytes, Kind::Count, kReplyBytesMin, kReplyBytesMax},
    OptionSpec{"--chatter-ms", Id::ChatterMs, Kind::Count, 1, 60000},
    OptionSpec{"--chatter-id", Id::ChatterId, Kind::Hex, 0, 0xFF},
    OptionSpec{"--silence-s", Id::SilenceS, Kind::Decimal, 0, 3600},
    OptionSpec{"--ignore-silence", Id::IgnoreSilence, Kind::Count, 1, 1000000000},
    OptionSpec{"--bad-checksum-every", Id::BadChecksumEvery, Kind::Count, 1, 1000000},
    OptionSpec{"--truncate-every", Id::TruncateEvery, Kind::Count, 1, 1000000},
    OptionSpec{"--drop-every", Id::DropEvery, Kind::Count, 1, 1000000},
    OptionSpec{"--garbage-every", Id::GarbageEvery, Kind::Count, 1, 1000000},
    OptionSpec{"--tail-every", Id::TailEvery, Kind::Count, 1, 1000000},
    OptionSpec{"--chatter-inside-every", Id::ChatterInsideEvery, Kind::Count, 1, 1000000},
    OptionSpec{"--gap-ms", Id::GapMs, Kind::Count, 0, 60000},
    OptionSpec{"--gap-every", Id::GapEvery, Kind::Count, 1, 1000000},
    OptionSpec{"--gap-at", Id::GapAt, Kind::Count, 1, 1000000},
    OptionSpec{"--bad-length", Id::BadLength, Kind::Flag, 0, 0},
    OptionSpec{"--hangup-after", Id::HangupAfter, Kind::Count, 1, 1000000},
    OptionSpec{"--late-echo-every", Id::LateEchoEvery, Kind::Count, 1, 1000000},
    OptionSpec{"--transcript", Id::Transcript, Kind::Text, 0, 0},
    OptionSpec{"--wideband", Id::Wideband, Kind::Text, 0, 0},
    OptionSpec{"--wb-error-at", Id::WbErrorAt, Kind::Decimal, 0, 86400},
    OptionSpec{"--wb-garble-every", Id::WbGarbleEvery, Kind::Count, 1, 1000000},
    OptionSpec{"--wb-pull-at", Id::WbPullAt, Kind::Decimal, 0, 86400},
    OptionSpec{"--wb-warm-s", Id::WbWarmS, Kind::Decimal, 0, 600},
    OptionSpec{"--seconds", Id::Seconds, Kind::Decimal, 0, 86400},
    OptionSpec{"--help", Id::Help, Kind::Flag, 0, 0},
    OptionSpec{"--version", Id::Version, Kind::Flag, 0, 0},
};

const OptionSpec* findOption(std::string_view name) {
    if (name == "-h") name = "--help";
    for (const OptionSpec& spec : kOptions)
        if (spec.name == name) return &spec;
    return nullptr;
}

int parseCount(const char* text, long min, long max, long& out) {
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < min || value > max) return -1;
    out = value;
    return 0;
}

// A byte in hexadecimal, as the frames are written: "f1", "F1" or "0xf1".
int parseHex(const char* text, long min, long max, long& out) {
    std::string_view digits = text;
    if (digits.starts_with("0x") || digits.starts_with("0X")) digits.remove_prefix(2);
    if (digits.empty() || digits.size() > 2 ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
        return -1;
    long value = std::strtol(std::string(digits).c_str(), nullptr, 16);
    if (value < min || value > max) return -1;
    out = value;
    return 0;
}

int parseDecimal(const char* text, long min, long max, double& out) {
    errno = 0;
    char* end = nullptr;
    double value = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !std::isfinite(value) || value < min ||
        value > max)
        return -1;
    out = value;
    return 0;
}

void store(SimOptions& out, Id id, long count, double decimal, const char* text) {
    switch (id) {
    case Id::Baud:
        out.baud = count;
        break;
    case Id::BurstMs:
        out.burstMs = count;
        break;
    case Id::Unpaced:
        out.unpaced = true;
        break;
    case Id::NoEcho:
        out.echo = false;
        break;
    case Id::TurnaroundMs:
        out.turnaroundMs = count;
        break;
    case Id::Frames:
        out.framesFile = text;
        break;
    case Id::Published:
        out.published = true;
        break;
    case Id::Definition:
        out.definitions.push_back(text);
        break;
    case Id::ReplyBytes:
        out.replyBytes = count;
        break;
    case Id::ChatterMs:
        out.chatterMs = count;
        break;
    case Id::ChatterId:
        out.chatterId = count;
        break;
    case Id::SilenceS:
        out.silenceS = decimal;
        break;
    case Id::EngineAt:
        out.engineAtS = decimal;
        break;
    case Id::IgnoreSilence:
        out.ignoreSilence = count;
        break;
    case Id::BadChecksumEvery:
        out.badChecksumEvery = count;
        break;
    case Id::TruncateEvery:
        out.truncateEvery = count;
        break;
    case Id::DropEvery:
        out.dropEvery = count;
        break;
    case Id::GarbageEvery:
        out.garbageEvery = count;
        break;
    case Id::TailEvery:
        out.tailEvery = count;
        break;
    case Id::ChatterInsideEvery:
        out.chatterInsideEvery = count;
        break;
    case Id::GapMs:
        out.gapMs = count;
        break;
    case Id::GapEvery:
        out.gapEvery = count;
        break;
    case Id::GapAt:
        out.gapAt = count;
        break;
    case Id::BadLength:
        out.badLength = true;
        break;
    case Id::HangupAfter:
        out.hangupAfter = count;
        break;
    case Id::LateEchoEvery:
        out.lateEchoEvery = count;
        break;
    case Id::Transcript:
        out.transcript = text;
        break;
    case Id::Wideband:
        out.wideband = text;
        break;
    case Id::WbErrorAt:
        out.wbErrorAtS = decimal;
        break;
    case Id::WbGarbleEvery:
        out.wbGarbleEvery = count;
        break;
    case Id::WbPullAt:
        out.wbPullAtS = decimal;
        break;
    case Id::WbWarmS:
        out.wbWarmS = decimal;
        break;
    case Id::Seconds:
        out.seconds = decimal;
        break;
    case Id::Help:
        out.help = true;
        break;
    case Id::Version:
        out.version = true;
        break;
    }
}

} // namespace

int parseOptions(int argc, char** argv, SimOptions& out, char* error, std::size_t errorSize) {
    out = SimOptions{};
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--") {
            if (i + 1 >= argc) {
                std::snprintf(error, errorSize, "'--' needs a command to run");
                return -1;
            }
            out.command = argv + i + 1;
            out.commandCount = argc - i - 1;
            break;
        }
        std::string_view name = arg;
        const char* value = nullptr;
        if (std::size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = argv[i] + eq + 1;
        }
        const OptionSpec* spec = findOption(name);
        if (spec == nullptr && !arg.starts_with("-")) {
            std::snprintf(error, errorSize, "unexpected argument '%s' (a command goes after '--')",
                          argv[i]);
            return -1;
        }
        if (spec == nullptr) {
            std::snprintf(error, errorSize, "unknown option '%.*s'", static_cast<int>(name.size()),
                          name.data());
            return -1;
        }
        if (spec->kind == Kind::Flag) {
            if (value != nullptr) {
                std::snprintf(error, errorSize, "option '%s' takes no value",
                              std::string(spec->name).c_str());
                return -1;
            }
            store(out, spec->id, 0, 0, nullptr);
            continue;
        }
        if (value == nullptr) {
            if (i + 1 >= argc) {
                std::snprintf(error, errorSize, "option '%s' needs a value",
                              std::string(spec->name).c_str());
                return -1;
            }
            value = argv[++i];
        }
        long count = 0;
        double decimal = 0;
        int bad = 0;
        if (spec->kind == Kind::Count) bad = parseCount(value, spec->min, spec->max, count);
        if (spec->kind == Kind::Decimal) bad = parseDecimal(value, spec->min, spec->max, decimal);
        if (spec->kind == Kind::Hex) bad = parseHex(value, spec->min, spec->max, count);
        if (spec->kind == Kind::Text && *value == '\0') bad = -1;
        if (bad != 0) {
            std::snprintf(error, errorSize, "bad value '%s' for '%s' (expected %s %ld to %ld)",
                          value, std::string(spec->name).c_str(),
                          spec->kind == Kind::Count ? "a whole number" : "a number", spec->min,
                          spec->max);
            if (spec->kind == Kind::Hex)
                std::snprintf(error, errorSize,
                              "bad value '%s' for '%s' (expected a byte in hex, 00 to ff)", value,
                              std::string(spec->name).c_str());
            if (spec->kind == Kind::Text)
                std::snprintf(error, errorSize, "option '%s' needs %s",
                              std::string(spec->name).c_str(),
                              spec->id == Id::Definition ? "a definition" : "a file name");
            return -1;
        }
        store(out, spec->id, count, decimal, value);
    }
    if (out.unpaced && out.burstMs != 0) {
        std::snprintf(error, errorSize, "'--unpaced' and '--burst-ms' exclude each other");
        return -1;
    }
    if ((out.gapEvery != 0 || out.gapAt != 0) && out.gapMs == 0) {
        std::snprintf(error, errorSize, "'--gap-every' and '--gap-at' need '--gap-ms'");
        return -1;
    }
    // Without chatter there is no module to set up, and a run that forgot --chatter-ms would test
    // a quiet bus without a word.
    if ((out.chatterId >= 0 || out.ignoreSilence != 0) && out.chatterMs == 0) {
        std::snprintf(error, errorSize,
                      "'--chatter-id' and '--ignore-silence' need '--chatter-ms'");
        return -1;
    }
    WbSimProtocol protocol{};
    if (out.wideband != nullptr && !wbSimProtocolNamed(out.wideband, protocol)) {
        std::snprintf(error, errorSize,
                      "unknown wideband protocol '%s' (innovate, aem, plx or techedge)",
                      out.wideband);
        return -1;
    }
    if (out.wideband == nullptr && (out.wbErrorAtS >= 0 || out.wbGarbleEvery != 0 ||
                                    out.wbPullAtS != 0 || out.wbWarmS != SimOptions{}.wbWarmS)) {
        std::snprintf(error, errorSize, "the '--wb-...' options need '--wideband'");
        return -1;
    }
    int dataChoices = (out.framesFile != nullptr) + (out.replyBytes != 0) + out.published +
                      !out.definitions.empty();
    if (dataChoices > 1) {
        std::snprintf(error, errorSize,
                      "'--frames', '--published', '--definition' and '--reply-bytes' exclude "
                      "each other");
        return -1;
    }
    return 0;
}

// The page in two halves, the definitions' lines between them: a simulator built without the
// definitions' reader leaves them out.
const char* usageHead() {
    return "Usage: aldlsim [options] [-- command args...]\n"
           "Stands in for an ALDL interface and a GM engine control unit (id F4) on a\n"
           "pseudo-terminal. Without a command it prints the device path as its first line\n"
           "and serves until stopped (SIGINT, SIGTERM) or --seconds run out. With a command\n"
           "it runs it, every {} in its arguments replaced by the device path, serves until\n"
           "it ends and exits with its status (128+signal if it died of a signal).\n"
           "\n"
           "Line:\n"
           "  --baud N                 line rate, 10 bit times a byte (default 8192)\n"
           "  --burst-ms N             deliver received bytes in bursts every N ms, or at 62\n"
           "                           bytes, as a USB bridge does (FTDI: 16)\n"
           "  --unpaced                send as fast as the pseudo-terminal takes bytes\n"
           "  --no-echo                do not echo the tool's bytes\n"
           "Control unit:\n"
           "  --turnaround-ms N        pause before answering a request (default 1)\n"
           "  --reply-bytes N          length of the mode 1 reply, 4 to 173 (default 64)\n"
           "  --engine-at S            the engine starts S seconds into its drive (300:\n"
           "                           warm; 410: code 44 set) instead of cold (default 0)\n"
           "  --frames FILE            replay mode 1 replies from FILE, one frame a line in\n"
           "                           hex, cycling ('#' starts a comment line)\n"
           "  --published              answer every mode 1 request with the published reply\n"
           "                           of a 1994 light truck, engine off (67 bytes, fixed)\n";
}

const char* usageTail() {
    return "  --chatter-ms N           a body computer on the line sends a frame every N ms\n"
           "                           (cars: 100 to 500), 3 to 20 bytes of its own id,\n"
           "                           unless silenced\n"
           "  --chatter-id XX          the body computer's id in hex (default f1)\n"
           "  --silence-s S            how long mode 8 to that id silences it (default 5);\n"
           "                           mode 9 or 0 to it lets it talk again at once\n"
           "  --ignore-silence N       it ignores the first N mode 8 requests to it\n"
           "Faults (counted over the answered requests):\n"
           "  --bad-checksum-every N   every Nth reply has a wrong checksum\n"
           "  --truncate-every N       every Nth reply stops after half its bytes\n"
           "  --drop-every N           every Nth request gets no reply\n"
           "  --garbage-every N        every Nth reply is preceded by the stray bytes 00 ff\n"
           "  --tail-every N           every Nth reply is preceded by an earlier reply's tail\n"
           "                           holding a false header: 10 20 F4 5A 01 11 ... 17\n"
           "  --chatter-inside-every N every Nth reply has a frame of the chatter id\n"
           "                           (XX 56 F0 ck) after its 20th byte\n"
           "  --gap-ms M               a pause of M ms a third of the way into every reply\n"
           "                           (or only those chosen by the next two)\n"
           "  --gap-every N            the pause in every Nth reply only\n"
           "  --gap-at N               the pause in the Nth reply only (with --gap-every:\n"
           "                           in those and this one)\n"
           "  --bad-length             every reply has the length byte 54 (checksum kept right)\n"
           "  --late-echo-every N      the interface hands every Nth request's echo over\n"
           "                           150 ms late, then 00 00, and the reply after them\n"
           "  --hangup-after N         after N replies close the line when the tool next\n"
           "                           sends, or 1 s after it has read the last reply, as\n"
           "                           an unplugged adapter would\n"
           "Wideband (a second pseudo-terminal, its path printed second, {wb} in a command):\n"
           "  --wideband P             a wideband controller sends the engine's true air-fuel\n"
           "                           ratio, 150 ms late and with some noise, in protocol P\n"
           "                           (innovate, aem, plx, techedge) at its usual rate; the\n"
           "                           sensor warms up for its first 12 s\n"
           "  --wb-warm-s S            the sensor's warm-up instead (0: none)\n"
           "  --wb-error-at S          the sensor reports an error (code 3) for 5 s from S\n"
           "  --wb-garble-every N      every Nth frame is cut after half its bytes, noise\n"
           "                           after it\n"
           "  --wb-pull-at S           at S the cable is pulled: half a frame, then the\n"
           "                           wideband's line closes\n"
           "Run:\n"
           "  --transcript FILE        write every byte each way to FILE, a line per read or\n"
           "                           write: \"<usec> <rx|tx> <hex bytes>\", usec from\n"
           "                           CLOCK_MONOTONIC, rx = from the tool, tx = to the tool,\n"
           "                           bytes as lower-case hex pairs; \"<usec> start\" marks\n"
           "                           the simulator's clock zero, \"<usec> data\" the moment\n"
           "                           a data reply was taken, \"<usec> hup\" the hangup,\n"
           "                           \"<usec> chatter <hex>\" a body computer's frame going\n"
           "                           out, \"<usec> silence\", \"ignored\" and \"resume\" what\n"
           "                           it made of a request, \"<usec> collision\" the tool\n"
           "                           sending over a frame under way (that request is not\n"
           "                           heard), \"<usec> wb <true afr> <state> <sent afr>\"\n"
           "                           each wideband frame (state ok, warming, error-3 or\n"
           "                           garbled; sent afr - without a mixture), \"<usec> wb\n"
           "                           pulled\" the wideband's cable pulled\n"
           "  --seconds S              stop after S seconds, a command still running getting\n"
           "                           SIGTERM (default 0: no limit)\n"
           "  -h, --help               this text\n"
           "      --version            the version line, as \"aldlsim 1.6.0\"\n"
           "Data stream: GM's A274 (1994-95 Camaro and Firebird LT1), decoded by the\n"
           "definition file definitions/a274-lt1-f-car.toml (installed under\n"
           "share/kurto/definitions/). F4 57 01 00 B4 (mode 1 message 0) and F4 56 01 B5\n"
           "get message 0, 64 bytes: a V8 that starts cold and warms up, idles, pulls\n"
           "away, cruises and revs every minute, in closed loop once warm, with code 44\n"
           "now and then. Messages 1, 2, 4 and 6 get frames of their sheet lengths holding\n"
           "the same engine where their sheets place its values; with --definition, the\n"
           "definitions' requests get their replies, the engine written in by their\n"
           "formulas (aldlsim(1), ANY DEFINITION). Modes 8, 9 and 0 are\n"
           "repeated back. Bad checksums, other ids, modes and messages get no answer, nor\n"
           "does a request sent while a frame is under way on the line: it collides.\n"
           "Exit status: 0 when stopped or out of time, and after -h or --version; with a\n"
           "command, its status; 2 for a bad command line; 1 when the simulator cannot\n"
           "start.\n";
}

const char* usageText() {
    static const std::string text = std::string(usageHead()) + definedStreamsNote() + usageTail();
    return text.c_str();
}
