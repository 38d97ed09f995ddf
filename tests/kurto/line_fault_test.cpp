// SPDX-License-Identifier: MIT
// Faults on the line, one row each, through the built kurto against the simulator's fault
// switches. For every row: what the console shows of each sample, that the run goes on (or ends,
// with the status for a lost link), that the log holds exactly the replies shown, that it ends
// within a generous bound, and that the terminal and the port are left as they were found.
#include "kurto_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <pty.h>
#include <string>
#include <sys/file.h>
#include <termios.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;

constexpr auto BOUND = 30s;
// Patient read timeouts, so that load on the test machine cannot split a reply; rows whose
// subject is a timeout say their own.
constexpr const char* PATIENT = "100,10,2000";
const std::string REQUEST = "f4,56,01,b5";
const std::string FRAME =
    "f4,95,01,1f,c7,00,00,96,00,00,00,00,00,96,04,14,00,40,73,1a,fc,63,02,00,00,02,81,d6,00,fc,"
    "20,00,02,00,54,00,00,00,00,00,00,00,00,4c,00,00,00,00,00,00,00,80,ff,00,01,00,12,7e,00,1a,"
    "f4,00,00,00,00,00,e9";
const std::string LOST = "Can't read from COM port.\nWindows error: Input/output error";

// What the console showed of one sample.
struct Shown {
    std::string stray, request, echo, reply; // "" when the line is missing
    bool badChecksum = false;
    bool headerMissing = false; // exact mode's "Header not received." line
};

std::map<int, Shown> samplesOf(const std::string& out) {
    std::map<int, Shown> samples;
    std::string* last = nullptr; // a multi-line error text goes on in the lines after it
    bool bad = false;
    int current = -1; // the sample of the last numbered line
    for (const std::string& line : linesOf(out)) {
        if (line.rfind("Windows error: ", 0) == 0 && last != nullptr) {
            *last += "\n" + line;
            continue;
        }
        last = nullptr;
        if (line == "Bad Checksum") {
            bad = true;
            continue;
        }
        if (line.rfind("Header not received.", 0) == 0 && current >= 0) {
            samples[current].headerMissing = true;
            continue;
        }
        if (line.size() < 14 || line[12] != ':') continue;
        current = std::stoi(line.substr(8, 4));
        Shown& sample = samples[current];
        const std::string kind = line.substr(0, 8);
        last = kind == "Request "   ? &sample.request
               : kind == "Echo    " ? &sample.echo
               : kind == "Reply   " ? &sample.reply
               : kind == "Stray   " ? &sample.stray
                                    : nullptr;
        if (last == nullptr) continue;
        *last = line.substr(14);
        if (kind == "Reply   ") sample.badChecksum = std::exchange(bad, false);
    }
    return samples;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string all;
    for (const std::string& part : parts) {
        if (part.empty()) continue;
        if (!all.empty()) all += ',';
        all += part;
    }
    return all;
}

// The port is free again: no exclusive hold left on the tty, no lock on it. A device that has
// gone with its far end (the line closed) holds nothing either.
bool portFree(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno != EBUSY;
    int exclusive = 0;
    const bool free = ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive == 0 &&
                      flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
}

// Every sample sent its request and got its echo and the whole frame back, and nothing else
// came (unless `strayAhead`: bytes of an earlier sample's, taken off before the request).
void whole(const Shown& s, int n, bool strayAhead = false) {
    EXPECT_EQ(s.request, REQUEST) << "sample " << n;
    EXPECT_EQ(s.echo, REQUEST) << "sample " << n;
    if (!strayAhead) {
        EXPECT_EQ(s.stray, "") << "sample " << n;
    }
    EXPECT_EQ(s.reply, FRAME) << "sample " << n;
    EXPECT_FALSE(s.badChecksum) << "sample " << n;
    EXPECT_FALSE(s.headerMissing) << "sample " << n;
}

using Samples = std::map<int, Shown>;

