// SPDX-License-Identifier: MIT
// The replies on their way to the open pages. The follower publishes each reply's event once,
// into one ring every page's stream reads from at its own place; nothing else is shared. The
// ring is bounded, so a page that stops reading falls behind and is dropped, and neither the
// follower nor the other pages ever wait for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class StreamHub {
  public:
    static constexpr int kClientsMax = 32;
    static constexpr std::size_t kKept = 4096;    // events the ring holds
    static constexpr std::size_t kLagMax = 2048;  // a page further behind is dropped
    static constexpr double kHistorySeconds = 60; // a page that joins gets these first

    using Clock = std::chrono::steady_clock;

    struct Client {
        std::uint64_t next = 0; // the next event it is to get
        bool dropped = false;
        // Where its backlog ends, and when the newest reply in it landed (none: no reply). Once
        // past the backlog it gets `event: live` with that reply's age, so the page dates what
        // it shows by when the reply came, not by when a reconnect handed it over again.
        std::uint64_t backlogEnd = 0;
        bool backlogHadReply = false;
        Clock::time_point newestLanded;
        bool liveSent = false;
    };

    StreamHub();

    // A new page's stream, starting with the events of the last kHistorySeconds of the log;
    // nullptr when kClientsMax are open already.
    std::shared_ptr<Client> join();
    void leave(const std::shared_ptr<Client>& client);
    int clients() const;

    // One reply's event, whole ("event: reply\ndata: ...\n\n"), at `t` seconds of the log's
    // time, its line having landed in the file at `landed` (earlier than now for the lines that
    // were in the log before the server looked).
    void publish(const std::string& event, double t, Clock::time_point landed = Clock::now());
    // The log was replaced or cut short: what came before is no history of the new one, and every
    // page is told to clear what it shows.
    void restart();
    // Ends every stream: their next take returns false.
    void stop();

    // Waits up to `ms` milliseconds for events `client` has not had and appends them to `out`
    // (up to about `maxBytes`). False when its stream must end: it fell too far behind (it is
    // dropped), or the hub stopped. True with nothing appended when the time passed.
    bool take(Client& client, std::string& out, int ms, std::size_t maxBytes = 1 << 16);

    // Events published since the start, and pages dropped for not reading: for tests and the
    // bench.
    std::uint64_t published() const;
    std::uint64_t droppedCount() const;

  private:
    struct Entry {
        std::string text;
        double t = 0;
        bool reply = false;
        Clock::time_point landed;
    };
    void push(const std::string& text, double t, bool reply, Clock::time_point landed);
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Entry> ring_;       // event n sits at n % kKept
    std::uint64_t end_ = 0;         // the next event's number
    std::uint64_t historyFrom_ = 0; // the first event of the current log
    std::vector<std::shared_ptr<Client>> clients_;
    bool stopped_ = false;
    std::uint64_t dropped_ = 0;
};
