// SPDX-License-Identifier: MIT
// The simulator seen from the tool's end of the line: echo, replies, pacing, faults, chatter.
//
// Reads wait for the bytes expected (with bounds of seconds, for loaded machines) and then check
// that nothing more follows, so a slow scheduler can only make a test slower, never wrong.
#include "../support/sim_harness.h"

#include "engine_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <unistd.h>

namespace {

// Longer than any pause the simulator makes on purpose; only reached when something is wrong.
constexpr int kPatienceMs = 3000;
// How long "nothing more" is watched for; a normal reply is complete within about 90 ms.
constexpr int kQuietMs = 250;
// The simulator's own stream: message 0 of A274, F4 92 01, 60 data bytes and the checksum.
constexpr std::size_t kReply = 64;
const std::string kReplyHeader = "f4 92 01";
// The echo of a four-byte request, then the reply.
constexpr std::size_t kEchoAndReply = 4 + kReply;

class SimLine : public ::testing::Test {
  protected:
    void start(std::vector<std::string> args) {
        // Every run keeps a transcript, shown when a test fails, unless the test wants its own.
        if (std::find(args.begin(), args.end(), "--transcript") == args.end()) {
            transcript_ = tempPath("line.txt");
            args.insert(args.end(), {"--transcript", transcript_});
        }
        sim_ = startSim(args);
        ASSERT_FALSE(sim_.path.empty()) << "aldlsim printed no device path";
        fd_ = openLine(sim_.path);
        ASSERT_GE(fd_, 0) << sim_.path;
    }
    // Sends a request and collects the `expected` bytes that should come back.
    Received ask(const std::string& hex, std::size_t expected) {
        EXPECT_TRUE(writeHex(fd_, hex));
        return readLine(fd_, kPatienceMs, expected, 2 * kPatienceMs);
    }
    bool quiet(int ms = kQuietMs) { return readLine(fd_, ms).bytes.empty(); }
    void TearDown() override {
        if (fd_ >= 0) close(fd_);
        if (sim_.pid > 0) {
            EXPECT_EQ(stopSim(sim_), 0);
        }
        if (transcript_.empty()) return;
        if (HasFailure()) std::printf("transcript:\n%s", readFile(transcript_).c_str());
        unlink(transcript_.c_str());
    }
    SimProcess sim_;
    std::string transcript_;
    int fd_ = -1;
};

std::vector<std::uint8_t> slice(const std::vector<std::uint8_t>& v, std::size_t from,
                                std::size_t to = SIZE_MAX) {
    return {v.begin() + static_cast<long>(std::min(from, v.size())),
            v.begin() + static_cast<long>(std::min(to, v.size()))};
}

struct TxLine {
    std::int64_t us;
    std::size_t bytes;
};

std::vector<TxLine> txLines(const std::string& transcript) {
    std::vector<TxLine> lines;
    std::istringstream in(transcript);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        long long us = 0;
        std::string dir, hex;
        fields >> us >> dir;
        if (dir != "tx") continue;
        std::size_t n = 0;
        while (fields >> hex)
            ++n;
        lines.push_back({us, n});
    }
    return lines;
}

void expectGoodFrame(const Received& got) {
    ASSERT_EQ(got.bytes.size(), kEchoAndReply);
    EXPECT_EQ(slice(got.bytes, 4, 7), hexBytes(kReplyHeader));
    EXPECT_EQ(sum8(got.bytes, 4), 0);
}

struct RequestCase {
    const char* name;
    const char* request;
    const char* header; // of the frame that answers it
    std::size_t replyBytes;
};

class SimMode1 : public SimLine, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(SimMode1, EchoThenTheMessagesFrameWithGoodChecksum) {
    start({});
    const RequestCase& c = GetParam();
    const std::size_t requestBytes = hexBytes(c.request).size();
    Received got = ask(c.request, requestBytes + c.replyBytes);
    ASSERT_EQ(got.bytes.size(), requestBytes + c.replyBytes);
    EXPECT_EQ(slice(got.bytes, 0, requestBytes), hexBytes(c.request));
    std::vector<std::uint8_t> frame = slice(got.bytes, requestBytes);
    EXPECT_EQ(slice(frame, 0, 3), hexBytes(c.header));
    EXPECT_EQ(sum8(frame), 0);
    EXPECT_TRUE(quiet());
}

