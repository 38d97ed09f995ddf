// SPDX-License-Identifier: MIT
// How reads end: by count, by the gap after a byte, or by the total time. A paced writer on the
// master side plays the far end. The bounds are loose on purpose (behaviour, not precision: the
// benchmarks measure that) so a loaded machine or the sanitizers never make them flake.
#include "pty_pair.h"
#include "tethra.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

class TethraTimeouts : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_GE(pty.masterFd(), 0);
        ASSERT_EQ(thInitDevice(pty.slavePath(), aldlSettings), 0) << errText;
    }
    void TearDown() override {
        if (writer.joinable()) writer.join();
        thDone();
    }

    // Sends each burst after its delay, counted from the previous one.
    void pace(std::vector<std::pair<std::chrono::milliseconds, std::vector<unsigned char>>> plan) {
        writer = std::thread([this, plan] {
            for (const auto& [delay, bytes] : plan) {
                std::this_thread::sleep_for(delay);
                pty.send(bytes);
            }
        });
    }

    // Reads `count` bytes; returns the count and stores how long it took.
    int timedRead(int count) {
        buffer.assign(static_cast<std::size_t>(count), 0);
        const auto start = Clock::now();
        const int got = thRead(buffer.data(), count);
        took = Clock::now() - start;
        return got;
    }

    PtyPair pty;
    std::thread writer;
    std::vector<unsigned char> buffer;
    Clock::duration took{};
};

} // namespace

TEST_F(TethraTimeouts, ReturnsAsSoonAsTheCountIsIn) {
    ASSERT_EQ(thTimeOut(0, 0, 30000), 0);
    pty.send({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    EXPECT_EQ(timedRead(4), 4);
    EXPECT_LT(took, 10s);
    EXPECT_EQ(timedRead(6), 6);
    EXPECT_EQ(buffer, (std::vector<unsigned char>{5, 6, 7, 8, 9, 10}));
    EXPECT_LT(took, 10s);
}

TEST_F(TethraTimeouts, TheGapCountsOnlyFromTheFirstByte) {
    // Silence longer than the gap before the first byte must not end the read; the same
    // silence after a byte must, well before the next burst.
    ASSERT_EQ(thTimeOut(200, 0, 0), 0);
    pace({{400ms, {0xF4, 0x95, 0x01}}, {3000ms, {0xEE}}});
    EXPECT_EQ(timedRead(80), 3);
    EXPECT_EQ(buffer[2], 0x01);
    EXPECT_GE(took, 550ms);
    EXPECT_LT(took, 3000ms);
}

TEST_F(TethraTimeouts, TheTotalTimeEndsAStreamThatNeverPauses) {
    // A byte every 50 ms never trips the 1 s gap, so only the total (10 x 30 + 200 ms) ends it.
    ASSERT_EQ(thTimeOut(1000, 10, 200), 0);
    std::vector<std::pair<std::chrono::milliseconds, std::vector<unsigned char>>> plan(
        40, {50ms, {0x55}});
    pace(plan);
    const int got = timedRead(30);
    EXPECT_GE(got, 1);
    EXPECT_LT(got, 30);
    EXPECT_GE(took, 500ms);
    EXPECT_LT(took, 1900ms);
}

TEST_F(TethraTimeouts, NothingArrivingIsNoFailure) {
    ASSERT_EQ(thTimeOut(20, 0, 300), 0);
    thDone();
    ASSERT_EQ(thDone(), -1); // a known failure on record
    ASSERT_EQ(thInitDevice(pty.slavePath(), aldlSettings), 0);
    ASSERT_EQ(thTimeOut(20, 0, 300), 0);
    EXPECT_EQ(timedRead(10), 0);
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 10s);
    EXPECT_EQ(errCode, TH_ERR_NOT_INITIALISED);
}
