// SPDX-License-Identifier: MIT
#include "stream_hub.h"

#include <algorithm>
#include <chrono>

StreamHub::StreamHub() : ring_(kKept) {}

std::shared_ptr<StreamHub::Client> StreamHub::join() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (static_cast<int>(clients_.size()) >= kClientsMax || stopped_) return nullptr;
    auto client = std::make_shared<Client>();
    // The last minute of the log, as far as the ring holds it and the new page can take it at
    // once without counting as behind.
    std::uint64_t from = std::max(historyFrom_, end_ > kKept ? end_ - kKept : 0);
    from = std::max(from, end_ > kLagMax / 2 ? end_ - kLagMax / 2 : 0);
    if (end_ > from) {
        const double newest = ring_[(end_ - 1) % kKept].t;
        while (from < end_ && ring_[from % kKept].t < newest - kHistorySeconds)
            ++from;
    }
    client->next = from;
    client->backlogEnd = end_;
    for (std::uint64_t n = end_; n > from; --n) {
        const Entry& entry = ring_[(n - 1) % kKept];
        if (entry.reply) {
            client->backlogHadReply = true;
            client->newestLanded = entry.landed;
            break;
        }
    }
    clients_.push_back(client);
    return client;
}

void StreamHub::leave(const std::shared_ptr<Client>& client) {
    std::lock_guard<std::mutex> lock(mutex_);
    clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
}

int StreamHub::clients() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(clients_.size());
}

void StreamHub::push(const std::string& text, double t, bool reply, Clock::time_point landed) {
    Entry& entry = ring_[end_ % kKept];
    entry.text.assign(text); // keeps its room: a ring gone round allocates nothing more
    entry.t = t;
    entry.reply = reply;
    entry.landed = landed;
    ++end_;
}

void StreamHub::publish(const std::string& event, double t, Clock::time_point landed) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        push(event, t, true, landed);
    }
    arrived_.notify_all();
}

void StreamHub::restart() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        historyFrom_ = end_;
        push("event: restart\ndata: {}\n\n", 0, false, Clock::now());
    }
    arrived_.notify_all();
}

void StreamHub::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    arrived_.notify_all();
}

bool StreamHub::take(Client& client, std::string& out, int ms, std::size_t maxBytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
        return stopped_ || client.dropped || client.next < end_ || !client.liveSent;
    });
    if (stopped_ || client.dropped) return false;
    if (end_ - client.next > kLagMax) {
        client.dropped = true;
        ++dropped_;
        return false;
    }
    const std::size_t start = out.size();
    while (client.next < end_ && out.size() - start < maxBytes)
        out += ring_[client.next++ % kKept].text;
    if (!client.liveSent && client.next >= client.backlogEnd) {
        client.liveSent = true;
        out += "event: live\ndata: {\"age_ms\":";
        if (client.backlogHadReply) {
            const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(
                Clock::now() - client.newestLanded);
            out += std::to_string(std::max<long long>(0, age.count()));
        } else {
            out += "null";
        }
        out += "}\n\n";
    }
    return true;
}

std::uint64_t StreamHub::published() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return end_;
}

std::uint64_t StreamHub::droppedCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}