// Kurto's default request gets message 0, as its own request does; message 6 is the sheet's
// 38 data bytes.
INSTANTIATE_TEST_SUITE_P(
    Sim, SimMode1,
    ::testing::Values(RequestCase{"Stream", "f4 56 01 b5", "f4 92 01", 64},
                      RequestCase{"Message0", "f4 57 01 00 b4", "f4 92 01", 64},
                      RequestCase{"Message6", "f4 57 01 06 ae", "f4 7c 01", 42}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(SimLine, DataMovesFromReplyToReply) {
    start({});
    Received first = ask("f4 56 01 b5", kEchoAndReply);
    // More than a second on, so the engine's run time at least has moved: replies one right
    // after the other can fall a period of the model's quicker swings apart and read alike.
    usleep(1100 * 1000);
    Received second = ask("f4 56 01 b5", kEchoAndReply);
    expectGoodFrame(first);
    expectGoodFrame(second);
    EXPECT_NE(first.bytes, second.bytes);
}

TEST_F(SimLine, RepliesHoldTheEngineModelAtTheMomentTheTranscriptGives) {
    std::string transcript = tempPath("model.txt");
    start({"--transcript", transcript});
    std::vector<std::vector<std::uint8_t>> replies;
    for (const char* request : {"f4 57 01 00 b4", "f4 56 01 b5", "f4 57 01 00 b4"}) {
        std::size_t echo = hexBytes(request).size();
        Received got = ask(request, echo + kReply);
        ASSERT_EQ(got.bytes.size(), echo + kReply);
        replies.push_back(slice(got.bytes, echo));
    }
    ASSERT_EQ(stopSim(sim_), 0);
    std::istringstream lines(readFile(transcript));
    unlink(transcript.c_str());
    long long startUs = -1;
    std::vector<long long> dataUs;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        long long us = 0;
        std::string what;
        fields >> us >> what;
        if (what == "start") startUs = us;
        if (what == "data") dataUs.push_back(us);
    }
    ASSERT_GE(startUs, 0);
    ASSERT_EQ(dataUs.size(), replies.size());
    for (std::size_t i = 0; i < replies.size(); ++i) {
        Frame expected;
        buildMode1Frame(expected, kReply, static_cast<double>(dataUs[i] - startUs) / 1e6);
        EXPECT_EQ(replies[i], std::vector<std::uint8_t>(expected.bytes.begin(),
                                                        expected.bytes.begin() + kReply))
            << "reply " << i;
    }
}

TEST_F(SimLine, FramesFileIsReplayedAsRecordedInTurn) {
    // The published reply, then a short one with a bad checksum: both go out as they stand.
    std::string published = readFile(ALDLSIM_FIXTURE);
    const std::string shortFrame = "f4 58 01 00 00 00";
    std::string frames = tempPath("frames.hex");
    {
        FILE* f = std::fopen(frames.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "# two replies\n%s\n%s\n", published.c_str(), shortFrame.c_str());
        std::fclose(f);
    }
    start({"--frames", frames});
    std::vector<std::vector<std::uint8_t>> expected{hexBytes(published), hexBytes(shortFrame),
                                                    hexBytes(published)};
    ASSERT_EQ(expected[0].size(), 67u);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        Received got = ask("f4 56 01 b5", 4 + expected[i].size());
        EXPECT_EQ(slice(got.bytes, 4), expected[i]) << "reply " << i;
        EXPECT_TRUE(quiet());
    }
    unlink(frames.c_str());
}

TEST_F(SimLine, PublishedSendsThePublishedReplyEveryTime) {
    start({"--published"});
    std::vector<std::uint8_t> published = hexBytes(readFile(ALDLSIM_FIXTURE));
    ASSERT_EQ(published.size(), 67u);
    for (const char* request : {"f4 56 01 b5", "f4 57 01 00 b4"}) {
        std::size_t echo = hexBytes(request).size();
        Received got = ask(request, echo + published.size());
        EXPECT_EQ(slice(got.bytes, echo), published) << request;
        EXPECT_TRUE(quiet());
    }
}

TEST_F(SimLine, NoEchoSendsOnlyTheReply) {
    start({"--no-echo"});
    Received got = ask("f4 56 01 b5", kReply);
    ASSERT_EQ(got.bytes.size(), kReply);
    EXPECT_EQ(slice(got.bytes, 0, 3), hexBytes(kReplyHeader));
    EXPECT_TRUE(quiet());
}

