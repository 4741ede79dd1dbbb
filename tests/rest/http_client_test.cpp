// The HTTP client itself: redirects and the bearer, final-response headers, bodiless POSTs, streaming,
// the idle time-out, shared connections across threads, and text decoding.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "rest/http/client.hpp"
#include "common/version.hpp"

namespace {

using rest::http::Client;
using rest::http::Request;
using Kind = rest::http::TransportError::Kind;

// A throw-away HTTP peer on 127.0.0.1 that remembers the requests it saw.
class Peer {
public:
    Peer() {
        server_.set_tcp_nodelay(true);  // else reused connections wait for delayed ACKs
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Peer() {
        server_.stop();
        thread_.join();
    }
    httplib::Server& server() { return server_; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    void record(const httplib::Request& req) {
        std::lock_guard lk(m_);
        seen_.push_back(req);
    }
    // A handler that records the request and answers 204.
    httplib::Server::Handler recorder() {
        return [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            res.status = 204;
        };
    }
    std::vector<httplib::Request> seen() {
        std::lock_guard lk(m_);
        return seen_;
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex m_;
    std::vector<httplib::Request> seen_;
};

// A peer that answers each connection, one at a time, with one script of raw bytes and pauses: heads,
// interim answers and timings that httplib cannot produce. After the script it keeps the connection
// open until it stops, unless told to close it.
class ScriptedPeer {
public:
    struct Step {
        std::chrono::milliseconds pause;
        std::string bytes;
        bool gated = false;  // sent only once open_gate() was called (or after a generous minute)
    };
    explicit ScriptedPeer(std::vector<Step> script, bool close_after = false)
        : script_(std::move(script)), close_after_(close_after) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            ADD_FAILURE() << "scripted peer cannot listen";
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedPeer() {
        {
            std::lock_guard lk(m_);
            stopping_ = true;
        }
        cv_.notify_all();
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    void open_gate() {
        {
            std::lock_guard lk(m_);
            gate_open_ = true;
        }
        cv_.notify_all();
    }
    // A gated step went out because nobody opened the gate in time.
    bool gate_timed_out() {
        std::lock_guard lk(m_);
        return gate_timed_out_;
    }

private:
    // True once the peer stops.
    bool pause(std::chrono::milliseconds d) {
        std::unique_lock lk(m_);
        return cv_.wait_for(lk, d, [this] { return stopping_; });
    }
    // True once the peer stops.
    bool wait_for_gate() {
        std::unique_lock lk(m_);
        if (!cv_.wait_for(lk, std::chrono::minutes(1), [this] { return gate_open_ || stopping_; })) gate_timed_out_ = true;
        return stopping_;
    }
    static void read_request(int c) {
        std::string in;
        char buf[4096];
        size_t end = std::string::npos;
        while ((end = in.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) return;
            in.append(buf, size_t(n));
        }
        size_t length = 0;
        if (auto at = in.find("Content-Length: "); at != std::string::npos && at < end)
            length = std::stoul(in.substr(at + 16));
        while (in.size() < end + 4 + length) {
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) return;
            in.append(buf, size_t(n));
        }
    }
    void serve() {
        for (;;) {
            int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) return;
            read_request(c);
            bool stopped = false;
            for (const auto& step : script_) {
                if ((stopped = pause(step.pause))) break;
                if (step.gated && (stopped = wait_for_gate())) break;
                ::send(c, step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL);
            }
            if (!stopped && !close_after_) pause(std::chrono::hours(1));
            ::close(c);
        }
    }

    std::vector<Step> script_;
    bool close_after_;
    int fd_ = -1;
    int port_ = 0;
    std::mutex m_;
    std::condition_variable cv_;
    bool stopping_ = false;
    bool gate_open_ = false;
    bool gate_timed_out_ = false;
    std::thread thread_;
};

Request get(std::string url) {
    Request r;
    r.url = std::move(url);
    return r;
}

TEST(HttpClient, BearerNeverCrossesHostsOnRedirect) {
    Peer a, b;
    a.server().Get("/elsewhere", [&](const httplib::Request& req, httplib::Response& res) {
        a.record(req);
        res.set_header("X-Hop", "a");
        res.set_redirect(b.url("/land"));
    });
    a.server().Get("/here", [&](const httplib::Request& req, httplib::Response& res) {
        a.record(req);
        res.set_redirect("/land");
    });
    auto land = [](Peer& p) {
        return [&p](const httplib::Request& req, httplib::Response& res) {
            p.record(req);
            res.set_header("X-Hop", "b");
            res.set_content("landed", "text/plain");
        };
    };
    a.server().Get("/land", land(a));
    b.server().Get("/land", land(b));

    Client client;
    Request cross = get(a.url("/elsewhere"));
    cross.bearer_token = "secret-token";
    auto r = client.send(cross);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "landed");
    // Only the final response's headers count.
    EXPECT_EQ(r->header("x-hop"), "b");
    for (const auto& h : r->headers) EXPECT_FALSE(h.name == "Location") << "header of the redirect leaked";
    ASSERT_EQ(a.seen().size(), 1u);
    EXPECT_EQ(a.seen()[0].get_header_value("Authorization"), "Bearer secret-token");
    ASSERT_EQ(b.seen().size(), 1u);
    EXPECT_FALSE(b.seen()[0].has_header("Authorization"));

    Request same = get(a.url("/here"));
    same.bearer_token = "secret-token";
    ASSERT_TRUE(client.send(same));
    ASSERT_EQ(a.seen().size(), 3u);
    EXPECT_EQ(a.seen()[2].path, "/land");
    EXPECT_EQ(a.seen()[2].get_header_value("Authorization"), "Bearer secret-token");
}

TEST(HttpClient, RedirectsOnlyToHttpSchemes) {
    Peer a;
    a.server().Get("/file", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file:///etc/hostname"); });
    auto r = Client().send(get(a.url("/file")));
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().message.empty());
}

TEST(HttpClient, RequestHeadersAndBodies) {
    Peer p;
    auto handler = p.recorder();
    p.server().Post("/x", handler);
    p.server().Put("/x", handler);
    p.server().Delete("/x", handler);
    p.server().Get("/x", handler);
    Client client;

    Request bare;
    bare.method = "POST";
    bare.url = p.url("/x");
    ASSERT_TRUE(client.send(bare));

    Request big = bare;
    big.body = std::string(2 * 1024 * 1024, 'j');
    big.headers.push_back({"Content-Type", "application/json"});
    big.user_agent = "KestrumClient/" KESTRUM_VERSION;
    ASSERT_TRUE(client.send(big));

    Request put = bare;
    put.method = "PUT";
    ASSERT_TRUE(client.send(put));
    Request del = bare;
    del.method = "DELETE";
    ASSERT_TRUE(client.send(del));
    ASSERT_TRUE(client.send(get(p.url("/x"))));

    auto seen = p.seen();
    ASSERT_EQ(seen.size(), 5u);
    for (const auto& s : seen) {
        SCOPED_TRACE(s.method);
        EXPECT_FALSE(s.has_header("Expect"));
        EXPECT_FALSE(s.has_header("Authorization"));
    }
    EXPECT_EQ(seen[0].get_header_value("Content-Length"), "0");
    EXPECT_FALSE(seen[0].has_header("Content-Type"));
    EXPECT_FALSE(seen[0].has_header("User-Agent"));
    EXPECT_EQ(seen[1].body.size(), 2u * 1024 * 1024);
    EXPECT_EQ(seen[1].get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(seen[1].get_header_value("User-Agent"), "KestrumClient/" KESTRUM_VERSION);
    EXPECT_EQ(seen[2].method, "PUT");
    EXPECT_FALSE(seen[2].has_header("Content-Type"));
    EXPECT_EQ(seen[3].method, "DELETE");
    EXPECT_EQ(seen[4].method, "GET");
}

TEST(HttpClient, RefusesHeaderValuesThatWouldSplitTheRequest) {
    Client client;
    Request r = get("http://127.0.0.1:1/");
    r.user_agent = "a\r\nX-Evil: 1";
    EXPECT_EQ(client.send(r).error().kind, Kind::InvalidRequest);
    r = get("http://127.0.0.1:1/");
    r.headers.push_back({"X-A", "b\nc"});
    EXPECT_EQ(client.send(r).error().kind, Kind::InvalidRequest);
    r = get("http://127.0.0.1:1/");
    r.method = "TRACE";
    EXPECT_EQ(client.send(r).error().kind, Kind::InvalidRequest);
}

// HTTP field values: visible ASCII, blanks, TAB and bytes above 127; no other control character.
TEST(HttpClient, HeaderValuesFollowTheFieldValueRule) {
    Client client;
    struct Case {
        const char* value;
        Kind kind;  // nothing listens on port 1, so an accepted value fails to connect
    } cases[] = {
        {"agent\x01", Kind::InvalidRequest},
        {"agent\x1B[0m", Kind::InvalidRequest},
        {"agent\x7F", Kind::InvalidRequest},
        {"agent\tv1", Kind::Connect},
        {"Agent \xC3\xA4/1.0", Kind::Connect},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        Request r = get("http://127.0.0.1:1/");
        r.user_agent = c.value;
        EXPECT_EQ(client.send(r).error().kind, c.kind);
        r = get("http://127.0.0.1:1/");
        r.bearer_token = c.value;
        EXPECT_EQ(client.send(r).error().kind, c.kind);
    }
}

TEST(HttpClient, StreamDeliversTheHeadBeforeTheBody) {
    Peer p;
    const std::string payload(1024 * 1024, 'z');
    p.server().Get("/f", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(payload, "application/octet-stream");
    });
    p.server().Get("/empty", [&](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    Client client;

    std::vector<std::string> order;
    size_t bytes = 0;
    auto r = client.stream(
        get(p.url("/f")),
        [&](const rest::http::ResponseHead& h) {
            order.push_back("head " + std::to_string(h.status));
            return true;
        },
        [&](std::string_view chunk) {
            if (order.back() != "chunk") order.push_back("chunk");
            bytes += chunk.size();
            return true;
        });
    ASSERT_TRUE(r);
    EXPECT_EQ(order, (std::vector<std::string>{"head 200", "chunk"}));
    EXPECT_EQ(bytes, payload.size());

    // A body-less answer still reports its head.
    int heads = 0;
    auto e = client.stream(
        get(p.url("/empty")), [&](const rest::http::ResponseHead&) { return ++heads, true; },
        [](std::string_view) { return true; });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->status, 204);
    EXPECT_EQ(heads, 1);

    auto stopped = client.stream(
        get(p.url("/f")), [](const rest::http::ResponseHead&) { return false; },
        [](std::string_view) {
            ADD_FAILURE() << "body read after the head declined it";
            return true;
        });
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->status, 200);

    auto aborted = client.stream(get(p.url("/f")), nullptr, [](std::string_view) { return false; });
    ASSERT_FALSE(aborted);
    EXPECT_TRUE(aborted.error().aborted());
}

TEST(HttpClient, SendCapsTheBodyItReadsIntoMemoryAndStreamDoesNot) {
    Peer p;
    // /sized/N: N bytes with their length announced; /chunked/N: the same without a length.
    p.server().Get(R"(/sized/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(std::string(std::stoul(req.matches[1]), 'x'), "application/json");
    });
    p.server().Get(R"(/chunked/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        const std::size_t size = std::stoul(req.matches[1]);
        res.set_chunked_content_provider("application/json", [size](std::size_t offset, httplib::DataSink& sink) {
            if (offset < size) {
                const std::string piece(std::min<std::size_t>(300, size - offset), 'x');
                sink.write(piece.data(), piece.size());
            } else {
                sink.done();
            }
            return true;
        });
    });
    rest::http::ClientOptions small;
    small.max_body_bytes = 1000;
    Client capped(small);
    Client standard;
    const std::string over_16_mib = std::to_string((16u << 20) + 1);
    struct Case {
        const Client& client;
        std::string path;
        const char* refusal;  // nullptr: read whole
    } cases[] = {
        {capped, "/sized/1000", nullptr},
        {capped, "/chunked/1000", nullptr},
        {capped, "/sized/1001", "response body larger than 1000 bytes, not read"},
        {capped, "/chunked/1001", "response body larger than 1000 bytes, not read"},
        {standard, "/sized/" + std::to_string(16u << 20), nullptr},
        {standard, "/chunked/" + over_16_mib, "response body larger than 16777216 bytes, not read"},
        {standard, "/sized/" + over_16_mib, "response body larger than 16777216 bytes, not read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto r = c.client.send(get(p.url(c.path)));
        if (!c.refusal) {
            ASSERT_TRUE(r) << r.error().message;
            EXPECT_EQ(r->body.size(), std::stoul(c.path.substr(c.path.rfind('/') + 1)));
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().kind, Kind::Body);
            EXPECT_EQ(r.error().message, c.refusal);
        }
    }
    // A download streams past the cap.
    std::size_t streamed = 0;
    auto download = capped.stream(get(p.url("/chunked/5000")), nullptr, [&](std::string_view chunk) {
        streamed += chunk.size();
        return true;
    });
    ASSERT_TRUE(download);
    EXPECT_EQ(streamed, 5000u);
}