struct FaultRow {
    const char* name;
    std::vector<std::string> sim;   // the fault switches
    std::vector<std::string> kurto; // after -p <device>, -n and -t
    const char* timeouts;
    int samples;
    int status; // 0: the samples ran; 3: the link was lost mid-run
    // The samples the fault hits, and what each of them shows; every other sample is whole.
    std::function<bool(int)> hit;
    std::function<void(const Shown&, int)> spoilt;
    // Or what the run shows as a whole, for faults whose effect runs across samples.
    std::function<void(const Samples&)> shows;
};

void PrintTo(const FaultRow& row, std::ostream* out) {
    *out << row.name;
}

// "Every Nth" counts the answered requests from 1.
bool everySecond(int sample) {
    return sample % 2 == 1;
}

bool none(int) {
    return false;
}

const FaultRow faultRows[] = {
    {"BadChecksums",
     {"--bad-checksum-every", "2"},
     {"-w", "20"},
     PATIENT,
     6,
     0,
     everySecond,
     [](const Shown& s, int n) {
         EXPECT_TRUE(s.badChecksum) << n;
         EXPECT_EQ(s.reply.size(), FRAME.size()) << n;
         EXPECT_EQ(s.reply.substr(0, FRAME.size() - 2), FRAME.substr(0, FRAME.size() - 2)) << n;
     },
     nullptr},
    {"TruncatedReplies",
     {"--truncate-every", "2"},
     {"-w", "20"},
     PATIENT,
     6,
     0,
     everySecond,
     [](const Shown& s, int n) {
         EXPECT_TRUE(s.badChecksum) << n;
         EXPECT_EQ(s.reply, FRAME.substr(0, 33 * 3 - 1)) << n; // half of its 67 bytes
     },
     nullptr},
    // A dropped reply costs the whole read timeout: a short one keeps the row quick.
    {"NoReply",
     {"--drop-every", "3"},
     {"-w", "20"},
     "100,10,300",
     6,
     0,
     [](int n) { return n % 3 == 2; },
     [](const Shown& s, int n) {
         EXPECT_EQ(s.echo, REQUEST) << n;
         EXPECT_EQ(s.reply, "") << n;
     },
     nullptr},
    // Noise after the echo is no part of the echo, nor of the reply, which begins with the
    // unit's id and a length byte: it is shown as stray, and the reply is whole.
    {"StrayBytesBeforeTheReply",
     {"--garbage-every", "2"},
     {"-w", "20"},
     PATIENT,
     6,
     0,
     everySecond,
     [](const Shown& s, int n) {
         EXPECT_EQ(s.echo, REQUEST) << n;
         EXPECT_EQ(s.stray, "00,ff") << n;
         EXPECT_EQ(s.reply, FRAME) << n;
         EXPECT_FALSE(s.badChecksum) << n;
     },
     nullptr},
    // The third reply pauses longer than t1: its read ends at the pause, and the next request goes
    // out into the pause, while the unit is still sending it: the unit does not hear it, as on
    // the one-wire line. That reply is cut and flagged, the tail is shown once, as stray, and the
    // request that went into the pause gets no reply; the samples after are whole.
    {"GapInsideAReplyLongerThanT1",
     {"--gap-ms", "300", "--gap-at", "3"},
     {"-w", "20"},
     PATIENT,
     6,
     0,
     nullptr,
     nullptr,
     [](const Samples& s) {
         for (int n : {0, 1, 4, 5})
             whole(s.at(n), n);
         EXPECT_TRUE(s.at(2).badChecksum);
         EXPECT_EQ(s.at(2).reply, FRAME.substr(0, s.at(2).reply.size()));
         EXPECT_LT(s.at(2).reply.size(), FRAME.size());
         EXPECT_EQ(s.at(3).reply, "");
         EXPECT_EQ(joined({s.at(2).reply, s.at(3).stray}), FRAME);
     }},
    // A length byte below 0x55 begins no frame: what came is shown as stray, read until the line
    // goes quiet, and no reply came, so nothing is logged.
    {"ExactModeLengthByteBelow55",
     {"--bad-length"},
     {"-x", "-w", "20"},
     PATIENT,
     3,
     0,
     [](int) { return true; },
     [](const Shown& s, int n) {
         EXPECT_EQ(s.echo, REQUEST) << n;
         EXPECT_EQ(s.stray.substr(0, 18), "f4,54,01,1f,c7,00,") << n;
         EXPECT_EQ(s.stray.size(), FRAME.size()) << n;
         EXPECT_TRUE(s.headerMissing) << n;
         EXPECT_EQ(s.reply, "") << n;
     },
     nullptr},
    // Exact mode meets the same faults with its framing: the header is found behind the noise
    // ahead of it, a cut reply ends by t1 as well, and a reply that never comes leaves its
    // header missing.
    {"ExactModeStrayBytesBeforeTheHeader",
     {"--garbage-every", "2"},
     {"-x", "-w", "20"},
     PATIENT,
     4,
     0,
     everySecond,
     [](const Shown& s, int n) {
         EXPECT_EQ(s.stray, "00,ff") << n;
         EXPECT_EQ(s.reply, FRAME) << n;
         EXPECT_FALSE(s.badChecksum) << n;
     },
     nullptr},
    {"ExactModeTruncatedReplies",
     {"--truncate-every", "2"},
     {"-x", "-w", "20"},
     PATIENT,
     4,
     0,
     everySecond,
     [](const Shown& s, int n) {
         EXPECT_EQ(s.reply, FRAME.substr(0, 33 * 3 - 1)) << n;
         EXPECT_TRUE(s.badChecksum) << n;
     },
     nullptr},
    {"ExactModeNoReply",
     {"--drop-every", "2"},
     {"-x", "-w", "20"},
     "100,10,300",
     4,
     0,
     everySecond,
     [](const Shown& s, int n) {
         EXPECT_EQ(s.echo, REQUEST) << n;
         EXPECT_TRUE(s.headerMissing) << n;
         EXPECT_EQ(s.reply, "") << n;
     },
     nullptr},
    // An echo that never comes: the search for it takes what does come, shown as the Echo line,
    // and the reply read finds nothing more.
    {"NoEchoWhileOneIsExpected",
     {"--no-echo"},
     {"-w", "20"},
     "100,10,200",
     3,
     0,
     [](int) { return true; },
     [](const Shown& s, int n) {
         EXPECT_EQ(s.echo, FRAME) << n;
         EXPECT_EQ(s.reply, "") << n;
     },
     nullptr},
    // A USB bridge's latency timer: bytes come in bursts.
    {"BurstsEvery16Ms", {"--burst-ms", "16"}, {"-w", "20"}, PATIENT, 6, 0, none, nullptr, nullptr},
    {"BurstsEvery1Ms", {"--burst-ms", "1"}, {"-w", "20"}, PATIENT, 6, 0, none, nullptr, nullptr},
    // Other modules' frames in the middle of a sample: what comes while the reply is read is
    // read with it, what waits before a request is taken off first and shown as stray. The echo
    // is always the request's and the whole frame is always there.
    {"ChatterInTheMiddleOfASample",
     {"--chatter-ms", "150"},
     {"-w", "100"},
     PATIENT,
     5,
     0,
     [](int) { return true; },
     [](const Shown& s, int n) {
         EXPECT_EQ(s.echo, REQUEST) << n;
         EXPECT_THAT(s.reply, HasSubstr(FRAME)) << n;
     },
     nullptr},
    // The line closed after three replies (an unplugged adapter): that sample's echo and reply
    // say the read failed, the next send fails, and the run ends with the lost link's status.
    {"LineClosedMidRun",
     {"--hangup-after", "3"},
     {"-w", "20"},
     PATIENT,
     5,
     3,
     nullptr,
     nullptr,
     [](const Samples& s) {
         for (int n : {0, 1, 2})
             whole(s.at(n), n);
         EXPECT_EQ(s.at(3).echo, LOST);
         EXPECT_EQ(s.at(3).reply, LOST);
         EXPECT_EQ(s.at(4).request, "Can't write to COM port.\nWindows error: Input/output error");
         EXPECT_EQ(s.size(), 5u) << "nothing after the failed send";
     }},
    // The same in exact mode, with no echo to read first: the header read is the one that
    // fails, in the last sample, and that too is a lost link.
    {"ExactModeLineClosedInTheLastSample",
     {"--no-echo", "--hangup-after", "3"},
     {"-x", "-e", "-w", "20"},
     PATIENT,
     4,
     3,
     nullptr,
     nullptr,
     [](const Samples& s) {
         for (int n : {0, 1, 2})
             EXPECT_EQ(s.at(n).reply, FRAME) << n;
         EXPECT_EQ(s.at(3).request, REQUEST);
         EXPECT_TRUE(s.at(3).headerMissing);
         EXPECT_EQ(s.at(3).reply, "");
     }},
};