TEST_F(SimLine, ReplyBytesSetsLengthByteAndChecksum) {
    start({"--reply-bytes", "45"});
    Received got = ask("f4 56 01 b5", 4 + 45);
    ASSERT_EQ(got.bytes.size(), 4u + 45u);
    EXPECT_EQ(slice(got.bytes, 4, 7), hexBytes("f4 7f 01"));
    EXPECT_EQ(sum8(got.bytes, 4), 0);
    EXPECT_TRUE(quiet());
}

// A baud rate and the least average spacing of bytes it must give (a byte is 10 bit times).
struct RateCase {
    const char* name;
    const char* baud;
    double minUsPerByte;
};

class SimPacing : public SimLine, public ::testing::WithParamInterface<RateCase> {};

TEST_P(SimPacing, BytesKeepTheLineRate) {
    std::string transcript = tempPath("pacing.txt");
    start({"--baud", GetParam().baud, "--transcript", transcript});
    Received got = ask("f4 56 01 b5", kEchoAndReply);
    ASSERT_EQ(got.bytes.size(), kEchoAndReply);
    double spanUs = static_cast<double>(got.atUs.back() - got.atUs.front());
    EXPECT_GE(spanUs / (kEchoAndReply - 1), GetParam().minUsPerByte) << "as the tool received them";
    ASSERT_EQ(stopSim(sim_), 0);
    std::vector<TxLine> lines = txLines(readFile(transcript));
    unlink(transcript.c_str());
    ASSERT_EQ(lines.size(), kEchoAndReply) << "paced bytes go out one a write";
    EXPECT_GE(static_cast<double>(lines.back().us - lines.front().us) / (kEchoAndReply - 1),
              GetParam().minUsPerByte)
        << "as the simulator sent them";
}

// 1.22 ms and 2.44 ms a byte, with a fifth off for the first byte of each run going at once.
INSTANTIATE_TEST_SUITE_P(Sim, SimPacing,
                         ::testing::Values(RateCase{"Baud8192", "8192", 800.0},
                                           RateCase{"Baud4096", "4096", 1700.0}),
                         [](const auto& c) { return std::string(c.param.name); });

TEST_F(SimLine, TurnaroundComesBetweenEchoAndReply) {
    start({"--turnaround-ms", "200"});
    Received got = ask("f4 56 01 b5", kEchoAndReply);
    ASSERT_EQ(got.bytes.size(), kEchoAndReply);
    EXPECT_GE(got.atUs[4] - got.atUs[3], 190000);
}

TEST_F(SimLine, BurstsComeAtTheLatencyTimer) {
    std::string transcript = tempPath("burst.txt");
    start({"--burst-ms", "16", "--transcript", transcript});
    Received got = ask("f4 56 01 b5", kEchoAndReply);
    ASSERT_EQ(got.bytes.size(), kEchoAndReply);
    ASSERT_EQ(stopSim(sim_), 0);
    std::vector<TxLine> lines = txLines(readFile(transcript));
    unlink(transcript.c_str());
    // About 88 ms of line time in 16 ms packets of at most 62 bytes: six or so. A simulator
    // late on a busy machine stretches the line time and may need a few more, never one a byte.
    EXPECT_GE(lines.size(), 2u);
    EXPECT_LE(lines.size(), kEchoAndReply / 4);
    for (const TxLine& line : lines)
        EXPECT_LE(line.bytes, 62u);
}

TEST_F(SimLine, UnpacedSendsWhatIsReadyInOneWrite) {
    std::string transcript = tempPath("unpaced.txt");
    start({"--unpaced", "--transcript", transcript});
    ASSERT_EQ(ask("f4 56 01 b5", kEchoAndReply).bytes.size(), kEchoAndReply);
    ASSERT_EQ(stopSim(sim_), 0);
    std::vector<TxLine> lines = txLines(readFile(transcript));
    unlink(transcript.c_str());
    EXPECT_LE(lines.size(), 3u);
}

// One switch: the sizes that come back for mode 1 requests in a row, then a look at them.
struct FaultCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::size_t> sizes;
    void (*check)(const std::vector<Received>& replies);
};

class SimFault : public SimLine, public ::testing::WithParamInterface<FaultCase> {};

// The longest pause between two bytes of a reply, its echo not counted.
std::int64_t widestGapUs(const Received& reply) {
    std::int64_t widest = 0;
    for (std::size_t i = 5; i < reply.atUs.size(); ++i)
        widest = std::max(widest, reply.atUs[i] - reply.atUs[i - 1]);
    return widest;
}