TEST(HttpClient, IdleReadTimesOut) {
    Peer p;
    // After one byte the peer is silent until the client has given up (at the latest after a minute,
    // when the body would complete and the call succeed).
    std::promise<void> client_done;
    std::shared_future<void> released = client_done.get_future().share();
    p.server().Get("/slow", [released](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [released](size_t offset, httplib::DataSink& sink) {
            if (offset == 0) {
                sink.write("a", 1);
                return true;
            }
            released.wait_for(std::chrono::seconds(60));
            sink.done();
            return true;
        });
    });
    rest::http::ClientOptions opts;
    opts.idle_timeout = std::chrono::seconds(1);
    Client client(opts);
    auto r = client.send(get(p.url("/slow")));
    client_done.set_value();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Kind::Timeout);
    EXPECT_EQ(r.error().message, "Timeout was reached (no data for 1000 milliseconds)");
}

// Concurrent requests each take a handle of their own; idle handles keep their connections open, so
// the requests of all threads travel over no more connections than ran at once.
// The head is handed over at the blank line that ends the final response's head, before any body byte,
// never an interim 1xx answer's or a followed redirect's; declining it ends the call there.
TEST(HttpClient, HeadIsHandedOverAtTheBlankLine) {
    using namespace std::chrono_literals;
    using Step = ScriptedPeer::Step;
    const std::string head = "HTTP/1.1 200 OK\r\nX-Final: 1\r\nContent-Length: 2\r\n\r\n";
    const std::string interim = "HTTP/1.1 103 Early Hints\r\nLink: </s.css>; rel=preload\r\n\r\n";
    struct Case {
        const char* name;
        std::vector<Step> script;
        bool close_after;
        bool decline;
        std::optional<std::string> body;  // none: the call fails after the head
    } cases[] = {
        // The body only once the head reached the caller (a gate the head handler opens).
        {"body after the head, head declined", {{0ms, head}, {0ms, "ok", true}}, false, true, ""},
        {"body after the head, head taken", {{0ms, head}, {0ms, "ok", true}}, false, false, "ok"},
        {"interim answer first", {{0ms, interim}, {100ms, head + "ok"}}, false, false, "ok"},
        {"body cut at 0", {{0ms, head}}, true, false, std::nullopt},
    };
    Client client;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer(c.script, c.close_after);
        std::vector<rest::http::ResponseHead> heads;
        std::string body;
        auto r = client.stream(
            get(peer.url("/f")),
            [&](const rest::http::ResponseHead& h) {
                heads.push_back(h);
                if (!c.decline) peer.open_gate();
                return !c.decline;
            },
            [&](std::string_view chunk) {
                body.append(chunk);
                return true;
            });
        ASSERT_EQ(heads.size(), 1u);
        EXPECT_EQ(heads[0].status, 200);
        EXPECT_EQ(heads[0].header("x-final"), "1");
        EXPECT_FALSE(heads[0].header("link"));
        // Neither the head nor a declined call waited for the body.
        EXPECT_FALSE(peer.gate_timed_out());
        if (!c.body) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().kind, Kind::Body) << r.error().message;
            continue;
        }
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(body, *c.body);
    }

    // A followed redirect hands over only the head of the answer it leads to. An answer declined without
    // a body keeps its connection.
    Peer p;
    Client reusing;  // ends before the peer, which otherwise waits for its open connections
    p.server().Get("/r", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/land"); });
    p.server().Get("/land", [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
    p.server().Post("/done", p.recorder());
    std::vector<uint16_t> statuses;
    auto r = reusing.stream(
        get(p.url("/r")), [&](const rest::http::ResponseHead& h) { return statuses.push_back(h.status), true; },
        [](std::string_view) { return true; });
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(statuses, std::vector<uint16_t>{200});
    Request done;
    done.method = "POST";
    done.url = p.url("/done");
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(reusing.stream(done, [](const rest::http::ResponseHead&) { return false; }, nullptr));
    ASSERT_EQ(p.seen().size(), 2u);
    EXPECT_EQ(p.seen()[0].remote_port, p.seen()[1].remote_port);
}

// Header values as the peer wrote them, without the line's CR LF; an empty value is an empty text.
TEST(HttpClient, ResponseHeaderValues) {
    using namespace std::chrono_literals;
    struct Case {
        const char* line;
        std::optional<std::string> value;
    } cases[] = {
        {"Content-Type: text/plain", "text/plain"},
        {"Content-Type:", ""},
        {"Content-Type: ", ""},
        {"Content-Type:\t \t", ""},
        {"X-Other: 1", std::nullopt},
    };
    Client client;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ScriptedPeer peer({{0ms, std::string("HTTP/1.1 200 OK\r\n") + c.line + "\r\nContent-Length: 0\r\n\r\n"}});
        auto r = client.send(get(peer.url("/h")));
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(r->header("content-type"), c.value);
    }
}

// The read time-out is the gap since the last byte, started anew after each one; a slow trickle is no
// time-out, a silence after the head or before it is one, never before the limit.
TEST(HttpClient, IdleTimeOutIsTheGapSinceTheLastByte) {
    using namespace std::chrono_literals;
    using Step = ScriptedPeer::Step;
    // Gaps of a sixth of the limit, so a busy machine does not stretch one past it.
    constexpr auto kLimit = 1500ms;
    constexpr auto kGap = 250ms;
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 8\r\n\r\n";
    std::vector<Step> trickle{{0ms, head}};
    for (int i = 0; i < 8; ++i) trickle.push_back({kGap, "x"});  // 2 s in all, longer than the limit
    std::vector<Step> slow_head;
    for (const char* line : {"HTTP/1.1 200 OK\r\n", "Content-Length: 2\r\n", "X-A: 1\r\n", "X-B: 2\r\n", "X-C: 3\r\n",
                             "X-D: 4\r\n", "\r\n", "ok"})
        slow_head.push_back({kGap, line});
    struct Case {
        const char* name;
        std::vector<Step> script;
        const char* method;
        std::optional<std::string> body;  // none: a time-out
    } cases[] = {
        {"trickle with short gaps", trickle, "GET", "xxxxxxxx"},
        {"head in slow pieces", slow_head, "GET", "ok"},
        {"stall after the head", {{0ms, head + "xx"}}, "GET", std::nullopt},
        {"stall before the head", {}, "POST", std::nullopt},
    };
    rest::http::ClientOptions opts;
    opts.idle_timeout = kLimit;
    Client client(opts);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer(c.script);
        Request r = get(peer.url("/t"));
        r.method = c.method;
        if (r.method == "POST") r.body = "{}";
        const auto start = std::chrono::steady_clock::now();
        auto sent = client.send(r);
        const auto took = std::chrono::steady_clock::now() - start;
        if (c.body) {
            ASSERT_TRUE(sent) << sent.error().message;
            EXPECT_EQ(sent->body, *c.body);
            continue;
        }
        // The peer holds the stalled connection for an hour: only the idle limit ends the call.
        ASSERT_FALSE(sent);
        EXPECT_EQ(sent.error().kind, Kind::Timeout) << sent.error().message;
        EXPECT_EQ(sent.error().message, "Timeout was reached (no data for 1500 milliseconds)");
        EXPECT_GE(took, kLimit);  // never before the limit
    }
}