class KurtoLineFault : public testing::TestWithParam<FaultRow> {
  protected:
    void SetUp() override { ASSERT_FALSE(dir.empty()); }
    TempFolder tempFolder{"kurto_fault"};
    std::string dir = tempFolder.path;
};

TEST_P(KurtoLineFault, ShowsWhatCameLogsWhatItShowedAndLeavesAllClean) {
    const FaultRow& row = GetParam();
    std::vector<std::string> simArgs{"--frames", FIXTURE_FRAMES};
    simArgs.insert(simArgs.end(), row.sim.begin(), row.sim.end());
    SimProcess sim = startSim(simArgs);
    ASSERT_EQ(sim.path.rfind("/dev/", 0), 0u);

    // A terminal of its own, so that what kurto does to it (key mode) is seen undone.
    int master = -1, terminal = -1;
    ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
    std::vector<std::string> args{
        "-p", sim.path, "-t", row.timeouts, "-n", std::to_string(row.samples), "-f", "faults"};
    args.insert(args.end(), row.kurto.begin(), row.kurto.end());
    KurtoProcess kurto = startKurto(args, dir, KURTO_EXE, terminal);
    const KurtoRun run = finishKurto(kurto, BOUND, [](pid_t, const std::string&) {});

    EXPECT_FALSE(run.overran) << run.out;
    EXPECT_TRUE(run.exitedWith(row.status)) << run.status << "\n" << run.out;
    const Samples samples = samplesOf(run.out);
    if (row.status == 0) {
        EXPECT_EQ(samples.size(), static_cast<std::size_t>(row.samples)) << run.out;
        for (const auto& [n, sample] : samples)
            EXPECT_EQ(sample.request, REQUEST) << "every sample sent, sample " << n;
    }
    for (const auto& [n, sample] : samples) {
        if (!row.hit) break;
        if (row.hit(n))
            row.spoilt(sample, n);
        else
            whole(sample, n);
    }
    if (row.shows) row.shows(samples);

    // The log holds exactly the replies shown, in order: the frames, not the error texts.
    std::vector<std::string> shown;
    for (const auto& [n, sample] : samples)
        if (!sample.reply.empty() && sample.reply.find(' ') == std::string::npos)
            shown.push_back(sample.reply);
    const auto logged = linesOf(readFile(dir + "/faults.alg"), "\r\n");
    ASSERT_EQ(logged.size(), shown.size()) << run.out;
    for (std::size_t i = 0; i < shown.size(); ++i)
        EXPECT_THAT(logged[i], testing::EndsWith(loggedTail(shown[i]))) << i;

    termios mode{};
    ASSERT_EQ(tcgetattr(terminal, &mode), 0);
    EXPECT_TRUE((mode.c_lflag & ICANON) && (mode.c_lflag & ECHO)) << "the key mode is undone";
    close(terminal);
    close(master);
    EXPECT_TRUE(portFree(sim.path)) << "the port is still held";
    stopSim(sim);
}

INSTANTIATE_TEST_SUITE_P(Rows, KurtoLineFault, testing::ValuesIn(faultRows),
                         [](const testing::TestParamInfo<FaultRow>& row) {
                             return std::string(row.param.name);
                         });

} // namespace