const FaultCase kFaults[] = {
    {"BadChecksumEvery2",
     {"--bad-checksum-every", "2"},
     {kEchoAndReply, kEchoAndReply, kEchoAndReply},
     [](const std::vector<Received>& r) {
         EXPECT_EQ(sum8(r[0].bytes, 4), 0);
         EXPECT_NE(sum8(r[1].bytes, 4), 0);
         EXPECT_EQ(sum8(r[2].bytes, 4), 0);
     }},
    {"TruncateEvery1",
     {"--truncate-every", "1"},
     {4 + kReply / 2},
     [](const std::vector<Received>& r) {
         EXPECT_EQ(slice(r[0].bytes, 4, 7), hexBytes(kReplyHeader));
     }},
    {"DropEvery2",
     {"--drop-every", "2"},
     {kEchoAndReply, 4, kEchoAndReply},
     [](const std::vector<Received>& r) {
         expectGoodFrame(r[0]);
         EXPECT_EQ(r[1].bytes, hexBytes("f4 56 01 b5")) << "only the echo";
         expectGoodFrame(r[2]);
     }},
    {"GarbageEvery1",
     {"--garbage-every", "1"},
     {4 + 2 + kReply},
     [](const std::vector<Received>& r) {
         EXPECT_EQ(slice(r[0].bytes, 4, 9), hexBytes("00 ff " + kReplyHeader));
         EXPECT_EQ(sum8(r[0].bytes, 6), 0);
     }},
    {"BadLength",
     {"--bad-length"},
     {kEchoAndReply},
     [](const std::vector<Received>& r) {
         EXPECT_LT(r[0].bytes[5], 0x55);
         EXPECT_EQ(sum8(r[0].bytes, 4), 0) << "only the length byte is wrong";
     }},
    {"GapMs",
     {"--gap-ms", "60"},
     {kEchoAndReply, kEchoAndReply},
     [](const std::vector<Received>& r) {
         for (const Received& reply : r) {
             expectGoodFrame(reply);
             EXPECT_GE(widestGapUs(reply), 55000);
         }
     }},
    {"GapEvery2AndAt3",
     {"--gap-ms", "60", "--gap-every", "2", "--gap-at", "3"},
     {kEchoAndReply, kEchoAndReply, kEchoAndReply, kEchoAndReply, kEchoAndReply},
     [](const std::vector<Received>& r) {
         for (std::size_t i = 0; i < r.size(); ++i) {
             expectGoodFrame(r[i]);
             const bool chosen = i == 1 || i == 2 || i == 3;
             // Unchosen replies come at the line rate (1.2 ms a byte), well short of the pause.
             if (chosen)
                 EXPECT_GE(widestGapUs(r[i]), 55000) << "reply " << i + 1;
             else
                 EXPECT_LT(widestGapUs(r[i]), 30000) << "reply " << i + 1;
         }
     }},
};

TEST_P(SimFault, SwitchDoesWhatItSays) {
    start(GetParam().args);
    std::vector<Received> replies;
    for (std::size_t size : GetParam().sizes) {
        replies.push_back(ask("f4 56 01 b5", size));
        ASSERT_EQ(replies.back().bytes.size(), size) << "reply " << replies.size();
        ASSERT_TRUE(quiet()) << "more than expected after reply " << replies.size();
    }
    GetParam().check(replies);
}

INSTANTIATE_TEST_SUITE_P(Sim, SimFault, ::testing::ValuesIn(kFaults),
                         [](const auto& c) { return std::string(c.param.name); });

TEST_F(SimLine, HangupComesAtTheToolsNextRequest) {
    start({"--hangup-after", "2"});
    expectGoodFrame(ask("f4 56 01 b5", kEchoAndReply));
    expectGoodFrame(ask("f4 56 01 b5", kEchoAndReply));
    // The write still goes through; the read after it finds the line gone.
    ASSERT_TRUE(writeHex(fd_, "f4 56 01 b5"));
    Received after = readLine(fd_, kPatienceMs);
    EXPECT_TRUE(after.hangup);
    EXPECT_TRUE(after.bytes.empty());
}

TEST_F(SimLine, HangupComesOnASilentLineToo) {
    start({"--hangup-after", "1"});
    expectGoodFrame(ask("f4 56 01 b5", kEchoAndReply));
    EXPECT_TRUE(readLine(fd_, 5000).hangup);
}