TEST(HttpClient, ConcurrentRequestsShareOneClient) {
    Peer p;
    p.server().set_keep_alive_max_count(1000);
    std::atomic<int> served{0};
    std::mutex ports_mutex;
    std::set<int> ports;
    p.server().Get("/n", [&](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lk(ports_mutex);
            ports.insert(req.remote_port);
        }
        res.set_content(std::to_string(++served), "text/plain");
    });
    Client client;
    constexpr int kThreads = 8;
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i)
                if (auto r = client.send(get(p.url("/n"))); r && r->status == 200) ++ok;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), 200);
    EXPECT_EQ(served.load(), 200);
    EXPECT_LE(ports.size(), size_t{kThreads});

    ports.clear();
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(client.send(get(p.url("/n"))));
    EXPECT_EQ(ports.size(), 1u) << "sequential requests did not reuse their connection";
}

// A reused handle carries nothing of the request before it: token, body, headers, method.
TEST(HttpClient, ReusedHandlesForgetTheRequestBefore) {
    Peer p;
    auto handler = p.recorder();
    p.server().Post("/x", handler);
    p.server().Get("/x", handler);
    Client client;
    Request first;
    first.method = "POST";
    first.url = p.url("/x");
    first.bearer_token = "secret-token";
    first.user_agent = "KestrumClient/0.12.0";
    first.headers.push_back({"Content-Type", "application/json"});
    first.body = "{\"a\":1}";
    ASSERT_TRUE(client.send(first));
    ASSERT_TRUE(client.send(get(p.url("/x"))));
    auto seen = p.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].get_header_value("Authorization"), "Bearer secret-token");
    EXPECT_EQ(seen[1].method, "GET");
    EXPECT_FALSE(seen[1].has_header("Authorization"));
    EXPECT_FALSE(seen[1].has_header("User-Agent"));
    EXPECT_FALSE(seen[1].has_header("Content-Type"));
    EXPECT_TRUE(seen[1].body.empty());
    EXPECT_EQ(seen[0].remote_port, seen[1].remote_port);
}

