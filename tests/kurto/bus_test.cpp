// SPDX-License-Identifier: MIT
// A bus that other modules keep busy: the built kurto against aldlsim with its body computer on
// the line (id F1, a frame every 100 ms or so), quieted with -s, resumed at the end, and several
// requests a sample. What the simulator's transcript says is the judge: which frames it sent and
// when, when the body computer was silenced and resumed, and whether a request ever collided.
#include "kurto_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#ifndef BUS_RUN_SECONDS
#define BUS_RUN_SECONDS 8
#endif

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;

// Patient enough for a loaded machine; exact mode ends each read at the reply's last byte.
const char* const PATIENT = "100,10,2000";
const std::string SILENCE = "f1,56,08,b1";
const std::string RESUME = "f1,56,09,b0";

struct Event {
    long long us = 0;
    std::string what;                // "chatter", "silence", "resume", "collision", "rx", "tx", ...
    std::vector<std::uint8_t> bytes; // of rx, tx and chatter lines
};

std::vector<Event> eventsOf(const std::string& transcript) {
    std::vector<Event> events;
    for (const std::string& line : linesOf(transcript)) {
        std::istringstream in(line);
        Event e;
        in >> e.us >> e.what;
        for (std::string hex; in >> hex;)
            e.bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex, nullptr, 16)));
        events.push_back(e);
    }
    return events;
}

std::vector<std::uint8_t> bytesOfLogLine(const std::string& line) {
    std::vector<std::uint8_t> bytes;
    std::istringstream in(line.substr(line.find(',') + 1));
    for (std::string n; std::getline(in, n, ',');)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(n)));
    return bytes;
}

std::size_t count(const std::vector<Event>& events, const std::string& what) {
    return static_cast<std::size_t>(std::count_if(events.begin(), events.end(),
                                                  [&](const Event& e) { return e.what == what; }));
}

// Everything the simulator sent the tool, in one string of bytes.
std::vector<std::uint8_t> sentBytes(const std::vector<Event>& events) {
    std::vector<std::uint8_t> sent;
    for (const Event& e : events)
        if (e.what == "tx") sent.insert(sent.end(), e.bytes.begin(), e.bytes.end());
    return sent;
}

class KurtoBus : public testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(dir.empty()); }
    void TearDown() override {
        ::stopSim(sim);
        if (HasFailure()) std::printf("transcript:\n%s", readFile(transcriptPath()).c_str());
    }
    std::string transcriptPath() const { return dir + "/transcript.txt"; }

    void startSim(std::vector<std::string> options) {
        options.insert(options.end(), {"--transcript", transcriptPath()});
        sim = ::startSim(options);
        ASSERT_EQ(sim.path.rfind("/dev/", 0), 0u) << "aldlsim did not start";
    }
    // Ends the simulator, so its transcript is written out, and reads it.
    std::vector<Event> finish() {
        ::stopSim(sim);
        return eventsOf(readFile(transcriptPath()));
    }
    // Runs kurto on the simulator's line; `during` may steer it as in finishKurto.
    template <typename During> KurtoRun kurto(std::vector<std::string> args, During during) {
        args.insert(args.begin(), {"-p", sim.path});
        KurtoProcess process = startKurto(args, dir);
        return finishKurto(process, 90s, during);
    }
    KurtoRun kurto(std::vector<std::string> args) {
        return kurto(std::move(args), [](pid_t, const std::string&) {});
    }

    TempFolder folder{"kurto_bus"};
    const std::string& dir = folder.path;
    SimProcess sim;
};