// Requests the unit must not answer get their echo only; the others their own frame back.
struct RequestAnswer {
    const char* name;
    const char* request;
    const char* answer; // after the echo; "" for none
};

class SimRequest : public SimLine, public ::testing::WithParamInterface<RequestAnswer> {};

TEST_P(SimRequest, AnsweredOrIgnored) {
    start({});
    std::vector<std::uint8_t> request = hexBytes(GetParam().request);
    std::vector<std::uint8_t> answer = hexBytes(GetParam().answer);
    Received got = ask(GetParam().request, request.size() + answer.size());
    EXPECT_EQ(slice(got.bytes, 0, request.size()), request);
    EXPECT_EQ(slice(got.bytes, request.size()), answer);
    EXPECT_TRUE(quiet());
}

INSTANTIATE_TEST_SUITE_P(Sim, SimRequest,
                         ::testing::Values(RequestAnswer{"Mode8", "f4 56 08 ae", "f4 56 08 ae"},
                                           RequestAnswer{"Mode9", "f4 56 09 ad", "f4 56 09 ad"},
                                           RequestAnswer{"Mode0", "f4 56 00 b6", "f4 56 00 b6"},
                                           RequestAnswer{"BadChecksum", "f4 56 01 b4", ""},
                                           RequestAnswer{"OtherUnit", "f5 57 01 00 b3", ""},
                                           RequestAnswer{"OtherMode", "f4 56 02 b4", ""},
                                           RequestAnswer{"MessageTheStreamLacks", "f4 57 01 03 b1",
                                                         ""}),
                         [](const auto& c) { return std::string(c.param.name); });

// Stray or lost bytes before a request must not keep the unit from hearing it.
class SimResync : public SimLine, public ::testing::WithParamInterface<const char*> {};

std::string junkName(const ::testing::TestParamInfo<const char*>& info) {
    std::string name = "After";
    for (const char* c = info.param; *c != '\0'; ++c)
        if (*c != ' ') name += *c;
    return name;
}

TEST_P(SimResync, RequestAfterJunkIsAnswered) {
    start({"--no-echo"});
    ASSERT_TRUE(writeHex(fd_, GetParam()));
    Received got = ask("f4 56 01 b5", kReply);
    ASSERT_EQ(got.bytes.size(), kReply);
    EXPECT_EQ(slice(got.bytes, 0, 3), hexBytes(kReplyHeader));
    EXPECT_EQ(sum8(got.bytes), 0);
}

INSTANTIATE_TEST_SUITE_P(Sim, SimResync,
                         ::testing::Values("00", "56", "f4 56 01", "f4 57 01 00 b3", "f4 ff"),
                         junkName);

std::size_t countOf(const std::vector<std::uint8_t>& bytes, const std::string& hex) {
    std::vector<std::uint8_t> pattern = hexBytes(hex);
    std::size_t n = 0;
    for (auto at = bytes.begin();
         (at = std::search(at, bytes.end(), pattern.begin(), pattern.end())) != bytes.end(); ++at)
        ++n;
    return n;
}

// Reads until `hex` has come `times` times (or the patience runs out).
Received readUntil(int fd, const std::string& hex, std::size_t times) {
    Received all;
    for (int i = 0; i < 200 && countOf(all.bytes, hex) < times; ++i) {
        Received more = readLine(fd, kPatienceMs, 1);
        if (more.bytes.empty()) break;
        all.bytes.insert(all.bytes.end(), more.bytes.begin(), more.bytes.end());
    }
    return all;
}

// The body computer's heartbeat, F1 55 and its checksum: one frame in five of its chatter.
const std::string kHeartbeat = "f1 55 ba";

// Its frames as the transcript names them going out: "<usec> chatter <hex>".
std::vector<std::vector<std::uint8_t>> chatterFrames(const std::string& transcript) {
    std::vector<std::vector<std::uint8_t>> frames;
    std::istringstream in(transcript);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t at = line.find(" chatter ");
        if (at != std::string::npos) frames.push_back(hexBytes(line.substr(at + 9)));
    }
    return frames;
}

std::size_t eventsIn(const std::string& transcript, const std::string& event) {
    std::size_t n = 0;
    std::istringstream in(transcript);
    std::string line;
    while (std::getline(in, line))
        if (line.size() > event.size() && line.ends_with(" " + event)) ++n;
    return n;
}