TEST(TextDecoding, ByCharsetLabel) {
    struct Case {
        std::string bytes, content_type, text;
    } cases[] = {
        {"gr\xC3\xBC\xC3\x9F", "application/json", "gr\xC3\xBC\xC3\x9F"},
        {"\xEF\xBB\xBFhi", "text/plain", "\xEF\xBB\xBFhi"},  // the byte-order mark stays
        {"a\xFF" "b", "", "a\xEF\xBF\xBD" "b"},
        {"\xE2\x82", "text/plain", "\xEF\xBF\xBD"},             // truncated sequence: one replacement
        {"\xF0\x80\x80", "", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong: each byte replaced
        {"\xED\xA0\x80", "", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        // Long ASCII stretches around faults and valid sequences, at and across eight-byte bounds.
        {"01234567\xFF" "89abcdef\xC3\xA4" "ghijklmnopq\xE2\x82", "",
         "01234567\xEF\xBF\xBD" "89abcdef\xC3\xA4" "ghijklmnopq\xEF\xBF\xBD"},
        {"\xC3" "abcdefghij\xF0\x9F\x98\x80" "klmnopqrstuvw", "",
         "\xEF\xBF\xBD" "abcdefghij\xF0\x9F\x98\x80" "klmnopqrstuvw"},
        {"caf\xE9", "text/plain; charset=ISO-8859-1", "caf\xC3\xA9"},
        {"\x80", "text/plain;charset=\"windows-1252\"", "\xE2\x82\xAC"},
        {"caf\xE9", "text/plain; charset=klingon", "caf\xEF\xBF\xBD"},
        {std::string("h\0i\0", 4), "text/plain; charset=utf-16le", "hi"},
        {std::string("\0h\0i", 4), "text/plain; charset=UTF-16BE", "hi"},
        {std::string("\x3D\xD8\x00\xDE", 4), "text/plain; charset=utf-16", "\xF0\x9F\x98\x80"},
        // The other labels of the encoding standard, through iconv.
        {"\xB3\xF3" "d\xBC", "text/plain; charset=iso-8859-2", "\xC5\x82\xC3\xB3" "d\xC5\xBA"},  // łódź
        {"\xB3\xF3" "d\x9F", "text/plain; charset=Windows-1250", "\xC5\x82\xC3\xB3" "d\xC5\xBA"},
        {"\x98", "text/plain; charset=cp1251", "\xC2\x98"},  // a hole of the code page stays its C1 control
        {"\xD0\xD2\xC9", "text/plain; charset=koi8-r", "\xD0\xBF\xD1\x80\xD0\xB8"},
        {"\x93\xFA\x96\x7B", "text/plain; charset=shift_jis", "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"\xC4\xE3", "text/plain; charset=gb2312", "\xE4\xBD\xA0"},
        {"a\xA5" "b", "text/plain; charset=latin3", "a\xEF\xBF\xBD" "b"},       // no character there
        {"a\xA4", "text/plain; charset=euc-jp", "a\xEF\xBF\xBD"},              // cut inside a sequence
        {"\x1B$B" "F|" "\x1B(B" "!", "text/plain; charset=iso-2022-jp", "\xE6\x97\xA5!"},
        {"anything", "text/plain; charset=iso-2022-kr", "\xEF\xBF\xBD"},
        {"", "text/plain; charset=replacement", ""},
        {"a\x80", "text/plain; charset=x-user-defined", "a\xEF\x9E\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content_type);
        EXPECT_EQ(rest::http::decode_text(c.bytes, c.content_type), c.text);
    }
}

TEST(ReasonPhrase, StandardOrPlaceholder) {
    EXPECT_EQ(rest::http::reason_phrase(404), "Not Found");
    EXPECT_EQ(rest::http::reason_phrase(503), "Service Unavailable");
    EXPECT_EQ(rest::http::reason_phrase(599), "<unknown status code>");
}

}  // namespace