// Polling a chattering bus for a while with the silence on: every log line is a whole frame of
// the engine unit's, as the simulator sent it, in order, and every reply it sent is logged; the
// silence goes out again before the module resumes by itself (3 s here), so no chatter frame
// goes out from the first silence to the resume at the end (after the Ctrl+C), and no request
// ever collides. BUS_RUN_SECONDS long: 8 s in the default run, 60 s under the label "long".
TEST_F(KurtoBus, SilencedBusLogsNothingButTheEngineUnitsRepliesUntilTheResume) {
    startSim({"--chatter-ms", "100", "--silence-s", "3"});
    const auto startedAt = std::chrono::steady_clock::now();
    bool stopped = false; // a second Ctrl+C would end kurto at once, before its resume
    const KurtoRun run = kurto({"-r", "f4 57 01 00", "-s", "f1 56 08", "-i", "30,300", "-a", "1000",
                                "-x", "-w", "0", "-t", PATIENT, "-n", "1000000", "-f", "bus"},
                               [&](pid_t pid, const std::string&) {
                                   if (!stopped && std::chrono::steady_clock::now() - startedAt >
                                                       std::chrono::seconds(BUS_RUN_SECONDS)) {
                                       kill(pid, SIGINT);
                                       stopped = true;
                                   }
                               });
    EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGINT) << run.status;
    const std::vector<Event> events = finish();

    const auto logged = linesOf(readFile(dir + "/bus.alg"), "\r\n");
    ASSERT_GE(logged.size(), static_cast<std::size_t>(BUS_RUN_SECONDS) * 5) << run.out;
    const std::vector<std::uint8_t> sent = sentBytes(events);
    auto from = sent.begin();
    for (const std::string& line : logged) {
        const std::vector<std::uint8_t> frame = bytesOfLogLine(line);
        ASSERT_EQ(frame.size(), 64u) << line;
        ASSERT_EQ(std::vector<std::uint8_t>(frame.begin(), frame.begin() + 3),
                  (std::vector<std::uint8_t>{0xf4, 0x92, 0x01}))
            << line;
        ASSERT_EQ(sum8(frame), 0) << line;
        const auto at = std::search(from, sent.end(), frame.begin(), frame.end());
        ASSERT_NE(at, sent.end()) << "not sent whole, in its order: " << line;
        from = at + static_cast<long>(frame.size());
    }
    // The engine unit answered every request; the last answer may be the one the stop cut.
    const std::size_t answered = count(events, "data");
    EXPECT_GE(logged.size() + 1, answered);
    EXPECT_EQ(linesStarting(run.out, "Reply").size(), logged.size());

    EXPECT_EQ(count(events, "collision"), 0u);
    const auto firstSilence = std::find_if(events.begin(), events.end(),
                                           [](const Event& e) { return e.what == "silence"; });
    const auto resume = std::find_if(events.begin(), events.end(),
                                     [](const Event& e) { return e.what == "resume"; });
    ASSERT_NE(firstSilence, events.end());
    ASSERT_NE(resume, events.end())
        << "the resume request after the Ctrl+C; kurto said, at the end:\n"
        << run.out.substr(run.out.size() - std::min<std::size_t>(run.out.size(), 1500));
    EXPECT_EQ(
        std::count_if(firstSilence, resume, [](const Event& e) { return e.what == "chatter"; }), 0);
    // Sent again every second or so (at the next sample's start), before the module's own 3 s
    // were up.
    EXPECT_GE(count(events, "silence"), static_cast<std::size_t>(BUS_RUN_SECONDS) * 3 / 4);
    long long lastUs = firstSilence->us;
    for (auto e = firstSilence; e != resume; ++e) {
        if (e->what != "silence") continue;
        EXPECT_LT(e->us - lastUs, 3000000) << "the module would have resumed by itself";
        lastUs = e->us;
    }
    EXPECT_THAT(run.out, HasSubstr("Quiet      0: " + SILENCE + "\nRequest    0: f4,57,01,00,b4"));
    EXPECT_THAT(linesStarting(run.out, "Resume").back(), HasSubstr(": " + RESUME));
    EXPECT_THAT(run.out, Not(HasSubstr("(no answer)")));
}

