// SPDX-License-Identifier: MIT
#include "server.h"

#include "connection_io.h"
#include "embedded_assets.h"
#include "marks.h"
#include "request_head.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// Threads that serve connections: one a page's stream holds for its life, the rest serve
// the assets, the description and the refusals (the 33rd page gets its 503 from one of them).
constexpr int kWorkers = StreamHub::kClientsMax + 16;
// Connections accepted and waiting for a thread; past these the accepting thread serves the next
// one itself, so it stops accepting and the system's backlog holds the rest.
constexpr std::size_t kWaitingMax = 64;
constexpr int kSendBufferBytes = 32 * 1024;

// A fixed set of threads with a bounded line of connections, instead of the library's pool,
// whose line grows with every connection accepted.
class ConnectionPool : public httplib::TaskQueue {
  public:
    explicit ConnectionPool(int threads) {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this] { work(); });
    }

    void enqueue(std::function<void()> job) override {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (jobs_.size() < kWaitingMax) {
                jobs_.push_back(std::move(job));
                lock.unlock();
                ready_.notify_one();
                return;
            }
        }
        job();
    }

    void shutdown() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
    }

  private:
    void work() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ready_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty()) return; // stopping, and every connection taken is served
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }
    std::vector<std::thread> threads_;
    std::deque<std::function<void()>> jobs_;
    std::mutex mutex_;
    std::condition_variable ready_;
    bool stopping_ = false;
};

// Set by the checks when a request leaves bytes unread (a body no route takes): the connection
// then ends after the answer rather than reading the body as the next request.
thread_local bool closeAfterAnswer = false;

using Clock = std::chrono::steady_clock;

int msSince(Clock::time_point start) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// One connection, as the library reads and writes it: the head read first into a fixed area and
// judged (request_head.h), then handed on from there, the body and the next request after it.
class ClientStream : public httplib::Stream {
  public:
    ClientStream(socket_t sock, const std::atomic<bool>& stopping)
        : socket_(sock), stopping_(stopping) {}

    enum class Head { Ready, Gone, TooSlow };