TEST_F(SimLine, ChatterIsTheBodyComputersOwnFramesAsTheTranscriptShows) {
    for (const char* id : {"f1", "BD"}) {
        start({"--chatter-ms", "30", "--chatter-id", id});
        Received got = readLine(fd_, kPatienceMs, 200, 4000);
        ASSERT_EQ(stopSim(sim_), 0);
        sim_ = SimProcess{};
        close(fd_);
        fd_ = -1;
        const std::string transcript = readFile(transcript_);
        const auto frames = chatterFrames(transcript);
        ASSERT_GE(frames.size(), 10u) << id;
        std::vector<std::uint8_t> sent;
        std::set<std::size_t> lengths;
        for (const auto& frame : frames) {
            EXPECT_EQ(frame[0], std::stoul(id, nullptr, 16)) << id;
            EXPECT_EQ(frame.size(), 3u + frame[1] - 0x55) << id;
            EXPECT_EQ(sum8(frame), 0) << id;
            lengths.insert(frame.size());
            sent.insert(sent.end(), frame.begin(), frame.end());
        }
        // Frames of a body computer's lengths, from the heartbeat to a status frame.
        EXPECT_EQ(*lengths.begin(), 3u);
        EXPECT_EQ(*lengths.rbegin(), 20u);
        EXPECT_GE(lengths.size(), 4u);
        // What the tool read is those frames, back to back, from the first.
        ASSERT_GE(sent.size(), got.bytes.size());
        EXPECT_EQ(slice(sent, 0, got.bytes.size()), got.bytes) << id;
    }
}

TEST_F(SimLine, ModeEightToTheBodyComputerSilencesItAndModeNineOrZeroEndsIt) {
    for (const char* resume : {"f1 56 09 b0", "f1 56 00 b9"}) {
        start({"--chatter-ms", "50", "--silence-s", "30"});
        // Just after a frame the line is free for some 40 ms: the request goes out on a quiet line.
        ASSERT_EQ(countOf(readUntil(fd_, kHeartbeat, 1).bytes, kHeartbeat), 1u);
        ASSERT_TRUE(writeHex(fd_, "f1 56 08 b1"));
        // The echo, then the answer: the module repeats the request, then keeps quiet.
        Received answered = readUntil(fd_, "f1 56 08 b1", 2);
        ASSERT_EQ(countOf(answered.bytes, "f1 56 08 b1"), 2u) << resume;
        EXPECT_TRUE(quiet(500)) << resume;
        ASSERT_TRUE(writeHex(fd_, resume));
        ASSERT_EQ(countOf(readUntil(fd_, resume, 2).bytes, resume), 2u) << resume;
        Received again = readLine(fd_, kPatienceMs, 1);
        ASSERT_EQ(again.bytes.size(), 1u) << resume;
        EXPECT_EQ(again.bytes[0], 0xF1) << "its own frames again";
        ASSERT_EQ(stopSim(sim_), 0);
        sim_ = SimProcess{};
        close(fd_);
        fd_ = -1;
        const std::string transcript = readFile(transcript_);
        EXPECT_EQ(eventsIn(transcript, "silence"), 1u);
        EXPECT_EQ(eventsIn(transcript, "resume"), 1u);
        EXPECT_EQ(eventsIn(transcript, "collision"), 0u);
    }
}

TEST_F(SimLine, SilenceRunsOut) {
    start({"--chatter-ms", "50", "--silence-s", "2"});
    ASSERT_EQ(countOf(readUntil(fd_, kHeartbeat, 1).bytes, kHeartbeat), 1u);
    ASSERT_TRUE(writeHex(fd_, "f1 56 08 b1"));
    ASSERT_EQ(countOf(readUntil(fd_, "f1 56 08 b1", 2).bytes, "f1 56 08 b1"), 2u);
    EXPECT_TRUE(quiet(1500));
    EXPECT_EQ(countOf(readUntil(fd_, kHeartbeat, 1).bytes, kHeartbeat), 1u);
}

// Who a mode 8 reaches: the engine unit repeats it but sends no chatter to silence; the body
// computer with --ignore-silence lets the first ones pass unanswered.
struct SilenceCase {
    const char* name;
    std::vector<std::string> args;
    const char* request;
    int unheeded; // requests sent before the one that silences (-1: none does)
};

class SimSilence : public SimLine, public ::testing::WithParamInterface<SilenceCase> {};