// The module that lets the first two silence requests pass, and the one that never goes quiet:
// the tries are shown, the samples begin only on a quiet bus, and a bus that stays busy ends the
// run with its own status, the ids that kept talking named and nothing logged. The resume goes
// out in both.
TEST_F(KurtoBus, SilenceIsTriedUntilTheBusIsQuietOrTheTriesRunOut) {
    const struct {
        const char* name;
        const char* ignored;
        int status;
        std::size_t unanswered;
        std::size_t logged;
    } cases[] = {
        {"IgnoresTwo", "2", 0, 2, 3},
        {"NeverQuiet", "1000000", 4, 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startSim({"--chatter-ms", "50", "--ignore-silence", c.ignored});
        std::remove((dir + "/tries.alg").c_str());
        const KurtoRun run = kurto({"-s", "f1 56 08", "-i", "30,200", "-k", "4", "-x", "-w", "0",
                                    "-t", PATIENT, "-n", "3", "-f", "tries"});
        const std::vector<Event> events = finish();
        EXPECT_TRUE(run.exitedWith(c.status)) << run.status << "\n" << run.out;
        const auto quiet = linesStarting(run.out, "Quiet");
        EXPECT_EQ(static_cast<std::size_t>(std::count(quiet.begin(), quiet.end(),
                                                      "Quiet      0: " + SILENCE + " (no answer)")),
                  c.unanswered)
            << run.out;
        EXPECT_EQ(linesOf(readFile(dir + "/tries.alg"), "\r\n").size(), c.logged);
        EXPECT_EQ(linesStarting(run.out, "Reply").size(), c.logged);
        if (c.status == 4) {
            EXPECT_THAT(run.out, HasSubstr("Error: the bus did not go quiet after 4 silence "
                                           "requests: f1 kept talking; nothing is sent to the "
                                           "unit.\n"));
            EXPECT_THAT(receivedIn(readFile(transcriptPath())), Not(HasSubstr("f4")));
        }
        EXPECT_EQ(linesStarting(run.out, "Resume").size(), 1u) << run.out;
        EXPECT_THAT(receivedIn(readFile(transcriptPath())), testing::EndsWith("f1 56 09 b0"));
        EXPECT_EQ(count(events, "collision"), 0u);
    }
}

// Two requests a sample: sent in turn, each with its echo, pause and reply, the lines naming the
// sample and the request's place, and the log holding every reply in order: message 0 (64
// bytes) and message 2 (57) alternating. In both read modes, on a silenced bus.
TEST_F(KurtoBus, TwoRequestsAlternateInTheLog) {
    for (const char* mode : {"-x", "-e"}) {
        SCOPED_TRACE(mode);
        const bool noEcho = mode == std::string("-e");
        std::vector<std::string> simArgs{"--chatter-ms", "100"};
        if (noEcho) simArgs.push_back("--no-echo");
        startSim(simArgs);
        std::remove((dir + "/two.alg").c_str());
        const KurtoRun run =
            kurto({"-r", "f4 57 01 00; f4 57 01 02", "-s", "f1 56 08", "-i", "30,300", mode, "-w",
                   "10", "-t", PATIENT, "-n", "3", "-f", "two"});
        finish();
        EXPECT_TRUE(run.exitedWith(0)) << run.status << "\n" << run.out;
        EXPECT_THAT(run.out, HasSubstr("Info: Request: f4,57,01,00,b4; f4,57,01,02,b2\n"));
        const auto logged = linesOf(readFile(dir + "/two.alg"), "\r\n");
        ASSERT_EQ(logged.size(), 6u) << run.out;
        const auto replies = linesStarting(run.out, "Reply");
        ASSERT_EQ(replies.size(), 6u);
        for (std::size_t i = 0; i < logged.size(); ++i) {
            const std::vector<std::uint8_t> frame = bytesOfLogLine(logged[i]);
            const bool second = i % 2 == 1;
            EXPECT_EQ(frame.size(), second ? 57u : 64u) << i;
            EXPECT_EQ(frame[1], second ? 0x8b : 0x92) << i;
            EXPECT_EQ(sum8(frame), 0) << i;
            char place[32];
            std::snprintf(place, sizeof place, "Reply   %4zu.%d: ", i / 2, second ? 2 : 1);
            EXPECT_EQ(replies[i].rfind(place, 0), 0u) << replies[i];
            EXPECT_THAT(logged[i], testing::EndsWith(loggedTail(replies[i].substr(16))));
        }
        if (!noEcho) {
            EXPECT_THAT(run.out, HasSubstr("Request    1.2: f4,57,01,02,b2\nEcho       1.2: "
                                           "f4,57,01,02,b2\nReply      1.2: f4,8b,01,"));
        }
    }
}

// The resume request at every ending that can still send, once; -u gives another or none, and a
// lost link says it could not be sent.
TEST_F(KurtoBus, ResumeGoesOutAtEveryEndingThatCanStillSend) {
    const struct {
        const char* name;
        std::vector<std::string> sim, kurto;
        int stopBy;           // 0: the run ends by itself
        const char* resume;   // what the Resume line shows after its label, "" for no line
        const char* received; // how what the simulator received ends ("" for no resume)
        int status;
    } cases[] = {
        {"SamplesDone", {}, {"-n", "2"}, 0, "f1,56,09,b0", "f1 56 09 b0", 0},
        {"CtrlC", {}, {"-n", "100000"}, SIGINT, "f1,56,09,b0", "f1 56 09 b0", -1},
        {"Terminated", {}, {"-n", "100000"}, SIGTERM, "f1,56,09,b0", "f1 56 09 b0", -1},
        {"ModeZero", {}, {"-n", "2", "-u", "f1 56 00"}, 0, "f1,56,00,b9", "f1 56 00 b9", 0},
        {"Off", {}, {"-n", "2", "-u", "off"}, 0, "", "f4 57 01 00 b4", 0},
        {"LinkLost",
         {"--hangup-after", "3"},
         {"-n", "10"},
         0,
         "f1,56,09,b0 could not be sent: Can't write to COM port.",
         "",
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> simArgs{"--chatter-ms", "100"};
        simArgs.insert(simArgs.end(), c.sim.begin(), c.sim.end());
        startSim(simArgs);
        std::vector<std::string> args{"-r", "f4 57 01 00", "-s", "f1 56 08", "-i",   "30,300",
                                      "-x", "-w",          "0",  "-t",       PATIENT};
        args.insert(args.end(), c.kurto.begin(), c.kurto.end());
        bool stopped = false;
        const KurtoRun run = kurto(args, [&](pid_t pid, const std::string& out) {
            if (c.stopBy != 0 && !stopped && linesStarting(out, "Reply").size() >= 3) {
                kill(pid, c.stopBy);
                stopped = true;
            }
        });
        finish();
        if (c.status >= 0)
            EXPECT_TRUE(run.exitedWith(c.status)) << run.status << "\n" << run.out;
        else
            EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == c.stopBy) << run.status;
        const auto resumes = linesStarting(run.out, "Resume");
        if (c.resume[0] == '\0') {
            EXPECT_TRUE(resumes.empty()) << run.out;
        } else {
            ASSERT_EQ(resumes.size(), 1u) << run.out;
            EXPECT_EQ(resumes[0].substr(14, std::string(c.resume).size()), c.resume) << resumes[0];
        }
        const std::string received = receivedIn(readFile(transcriptPath()));
        if (c.received[0] != '\0') {
            EXPECT_THAT(received, testing::EndsWith(c.received));
        }
    }
}

// Microseconds on CLOCK_MONOTONIC now, the clock of the simulator's transcript.
long long monotonicUs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}