    // Waits up to `idleMs` for a request to begin, then up to kHeadMs for its head to be whole
    // or over a limit; `check` says which.
    Head readHead(HeadCheck& check, int idleMs) {
        if (begin_ > 0) {
            std::memmove(buffer_, buffer_ + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        const Clock::time_point idleFrom = Clock::now();
        Clock::time_point headFrom = idleFrom;
        bool begun = end_ > 0;
        for (;;) {
            check = checkRequestHead(buffer_, end_);
            if (check.state != HeadState::Incomplete) break;
            if (end_ == sizeof buffer_) {
                check.state = HeadState::TooLarge;
                break;
            }
            // Slices, so a server told to stop lets go of an idle connection at once.
            const int waited = begun ? msSince(headFrom) : msSince(idleFrom);
            const int limit = begun ? kHeadMs : idleMs;
            if (stopping_ || waited >= limit) return begun ? Head::TooSlow : Head::Gone;
            const int ready = waitReadable(socket_, std::min(200, limit - waited));
            if (ready < 0) return Head::Gone;
            if (ready == 0) continue;
            const long got = receiveSome(socket_, buffer_ + end_, sizeof buffer_ - end_);
            if (got <= 0) return Head::Gone;
            if (!begun) headFrom = Clock::now();
            begun = true;
            end_ += static_cast<std::size_t>(got);
        }
        begin_ = check.skip;
        return Head::Ready;
    }

    // A refusal of our own, before the library has seen the request; the connection ends after.
    void refuse(int status, const char* reason) {
        char text[160];
        const int length = std::snprintf(text, sizeof text,
                                         "HTTP/1.1 %d %s\r\nContent-Length: 0\r\n"
                                         "Connection: close\r\n\r\n",
                                         status, reason);
        write(text, static_cast<std::size_t>(length));
    }

    bool is_readable() const override {
        return begin_ < end_ || waitReadable(socket_, kBodyMs) > 0;
    }

    bool is_writable() const override { return waitWritable(socket_, kBodyMs); }

    ssize_t read(char* out, size_t size) override {
        if (begin_ < end_) {
            const std::size_t n = std::min(size, end_ - begin_);
            std::memcpy(out, buffer_ + begin_, n);
            begin_ += n;
            return static_cast<ssize_t>(n);
        }
        if (waitReadable(socket_, kBodyMs) <= 0) return -1;
        return static_cast<ssize_t>(receiveSome(socket_, out, size));
    }

    ssize_t write(const char* data, size_t size) override {
        if (!waitWritable(socket_, kBodyMs)) return -1;
        return static_cast<ssize_t>(sendSome(socket_, data, size));
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        endAddress(socket_, true, ip, port);
    }

    void get_local_ip_and_port(std::string& ip, int& port) const override {
        endAddress(socket_, false, ip, port);
    }

    socket_t socket() const override { return socket_; }

  private:
    socket_t socket_;
    const std::atomic<bool>& stopping_;
    char buffer_[kRequestLineMax + kHeadMax];
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

constexpr std::string_view kAssetsPrefix = "/assets/";

// What every answer carries: nothing is loaded from elsewhere or sent elsewhere (connect-src,
// default-src), the page is framed by no other, and no type is guessed. Inline script and style
// are allowed: the page's head carries its query (the token) to its assets with a few lines of
// its own, and nothing of the data is ever written into the page as markup.
const httplib::Headers kEveryAnswer = {
    {"Content-Security-Policy",
     "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
     "img-src 'self' data:; media-src 'self' data:; connect-src 'self'; frame-ancestors 'none'; "
     "base-uri 'none'; form-action 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
    {"X-Frame-Options", "DENY"},
    {"Cache-Control", "no-store"},
};

// The page, when the build had none of its own to build in: says so, and where the data is.
constexpr std::string_view kNoPage =
    "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
    "<title>aldlview serve</title></head><body><h1>aldlview serve</h1>"
    "<p>This aldlview was built without the dashboard's page. The data is served: "
    "<a href=\"/api/meta\">/api/meta</a> describes it and /api/events streams each reply."
    "</p></body></html>\n";

const EmbeddedAsset* findAsset(std::string_view name) {
    for (std::size_t i = 0; i < kEmbeddedAssetCount; ++i)
        if (kEmbeddedAssets[i].data != nullptr && name == kEmbeddedAssets[i].name)
            return &kEmbeddedAssets[i];
    return nullptr;
}

void answerText(httplib::Response& res, int status, const std::string& text) {
    res.status = status;
    res.set_content(text, "text/plain; charset=utf-8");
}

} // namespace

class DashboardServer::Impl : public httplib::Server {
  public:
    Impl(ServerSetup setup, StreamHub& hub) : setup_(std::move(setup)), hub_(hub) {
        new_task_queue = [] { return new ConnectionPool(kWorkers); };
        set_default_headers(kEveryAnswer);
        set_payload_max_length(kMarkBodyMax);
        set_keep_alive_max_count(kRequestsPerConnection); // what the Keep-Alive header says
        set_keep_alive_timeout(kIdleMs / 1000);
        set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            return route(req, res);
        });
        Post("/api/mark",
             [this](const httplib::Request& req, httplib::Response& res) { mark(req, res); });
    }

    ServerSetup setup_;
    StreamHub& hub_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> finished_{false};
    int port_ = 0;

  private:
    using Answer = void (Impl::*)(const httplib::Request&, httplib::Response&);
    struct Route {
        const char* path;
        Answer answer;
    };

    // Everything but a mark is answered here, before the library's own routing (which would
    // serve files) is reached.
    httplib::Server::HandlerResponse route(const httplib::Request& req, httplib::Response& res) {
        static constexpr Route kRoutes[] = {
            {"/", &Impl::page},
            {"/api/meta", &Impl::meta},
            {"/api/events", &Impl::events},
            {"/api/log", &Impl::log},
        };
        using Verdict = httplib::Server::HandlerResponse;
        // A body no route reads would be taken for the next request.
        if (req.has_header("Content-Length") || req.has_header("Transfer-Encoding"))
            closeAfterAnswer = req.method != "POST";
        const bool isMark = req.path == "/api/mark";
        const bool read = req.method == "GET" || req.method == "HEAD";
        if (!read && !(isMark && req.method == "POST" && setup_.marks)) {
            closeAfterAnswer = true;
            res.set_header("Allow", isMark && setup_.marks ? "POST" : "GET, HEAD");
            answerText(res, 405, "only GET and HEAD are answered here\n");
            return Verdict::Handled;
        }
        // One range is a resumed download; many would make a small request a large answer
        // (the library answers each, whole, in one multipart body).
        if (req.ranges.size() > 1) {
            closeAfterAnswer = true;
            answerText(res, 416, "one range at a time\n");
            return Verdict::Handled;
        }
        if (!req.has_header("Host")) {
            closeAfterAnswer = true;
            answerText(res, 400, "a request names its Host\n");
            return Verdict::Handled;
        }
        if (!hostAllowed(req.get_header_value("Host"), setup_.names)) {
            closeAfterAnswer = true;
            answerText(res, 403, "this server does not answer to that name\n");
            return Verdict::Handled;
        }
        const std::string given =
            req.has_param("token") ? req.get_param_value("token") : req.get_header_value("X-Token");
        if (!tokenMatches(given, setup_.token)) {
            closeAfterAnswer = true;
            answerText(res, 403, "the token is missing or wrong\n");
            return Verdict::Handled;
        }
        if (isMark) {
            if (!read && originAllowed(req.get_header_value("Origin"), setup_.names))
                return Verdict::Unhandled; // to mark(), once the library has read the body
            if (!read) {
                closeAfterAnswer = true;
                answerText(res, 403, "a mark comes from the dashboard's own page\n");
                return Verdict::Handled;
            }
            res.set_header("Allow", setup_.marks ? "POST" : "GET, HEAD");
            answerText(res, 405,
                       setup_.marks ? "a mark is a POST\n"
                                    : "marks are off: serve --marks turns them on\n");
            return Verdict::Handled;
        }
        for (const Route& one : kRoutes) {
            if (req.path != one.path) continue;
            (this->*one.answer)(req, res);
            return Verdict::Handled;
        }
        if (req.path.compare(0, kAssetsPrefix.size(), kAssetsPrefix) == 0) {
            const std::string_view name = std::string_view(req.path).substr(kAssetsPrefix.size());
            const EmbeddedAsset* asset = findAsset(name);
            if (asset != nullptr && name != "index.html") {
                res.set_content(reinterpret_cast<const char*>(asset->data), asset->size,
                                asset->type);
                return Verdict::Handled;
            }
        }
        answerText(res, 404, "no such page here\n");
        return Verdict::Handled;
    }

    void page(const httplib::Request&, httplib::Response& res) {
        if (const EmbeddedAsset* index = findAsset("index.html"))
            res.set_content(reinterpret_cast<const char*>(index->data), index->size, index->type);
        else
            res.set_content(kNoPage.data(), kNoPage.size(), "text/html; charset=utf-8");
    }

    void meta(const httplib::Request&, httplib::Response& res) {
        res.set_content(setup_.metaJson, "application/json");
    }

    void events(const httplib::Request& req, httplib::Response& res) {
        if (req.method == "HEAD") {
            res.set_content("", "text/event-stream");
            return;
        }
        std::shared_ptr<StreamHub::Client> client = hub_.join();
        if (client == nullptr) {
            res.set_header("Retry-After", "5");
            answerText(res, 503, "as many pages as the server serves are open already\n");
            return;
        }
        auto pending = std::make_shared<std::string>();
        res.set_chunked_content_provider(
            "text/event-stream",
            [this, client, pending](size_t, httplib::DataSink& sink) {
                pending->clear();
                if (!hub_.take(*client, *pending, 1000)) return false;
                // A comment each second when nothing came: the page sees the stream is there,
                // and a page gone is found by the failed write.
                if (pending->empty()) pending->assign(": ping\n\n");
                return sink.write(pending->data(), pending->size());
            },
            [this, client](bool) { hub_.leave(client); });
    }

    void log(const httplib::Request&, httplib::Response& res) {
        if (setup_.logJson == nullptr) {
            answerText(res, 404, "the log is followed, not replayed: the stream has it\n");
            return;
        }
        // Handed out in slices from the one copy, however many pages ask at once.
        std::shared_ptr<const std::string> json = setup_.logJson;
        res.set_content_provider(json->size(), "application/json",
                                 [json](size_t offset, size_t length, httplib::DataSink& sink) {
                                     const std::size_t slice =
                                         std::min<std::size_t>(length, 1 << 16);
                                     return sink.write(json->data() + offset, slice);
                                 });
    }

    void mark(const httplib::Request& req, httplib::Response& res) {
        closeAfterAnswer = false;
        const int ms = setup_.lastMsOfDay ? setup_.lastMsOfDay() : -1;
        if (!markLabelAllowed(req.body)) {
            answerText(res, 400, "a mark's label is one line of UTF-8 text, at most 200 bytes\n");
            return;
        }
        if (ms < 0) {
            answerText(res, 409, "no reply yet to mark\n");
            return;
        }
        std::string label = req.body;
        std::string why;
        if (!appendMarkFile(label, ms, why)) {
            answerText(res, 500, why + "\n");
            return;
        }
        res.status = 204;
    }

    bool appendMarkFile(std::string& label, int ms, std::string& why);

    bool process_and_close_socket(socket_t sock) override {
        limitSendBuffer(sock, kSendBufferBytes);
        ClientStream stream(sock, stopping_);
        for (int served = 0; served < kRequestsPerConnection && !stopping_; ++served) {
            HeadCheck check;
            const ClientStream::Head head = stream.readHead(check, kIdleMs);
            if (head == ClientStream::Head::Gone) break;
            if (head == ClientStream::Head::TooSlow) {
                stream.refuse(408, "Request Timeout");
                break;
            }
            if (check.state == HeadState::LineTooLong) {
                stream.refuse(414, "URI Too Long");
                break;
            }
            if (check.state == HeadState::TooLarge) {
                stream.refuse(431, "Request Header Fields Too Large");
                break;
            }
            if (check.state == HeadState::Malformed) {
                stream.refuse(400, "Bad Request");
                break;
            }
            closeAfterAnswer = false;
            bool closed = false;
            const bool last = served + 1 == kRequestsPerConnection || stopping_;
            if (!process_request(stream, last, closed, nullptr) || closed || closeAfterAnswer)
                break;
        }
        closeAfterAnswer = false;
        closeConnection(sock);
        return true;
    }
};

// The one place the server writes a file: the marks beside the log, as watch's m key does.
std::mutex markFileMutex;

bool DashboardServer::Impl::appendMarkFile(std::string& label, int ms, std::string& why) {
    std::lock_guard<std::mutex> lock(markFileMutex);
    return appendMark(setup_.marksPath, ms, label, why);
}

DashboardServer::DashboardServer(ServerSetup setup, StreamHub& hub)
    : impl_(std::make_unique<Impl>(std::move(setup), hub)) {}

DashboardServer::~DashboardServer() = default;

bool DashboardServer::bind(std::string& why) {
    Impl& s = *impl_;
    if (s.setup_.port == 0) {
        s.port_ = s.bind_to_any_port(s.setup_.host);
    } else if (s.bind_to_port(s.setup_.host, s.setup_.port)) {
        s.port_ = s.setup_.port;
    }
    if (s.port_ <= 0) {
        why = "cannot listen on " + s.setup_.host + ":" + std::to_string(s.setup_.port) +
              ": the address is not this machine's, or the port is taken";
        return false;
    }
    s.setup_.names.port = s.port_;
    return true;
}

int DashboardServer::port() const {
    return impl_->port_;
}

void DashboardServer::run() {
    if (!impl_->stopping_) impl_->listen_after_bind();
    impl_->finished_ = true;
}

void DashboardServer::stop() {
    impl_->stopping_ = true;
    impl_->hub_.stop();
    // The library's stop does nothing until its loop runs: a stop that comes as run() starts is
    // said again until the loop has ended.
    while (!impl_->finished_) {
        impl_->stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
