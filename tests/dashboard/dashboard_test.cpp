// SPDX-License-Identifier: MIT
// The dashboard's pieces without a socket: the checks a request passes, the hub's history and
// its dropping of a page that falls behind, and the JSON of a reply.
#include "reply_json.h"
#include "request_checks.h"
#include "stream_hub.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

TEST(Dashboard, HostHeadersTakenAreTheServersNamesAndPort) {
    ServedNames served;
    served.names = {"localhost", "127.0.0.1", "[::1]", "car-laptop"};
    served.port = 8192;
    const std::pair<const char*, bool> cases[] = {
        {"127.0.0.1:8192", true},
        {"LOCALHOST:8192", true}, // names are case-blind
        {"[::1]:8192", true},
        {"Car-Laptop:8192", true},
        {"127.0.0.1", false}, // no port: 80, not ours
        {"127.0.0.1:8193", false},
        {"127.0.0.1:99999", false},
        {"127.0.0.1:+8192", false},
        {"127.0.0.1:08192", false},
        {"127.0.0.1:8192 ", false},
        {"::1:8192", false}, // an IPv6 address is written in brackets
        {"attacker.example:8192", false},
        {"127.0.0.1.attacker.example:8192", false},
        {":8192", false},
        {"", false},
    };
    for (const auto& [host, taken] : cases)
        EXPECT_EQ(hostAllowed(host, served), taken) << host;
    EXPECT_TRUE(originAllowed("", served)); // no Origin: not a browser's cross-site request
    EXPECT_TRUE(originAllowed("http://localhost:8192", served));
    EXPECT_FALSE(originAllowed("https://localhost:8192", served));
    EXPECT_FALSE(originAllowed("http://attacker.example:8192", served));
    EXPECT_FALSE(originAllowed("null", served));
}

TEST(Dashboard, TokensAndLabels) {
    EXPECT_TRUE(tokenMatches("anything", ""));
    EXPECT_TRUE(tokenMatches("3f9a", "3f9a"));
    EXPECT_FALSE(tokenMatches("3f9", "3f9a"));
    EXPECT_FALSE(tokenMatches("3f9ab", "3f9a"));
    EXPECT_FALSE(tokenMatches("", "3f9a"));
    const std::pair<std::string, bool> labels[] = {
        {"stumble at 3000", true},
        {"caf\xc3\xa9", true},
        {"", true},
        {std::string(200, 'x'), true},
        {std::string(201, 'x'), false},
        {"two\nlines", false},
        {"tab\there", false},
        {"cut \xc3", false},         // a sequence cut short
        {"\xc0\xaf", false},         // an overlong form
        {"\xed\xa0\x80", false},     // a UTF-16 surrogate
        {"\xf4\x90\x80\x80", false}, // past U+10FFFF
    };
    for (const auto& [label, taken] : labels)
        EXPECT_EQ(markLabelAllowed(label), taken) << label;
}

std::string event(int n) {
    return "event: reply\ndata: " + std::to_string(n) + "\n\n";
}

TEST(Dashboard, AHubGivesAJoiningPageTheLastMinuteAndDropsOneFarBehind) {
    StreamHub hub;
    for (int i = 0; i < 100; ++i)
        hub.publish(event(i), i); // a second apart
    auto page = hub.join();
    std::string got;
    ASSERT_TRUE(hub.take(*page, got, 0));
    EXPECT_EQ(got.find(event(38)), std::string::npos);
    EXPECT_EQ(got.find(event(39)), 0u); // 60 s before the newest
    EXPECT_NE(got.find(event(99)), std::string::npos);

    // Nothing new: the wait ends with nothing.
    got.clear();
    EXPECT_TRUE(hub.take(*page, got, 10));
    EXPECT_TRUE(got.empty());

    // A page that does not take falls behind and is dropped; the hub holds nothing more for it.
    for (std::size_t i = 0; i <= StreamHub::kLagMax; ++i)
        hub.publish(event(1000), 100);
    EXPECT_FALSE(hub.take(*page, got, 0));
    EXPECT_EQ(hub.droppedCount(), 1u);
    hub.leave(page);

    // After a restart a new page gets none of the old log.
    hub.restart();
    hub.publish(event(7), 0);
    auto fresh = hub.join();
    got.clear();
    ASSERT_TRUE(hub.take(*fresh, got, 0));
    EXPECT_EQ(got.rfind("event: restart\ndata: {}\n\n" + event(7) + "event: live\n", 0), 0u) << got;
    hub.leave(fresh);
}