// When each event of a kind happened, in microseconds.
std::vector<long long> timesOf(const std::vector<Event>& events, const std::string& what) {
    std::vector<long long> at;
    for (const Event& e : events)
        if (e.what == what) at.push_back(e.us);
    return at;
}

// Chatter frames from the first silence request to the resume at the end.
long chatterWhileSilenced(const std::vector<Event>& events) {
    const auto first = std::find_if(events.begin(), events.end(),
                                    [](const Event& e) { return e.what == "silence"; });
    const auto resume =
        std::find_if(first, events.end(), [](const Event& e) { return e.what == "resume"; });
    return std::count_if(first, resume, [](const Event& e) { return e.what == "chatter"; });
}

// A stop while the first silence requests are still being tried ends the tries, and the resume
// goes out all the same: the module may have heard one of them. Nothing goes to the unit.
TEST_F(KurtoBus, AStopDuringTheSilenceTriesStillSendsTheResume) {
    startSim({"--chatter-ms", "50", "--ignore-silence", "1000000"});
    bool stopped = false;
    const KurtoRun run = kurto({"-r", "f4 57 01 00", "-s", "f1 56 08", "-i", "30,300", "-k", "5",
                                "-x", "-w", "0", "-t", PATIENT, "-n", "3"},
                               [&](pid_t pid, const std::string& out) {
                                   if (stopped || linesStarting(out, "Quiet").empty()) return;
                                   kill(pid, SIGINT);
                                   stopped = true;
                               });
    finish();
    EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGINT) << run.status;
    EXPECT_LT(linesStarting(run.out, "Quiet").size(), 5u) << run.out;
    EXPECT_EQ(linesStarting(run.out, "Resume").size(), 1u) << run.out;
    const std::string received = receivedIn(readFile(transcriptPath()));
    EXPECT_THAT(received, testing::EndsWith("f1 56 09 b0"));
    EXPECT_THAT(received, Not(HasSubstr("f4")));
}

