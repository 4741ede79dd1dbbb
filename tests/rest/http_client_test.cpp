// The HTTP client itself: redirects and the bearer, final-response headers, bodiless POSTs, streaming,
// the idle time-out, shared connections across threads, and text decoding.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <mutex>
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
    auto handler = [&](const httplib::Request& req, httplib::Response& res) {
        p.record(req);
        res.status = 204;
    };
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

TEST(HttpClient, IdleReadTimesOut) {
    Peer p;
    p.server().Get("/slow", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
            if (offset == 0) {
                sink.write("a", 1);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            sink.done();
            return true;
        });
    });
    rest::http::ClientOptions opts;
    opts.idle_timeout = std::chrono::seconds(1);
    Client client(opts);
    auto start = std::chrono::steady_clock::now();
    auto r = client.send(get(p.url("/slow")));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Kind::Timeout);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2400));
}

TEST(HttpClient, ConcurrentRequestsShareOneClient) {
    Peer p;
    std::atomic<int> served{0};
    p.server().Get("/n", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::to_string(++served), "text/plain");
    });
    Client client;
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i)
                if (auto r = client.send(get(p.url("/n"))); r && r->status == 200) ++ok;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), 200);
    EXPECT_EQ(served.load(), 200);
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
        {"caf\xE9", "text/plain; charset=ISO-8859-1", "caf\xC3\xA9"},
        {"\x80", "text/plain;charset=\"windows-1252\"", "\xE2\x82\xAC"},
        {"caf\xE9", "text/plain; charset=klingon", "caf\xEF\xBF\xBD"},
        {std::string("h\0i\0", 4), "text/plain; charset=utf-16le", "hi"},
        {std::string("\0h\0i", 4), "text/plain; charset=UTF-16BE", "hi"},
        {std::string("\x3D\xD8\x00\xDE", 4), "text/plain; charset=utf-16", "\xF0\x9F\x98\x80"},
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