// A page that (re)connects gets the last minute again: the end of it is marked with the age of
// its newest reply, so the page does not take replies long landed for fresh ones.
TEST(Dashboard, AHubMarksTheEndOfTheBacklogWithItsNewestReplysAge) {
    StreamHub hub;
    std::string got;
    auto early = hub.join(); // nothing yet: no reply to date
    ASSERT_TRUE(hub.take(*early, got, 1000));
    EXPECT_EQ(got, "event: live\ndata: {\"age_ms\":null}\n\n");

    const auto now = StreamHub::Clock::now();
    hub.publish(event(1), 1, now - std::chrono::seconds(30));
    hub.publish(event(2), 2, now - std::chrono::seconds(9));
    got.clear();
    ASSERT_TRUE(hub.take(*early, got, 0));
    EXPECT_EQ(got, event(1) + event(2)); // live already: no second mark

    auto late = hub.join();
    got.clear();
    ASSERT_TRUE(hub.take(*late, got, 0));
    const std::string mark = "event: live\ndata: {\"age_ms\":";
    ASSERT_EQ(got.find(event(1) + event(2) + mark), 0u) << got;
    const long age = std::stol(got.substr(got.find(mark) + mark.size()));
    EXPECT_GE(age, 9000);
    EXPECT_LT(age, 20000);
    hub.publish(event(3), 3);
    got.clear();
    ASSERT_TRUE(hub.take(*late, got, 0));
    EXPECT_EQ(got, event(3));
}

TEST(Dashboard, AHubServesAtMost32PagesAndEndsEveryStreamWhenStopped) {
    StreamHub hub;
    std::vector<std::shared_ptr<StreamHub::Client>> pages;
    for (int i = 0; i < StreamHub::kClientsMax; ++i)
        pages.push_back(hub.join());
    EXPECT_EQ(hub.join(), nullptr);
    hub.leave(pages.back());
    pages.pop_back();
    pages.push_back(hub.join());
    EXPECT_NE(pages.back(), nullptr);
    hub.stop();
    std::string got;
    EXPECT_FALSE(hub.take(*pages.front(), got, 1000));
}

TEST(Dashboard, AReplyAsJsonHasNullWhereAValueHasNone) {
    Definition def;
    std::string error;
    ASSERT_TRUE(parseDefinition("name = \"t\"\nid = 0xF4\nmode = 1\nlength = 6\n"
                                "[[value]]\nname = \"Rate\"\nbyte = 1\ndivide = 100\n"
                                "[[value]]\nname = \"Say \\\"hi\\\"\"\nbyte = 2\ndecimals = 0\n"
                                "[[flag]]\nname = \"F\"\nbyte = 2\nbit = 0\n",
                                "t.toml", def, error))
        << error;
    const std::uint8_t frame[6] = {0xF4, 0x58, 1, 0, 3, 0xB0};
    Decoded decoded;
    decodeFrame(def, frame, 6, decoded);
    std::string json;
    appendReplyJson(json, def, {1, 0}, decoded, 4, 36000250, 1250);
    EXPECT_EQ(json, "{\"seq\":4,\"time\":\"10:00:00.250\",\"t\":1.250,\"values\":[3,null],"
                    "\"text\":[\"3\",\"\u2013\"],\"flags\":[1],\"codes\":[],\"checksumOk\":true}");
    DashboardMeta meta;
    meta.values = {1};
    EXPECT_NE(metaJson(def, meta).find("\"name\":\"Say \\\"hi\\\"\""), std::string::npos);
}

} // namespace
