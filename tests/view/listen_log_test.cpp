// SPDX-License-Identifier: MIT
// Listen logs: what the reads brought, framed as one byte stream by kurto's framer, however the
// reads cut it.
#include "listen_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using testing::ElementsAreArray;

using Bytes = std::vector<std::uint8_t>;

Bytes framed(Bytes head) {
    unsigned sum = 0;
    for (const std::uint8_t b : head)
        sum += b;
    head.push_back(static_cast<std::uint8_t>(0x100 - sum % 256));
    return head;
}

const Bytes kHeartbeat = framed({0xF1, 0x55});                        // a bare header, 3 bytes
const Bytes kPoll = framed({0xF1, 0x56, 0xF0});                       // 4 bytes
const Bytes kReply = framed({0xF4, 0x5B, 0x01, 1, 2, 3, 0xF4, 0x92}); // 9, F4 92 inside it

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct Case {
    const char* what;
    std::vector<Bytes> reads;
    std::vector<Bytes> frames; // in order, each with the read it was found in (by index)
    std::vector<int> foundIn;
    long stray;
};

TEST(ListenFramer, FramesTheStreamWhereverTheReadsCutIt) {
    const Bytes bad = {0xF1, 0x56, 0xF0, 0x00}; // a poll with a wrong checksum
    const std::vector<Case> cases = {
        {"two frames in one read", {join({kHeartbeat, kPoll})}, {kHeartbeat, kPoll}, {0, 0}, 0},
        {"a frame split across three reads",
         {Bytes(kReply.begin(), kReply.begin() + 2), Bytes(kReply.begin() + 2, kReply.begin() + 7),
          Bytes(kReply.begin() + 7, kReply.end())},
         {kReply},
         {2},
         0},
        {"chatter, the reply's head, its rest with more chatter",
         {join({kPoll, Bytes(kReply.begin(), kReply.begin() + 4)}),
          join({Bytes(kReply.begin() + 4, kReply.end()), kHeartbeat})},
         {kPoll, kReply, kHeartbeat},
         {0, 1, 1},
         0},
        // 00 FF looks like the head of a frame of 173 bytes: what comes behind it waits until
        // that is settled (here by the log's end).
        {"noise and a bad checksum are stray",
         {join({{0x00, 0xFF}, bad}), kHeartbeat},
         {kHeartbeat},
         {2},
         6},
        // Inside a bad frame, 56 F0 too could begin one of 158 bytes.
        {"a bad checksum", {join({bad, kHeartbeat})}, {kHeartbeat}, {1}, 4},
        {"a lone byte at the end is settled by the log's end",
         {join({kPoll, {0xF1}})},
         {kPoll},
         {0},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListenFramer framer;
        std::vector<Bytes> frames;
        std::vector<int> foundIn;
        const auto take = [&](int read) {
            for (const ListenFramer::Found& f : framer.found()) {
                frames.emplace_back(framer.bytes() + f.at, framer.bytes() + f.at + f.length);
                foundIn.push_back(read);
            }
        };
        for (std::size_t i = 0; i < c.reads.size(); ++i) {
            framer.feed(c.reads[i].data(), static_cast<int>(c.reads[i].size()));
            take(static_cast<int>(i));
        }
        framer.finish();
        take(static_cast<int>(c.reads.size()));
        EXPECT_THAT(frames, ElementsAreArray(c.frames));
        EXPECT_THAT(foundIn, ElementsAreArray(c.foundIn));
        EXPECT_EQ(framer.strayBytes(), c.stray);
    }
}

// A read longer than the framer takes at once, of many frames: all found, none twice.
TEST(ListenFramer, AReadOfManyFramesIsFramedInPieces) {
    Bytes read;
    for (int i = 0; i < 60; ++i)
        read = join({read, kPoll});
    ListenFramer framer;
    framer.feed(read.data(), static_cast<int>(read.size()));
    long found = static_cast<long>(framer.found().size());
    framer.finish();
    found += static_cast<long>(framer.found().size());
    EXPECT_EQ(found, 60);
    EXPECT_EQ(framer.strayBytes(), 0);
}

TEST(ListenFramer, OneFrameLinesAreKurtosReplies) {
    EXPECT_TRUE(isOneFrameLine(kReply.data(), static_cast<int>(kReply.size())));
    EXPECT_TRUE(isOneFrameLine(kReply.data(), 5)); // a reply cut short
    const Bytes two = join({kHeartbeat, kPoll});
    EXPECT_FALSE(isOneFrameLine(two.data(), static_cast<int>(two.size())));
    const Bytes tail(kReply.begin() + 3, kReply.end()); // the rest of a frame: no length byte
    EXPECT_FALSE(isOneFrameLine(tail.data(), static_cast<int>(tail.size())));
    EXPECT_FALSE(isOneFrameLine(kReply.data(), 1));
    const Bytes trailing = join({kPoll, {0xAA}}); // a byte behind the frame is no part of it
    EXPECT_TRUE(isOneFrameLine(trailing.data(), static_cast<int>(trailing.size())));
}

} // namespace