// -n 0 with -s opens the port and closes it: no silence request, no resume, nothing at all.
TEST_F(KurtoBus, SilenceWithNoSamplesSendsNothing) {
    startSim({"--chatter-ms", "100"});
    const KurtoRun run = kurto({"-s", "f1 56 08", "-n", "0"});
    finish();
    EXPECT_TRUE(run.exitedWith(0)) << run.status << run.out;
    EXPECT_TRUE(linesStarting(run.out, "Quiet").empty());
    EXPECT_TRUE(linesStarting(run.out, "Resume").empty());
    EXPECT_EQ(receivedIn(readFile(transcriptPath())), "");
}

// A stop in the -w pause right after the echo, while the reply is still coming (it pauses 90 ms
// a third of the way in, within t1): the resume waits for the reply's end and goes out after
// it, never over its rest; a reply in whole when the stop came would be logged.
TEST_F(KurtoBus, AStopInThePauseSendsTheResumeAfterTheReply) {
    startSim({"--chatter-ms", "100", "--gap-ms", "90"});
    bool stopped = false;
    const KurtoRun run = kurto({"-r", "f4 57 01 00", "-s", "f1 56 08", "-i", "30,300", "-w", "3000",
                                "-t", PATIENT, "-n", "5", "-f", "paused"},
                               [&](pid_t pid, const std::string& out) {
                                   if (stopped || linesStarting(out, "Echo").empty()) return;
                                   kill(pid, SIGTERM);
                                   stopped = true;
                               });
    const std::vector<Event> events = finish();
    EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGTERM) << run.status;
    EXPECT_EQ(count(events, "collision"), 0u);
    const auto data =
        std::find_if(events.begin(), events.end(), [](const Event& e) { return e.what == "data"; });
    ASSERT_NE(data, events.end());
    const auto resume = std::find_if(events.begin(), events.end(),
                                     [](const Event& e) { return e.what == "resume"; });
    ASSERT_NE(resume, events.end()) << run.out;
    // The reply's bytes all went out before the resume request came.
    long long lastReplyByte = 0;
    for (auto e = data; e != events.end(); ++e)
        if (e->what == "tx")
            lastReplyByte = std::max(lastReplyByte, e->us);
        else if (e->what == "rx")
            break;
    long long resumeAt = 0;
    for (const Event& e : events)
        if (e.what == "rx" && e.bytes == hexBytes("f1 56 09 b0")) resumeAt = e.us;
    EXPECT_GT(resumeAt, lastReplyByte);
    const auto logged = linesOf(readFile(dir + "/paused.alg"), "\r\n");
    EXPECT_EQ(logged.size(), linesStarting(run.out, "Reply").size());
    for (const std::string& line : logged)
        EXPECT_EQ(bytesOfLogLine(line).size(), 64u) << line;
}

// A stop a second into the -w pause on a silenced bus: the reply came whole long before, so it
// is shown and logged, nothing of it is stray, and the resume follows it.
TEST_F(KurtoBus, AStopInThePauseKeepsTheWholeReplyBeforeTheResume) {
    startSim({"--chatter-ms", "100"});
    std::chrono::steady_clock::time_point echoed{};
    bool stopped = false;
    const KurtoRun run = kurto({"-r", "f4 57 01 00", "-s", "f1 56 08", "-i", "30,300", "-w", "3000",
                                "-t", PATIENT, "-n", "5", "-f", "kept"},
                               [&](pid_t pid, const std::string& out) {
                                   if (stopped || linesStarting(out, "Echo").empty()) return;
                                   const auto now = std::chrono::steady_clock::now();
                                   if (echoed == std::chrono::steady_clock::time_point{})
                                       echoed = now;
                                   if (now - echoed < 1s) return;
                                   kill(pid, SIGTERM);
                                   stopped = true;
                               });
    finish();
    EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGTERM) << run.status;
    const auto logged = linesOf(readFile(dir + "/kept.alg"), "\r\n");
    ASSERT_EQ(logged.size(), 1u) << run.out;
    EXPECT_EQ(bytesOfLogLine(logged[0]).size(), 64u);
    EXPECT_THAT(run.out, HasSubstr("Echo       0: f4,57,01,00,b4\nReply      0: f4,92,01,"));
    EXPECT_TRUE(linesStarting(run.out, "Stray").empty()) << run.out;
    EXPECT_THAT(linesStarting(run.out, "Resume").back(), HasSubstr(": " + RESUME));
}