TEST_P(SimSilence, OnlyTheBodyComputerGoesQuietAndOnlyWhenItHeeds) {
    const SilenceCase& c = GetParam();
    std::vector<std::string> args{"--chatter-ms", "50", "--silence-s", "30"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    start(args);
    const std::vector<std::uint8_t> request = hexBytes(c.request);
    // The body computer's heartbeat: its id, 55 and the checksum.
    const std::uint8_t id = c.args.size() == 2 && c.args[0] == "--chatter-id"
                                ? static_cast<std::uint8_t>(std::stoul(c.args[1], nullptr, 16))
                                : 0xF1;
    char heartbeat[16];
    std::snprintf(heartbeat, sizeof heartbeat, "%02x 55 %02x", id, (0x100 - id - 0x55) & 0xFF);
    const int tries = c.unheeded < 0 ? 3 : c.unheeded + 1;
    for (int i = 0; i < tries; ++i) {
        ASSERT_EQ(countOf(readUntil(fd_, heartbeat, 1).bytes, heartbeat), 1u) << "try " << i;
        ASSERT_TRUE(writeHex(fd_, c.request));
        Received got = readLine(fd_, kPatienceMs, request.size() * 2, 400);
        ASSERT_GE(got.bytes.size(), request.size()) << "try " << i;
        EXPECT_EQ(slice(got.bytes, 0, request.size()), request) << "the echo, try " << i;
        const bool heeds = i == c.unheeded;
        const bool repeated = slice(got.bytes, request.size()) == request;
        // The engine unit repeats its mode 8; the body computer only the one it heeds.
        EXPECT_EQ(repeated, heeds || request[0] == 0xF4) << "try " << i;
        if (heeds) {
            EXPECT_TRUE(quiet(500));
        } else {
            ASSERT_EQ(readLine(fd_, 500, 1).bytes.size(), 1u) << "the chatter goes on, try " << i;
        }
    }
    ASSERT_EQ(stopSim(sim_), 0);
    sim_ = SimProcess{};
    const std::string transcript = readFile(transcript_);
    EXPECT_EQ(eventsIn(transcript, "ignored"),
              static_cast<std::size_t>(request[0] == id ? (c.unheeded < 0 ? 3 : c.unheeded) : 0));
    EXPECT_EQ(eventsIn(transcript, "silence"), c.unheeded < 0 ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Sim, SimSilence,
    ::testing::Values(SilenceCase{"EngineUnitIsNotTheChatterer", {}, "f4 56 08 ae", -1},
                      SilenceCase{
                          "IgnoresTheFirstTwo", {"--ignore-silence", "2"}, "f1 56 08 b1", 2},
                      SilenceCase{"NeverHeeds", {"--ignore-silence", "1000"}, "f1 56 08 b1", -1},
                      SilenceCase{"AnotherId", {"--chatter-id", "bd"}, "bd 56 08 e5", 0}),
    [](const auto& c) { return std::string(c.param.name); });

// A request sent into a frame under way meets it on the one wire: the unit does not answer, and
// the tool's echo and the frame come back mixed. The same request on a free line is answered.
TEST_F(SimLine, ARequestSentOverAFrameCollidesAndIsNotAnswered) {
    start({"--chatter-ms", "100"});
    // The status frame, 20 bytes of line time: its first two bytes are in, 18 are to come.
    ASSERT_EQ(countOf(readUntil(fd_, "f1 66", 1).bytes, "f1 66"), 1u);
    ASSERT_TRUE(writeHex(fd_, "f4 56 01 b5"));
    Received mixed = readLine(fd_, 200, SIZE_MAX, 1000);
    EXPECT_EQ(countOf(mixed.bytes, "f4 92 01"), 0u) << "no reply";
    EXPECT_EQ(countOf(mixed.bytes, "f4 56 01 b5"), 0u) << "no clean echo";
    ASSERT_EQ(countOf(readUntil(fd_, kHeartbeat, 1).bytes, kHeartbeat), 1u);
    ASSERT_TRUE(writeHex(fd_, "f4 56 01 b5"));
    Received clean = readUntil(fd_, "f4 92 01", 1);
    EXPECT_EQ(countOf(clean.bytes, "f4 56 01 b5 f4 92 01"), 1u);
    ASSERT_EQ(stopSim(sim_), 0);
    sim_ = SimProcess{};
    EXPECT_EQ(eventsIn(readFile(transcript_), "collision"), 1u);
}

} // namespace
