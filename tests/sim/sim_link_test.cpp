// The simulator seen from the tool's end of the line: echo, replies, pacing, faults, chatter.
#include "sim_harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <unistd.h>

namespace {

// Reads comfortably longer than any byte gap the simulator makes, short of its chatter periods.
constexpr int kGapMs = 60;

class SimLine : public ::testing::Test {
  protected:
    void start(const std::vector<std::string>& args) {
        sim_ = startSim(args);
        ASSERT_FALSE(sim_.path.empty()) << "aldlsim printed no device path";
        fd_ = openLine(sim_.path);
        ASSERT_GE(fd_, 0) << sim_.path;
    }
    // Sends a request and collects what comes back until the line goes quiet.
    Received ask(const std::string& hex, int gapMs = kGapMs) {
        EXPECT_TRUE(writeHex(fd_, hex));
        return readLine(fd_, gapMs);
    }
    void TearDown() override {
        if (fd_ >= 0) close(fd_);
        if (sim_.pid > 0) {
            EXPECT_EQ(stopSim(sim_), 0);
        }
    }
    SimProcess sim_;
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

struct RequestCase {
    const char* request;
    std::size_t requestBytes;
};

class SimMode1 : public SimLine, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(SimMode1, EchoThenA67ByteFrameWithGoodChecksum) {
    start({});
    const RequestCase& c = GetParam();
    Received got = ask(c.request);
    ASSERT_EQ(got.bytes.size(), c.requestBytes + 67);
    EXPECT_EQ(slice(got.bytes, 0, c.requestBytes), hexBytes(c.request));
    std::vector<std::uint8_t> frame = slice(got.bytes, c.requestBytes);
    EXPECT_EQ(slice(frame, 0, 3), hexBytes("f4 95 01"));
    EXPECT_EQ(sum8(frame), 0);
}

INSTANTIATE_TEST_SUITE_P(Sim, SimMode1,
                         ::testing::Values(RequestCase{"f4 56 01 b5", 4},
                                           RequestCase{"f4 57 01 00 b4", 5},
                                           RequestCase{"f4 57 01 06 ae", 5}));

TEST_F(SimLine, DataMovesFromReplyToReply) {
    start({});
    Received first = ask("f4 56 01 b5");
    Received second = ask("f4 56 01 b5");
    ASSERT_EQ(first.bytes.size(), 71u);
    ASSERT_EQ(second.bytes.size(), 71u);
    EXPECT_NE(first.bytes, second.bytes);
    EXPECT_EQ(sum8(second.bytes, 4), 0);
}

TEST_F(SimLine, FramesFileIsReplayedAsRecorded) {
    start({"--frames", ALDLSIM_FIXTURE});
    std::string published = readFile(ALDLSIM_FIXTURE);
    for (int i = 0; i < 2; ++i) {
        Received got = ask("f4 56 01 b5");
        EXPECT_EQ(slice(got.bytes, 4), hexBytes(published)) << "reply " << i;
    }
}

TEST_F(SimLine, NoEchoSendsOnlyTheReply) {
    start({"--no-echo"});
    Received got = ask("f4 56 01 b5");
    ASSERT_EQ(got.bytes.size(), 67u);
    EXPECT_EQ(slice(got.bytes, 0, 3), hexBytes("f4 95 01"));
}

TEST_F(SimLine, ReplyBytesSetsLengthByteAndChecksum) {
    start({"--reply-bytes", "45"});
    Received got = ask("f4 56 01 b5");
    ASSERT_EQ(got.bytes.size(), 4u + 45u);
    EXPECT_EQ(slice(got.bytes, 4, 7), hexBytes("f4 7f 01"));
    EXPECT_EQ(sum8(got.bytes, 4), 0);
}

TEST_F(SimLine, BytesKeepTheLineRate) {
    std::string transcript = tempPath("pacing.txt");
    start({"--transcript", transcript});
    Received got = ask("f4 56 01 b5");
    ASSERT_EQ(got.bytes.size(), 71u);
    // On the tool's side: 71 bytes at 1.22 ms each take about 86 ms.
    double spanUs = static_cast<double>(got.atUs.back() - got.atUs.front());
    EXPECT_GE(spanUs / 70, 800.0);
    ASSERT_EQ(stopSim(sim_), 0);
    std::vector<TxLine> lines = txLines(readFile(transcript));
    unlink(transcript.c_str());
    ASSERT_EQ(lines.size(), 71u) << "paced bytes go out one a write";
    EXPECT_GE(static_cast<double>(lines.back().us - lines.front().us) / 70, 800.0);
}

TEST_F(SimLine, BurstsComeAtTheLatencyTimer) {
    std::string transcript = tempPath("burst.txt");
    start({"--burst-ms", "16", "--transcript", transcript});
    Received got = ask("f4 56 01 b5");
    ASSERT_EQ(got.bytes.size(), 71u);
    ASSERT_EQ(stopSim(sim_), 0);
    std::vector<TxLine> lines = txLines(readFile(transcript));
    unlink(transcript.c_str());
    ASSERT_GE(lines.size(), 2u);
    ASSERT_LT(lines.size(), 20u);
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_GE(lines[i].us - lines[i - 1].us, 8000) << "burst " << i;
}

} // namespace