// A second stop while the resume still waits for a quiet line (here one that never goes quiet,
// so the wait would last its full second) sends it at once, and the run ends by the signal.
TEST_F(KurtoBus, ASecondStopSendsTheResumeAtOnce) {
    startSim({"--chatter-ms", "40", "--ignore-silence", "1000000"});
    int stops = 0;
    long long secondAt = 0;
    std::chrono::steady_clock::time_point quietShown{};
    const KurtoRun run =
        kurto({"-r", "f4 57 01 00", "-s", "f1 56 08", "-i", "50,100", "-k", "3", "-x", "-w", "0",
               "-t", PATIENT, "-n", "3"},
              [&](pid_t pid, const std::string& out) {
                  const auto now = std::chrono::steady_clock::now();
                  if (stops == 0 && out.find("Info: Use -h") != std::string::npos) {
                      if (quietShown == std::chrono::steady_clock::time_point{}) quietShown = now;
                      if (now - quietShown < 300ms) return; // the port open, the wait under way
                      kill(pid, SIGINT); // in the first silence request's wait for quiet
                      quietShown = {};
                      ++stops;
                  } else if (stops == 1 && !linesStarting(out, "Quiet").empty()) {
                      if (quietShown == std::chrono::steady_clock::time_point{}) quietShown = now;
                      if (now - quietShown < 200ms) return; // the resume's own wait is under way
                      secondAt = monotonicUs();
                      kill(pid, SIGINT);
                      ++stops;
                  }
              });
    const std::vector<Event> events = finish();
    ASSERT_EQ(stops, 2) << run.out;
    EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGINT) << run.status;
    EXPECT_EQ(linesStarting(run.out, "Resume").size(), 1u) << run.out;
    long long resumeAt = 0;
    for (const Event& e : events)
        if (e.what == "rx" && e.bytes == hexBytes("f1 56 09 b0")) resumeAt = e.us;
    ASSERT_GT(resumeAt, 0) << "no resume request went out:\n" << run.out;
    EXPECT_LT(resumeAt - secondAt, 500000) << "the resume waited out its wait for quiet";
}

// -a 1000 on two requests a sample: the silence goes out again once a second or so, not with
// every sample nor every request, over a run of some five seconds.
TEST_F(KurtoBus, TheSilenceIsSentOncePerPeriod) {
    startSim({"--chatter-ms", "100", "--silence-s", "3"});
    const auto startedAt = std::chrono::steady_clock::now();
    bool stopped = false;
    const KurtoRun run = kurto({"-r", "f4 57 01 00; f4 57 01 02", "-s", "f1 56 08", "-i", "30,300",
                                "-a", "1000", "-x", "-w", "0", "-t", PATIENT, "-n", "1000000"},
                               [&](pid_t pid, const std::string&) {
                                   if (stopped || std::chrono::steady_clock::now() - startedAt < 5s)
                                       return;
                                   kill(pid, SIGINT);
                                   stopped = true;
                               });
    const std::vector<Event> events = finish();
    const auto silences = timesOf(events, "silence");
    ASSERT_GE(silences.size(), 3u) << run.out;
    const double seconds = static_cast<double>(silences.back() - silences.front()) / 1e6;
    EXPECT_LE(static_cast<double>(silences.size()), seconds + 2) << run.out;
    EXPECT_GT(linesStarting(run.out, "Reply").size(), 2 * silences.size()) << run.out;
    EXPECT_EQ(chatterWhileSilenced(events), 0);
}

// -a 0: no silence by the clock, but a new one as soon as the module's chatter shows again (it
// resumes by itself after a second here; a frame every 300 ms leaves the line quiet within t1).
TEST_F(KurtoBus, WithoutAPeriodTheSilenceGoesOutWhenChatterShowsAgain) {
    startSim({"--chatter-ms", "300", "--silence-s", "1"});
    const auto startedAt = std::chrono::steady_clock::now();
    bool stopped = false;
    const KurtoRun run =
        kurto({"-r", "f4 57 01 00", "-s", "f1 56 08", "-i", "30,300", "-a", "0", "-x", "-w", "20",
               "-t", PATIENT, "-n", "1000000"},
              [&](pid_t pid, const std::string&) {
                  if (stopped || std::chrono::steady_clock::now() - startedAt < 4500ms) return;
                  kill(pid, SIGINT);
                  stopped = true;
              });
    const std::vector<Event> events = finish();
    EXPECT_GE(timesOf(events, "silence").size(), 3u) << run.out;
    EXPECT_THAT(run.out, HasSubstr("again when chatter shows"));
}

// 40 ms chatter never leaves the line quiet for 50 ms: each wait for quiet goes on for its full
// second before the silence request goes out all the same, and the run ends unquieted.
TEST_F(KurtoBus, TheWaitForQuietGivesUpAfterItsFullTime) {
    startSim({"--chatter-ms", "40", "--ignore-silence", "1000000"});
    const long long startedUs = monotonicUs();
    const KurtoRun run = kurto({"-r", "f4 57 01 00", "-s", "f1 56 08", "-i", "50,100", "-k", "2",
                                "-x", "-w", "0", "-t", PATIENT, "-n", "1"});
    const std::vector<Event> events = finish();
    EXPECT_TRUE(run.exitedWith(4)) << run.status << run.out;
    std::vector<long long> silences;
    for (const Event& e : events)
        if (e.what == "rx" && e.bytes == hexBytes("f1 56 08 b1")) silences.push_back(e.us);
    ASSERT_EQ(silences.size(), 2u) << run.out;
    EXPECT_GE(silences[0] - startedUs, 1000000);
    EXPECT_GE(silences[1] - silences[0], 1000000);
}

// Replies that pause for longer than t1 now and then: a silence request sent into such a pause
// meets the reply's rest and goes unheard. Tried again at once, the module stays quiet; left
// to the next period (2 s), the module (quiet for 3 s after each) would talk in between.
TEST_F(KurtoBus, AnUnansweredSilenceIsTriedAgainAtOnce) {
    startSim({"--chatter-ms", "100", "--silence-s", "3", "--burst-ms", "16", "--gap-ms", "150",
              "--gap-every", "3"});
    const auto startedAt = std::chrono::steady_clock::now();
    bool stopped = false;
    const KurtoRun run =
        kurto({"-r", "f4 57 01 00", "-s", "f1 56 08", "-x", "-w", "0", "-n", "1000000"},
              [&](pid_t pid, const std::string&) {
                  if (stopped || std::chrono::steady_clock::now() - startedAt < 12s) return;
                  kill(pid, SIGINT);
                  stopped = true;
              });
    const std::vector<Event> events = finish();
    ASSERT_THAT(run.out, HasSubstr("(no answer)\n"))
        << "no silence request met a reply's pause; the case did not come up";
    EXPECT_EQ(chatterWhileSilenced(events), 0) << run.out;
}

// With no silence request kurto sends nothing but its requests and shows no line of the new
// kinds, on a quiet bus and a busy one alike.
TEST_F(KurtoBus, WithoutSilenceNothingElseIsSent) {
    startSim({"--chatter-ms", "100"});
    // Short timeouts: a request that met a chatter frame gets no reply, and its read waits t3.
    const KurtoRun run =
        kurto({"-r", "f4 57 01 00", "-x", "-w", "0", "-t", "50,10,300", "-n", "3"});
    finish();
    EXPECT_TRUE(run.exitedWith(0)) << run.status;
    EXPECT_THAT(run.out, Not(HasSubstr("Info: Silence")));
    EXPECT_TRUE(linesStarting(run.out, "Quiet").empty());
    EXPECT_TRUE(linesStarting(run.out, "Resume").empty());
    const std::string received = receivedIn(readFile(transcriptPath()));
    EXPECT_EQ(received, "f4 57 01 00 b4 f4 57 01 00 b4 f4 57 01 00 b4");
}

} // namespace
