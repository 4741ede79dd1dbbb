/*
 * Exercises the HTTP listener that catches the browser redirect at the end of a sign-in, over real
 * TCP sockets on 127.0.0.1. The socket tests go through start(), which binds a listener and runs
 * wait_for_callback on a second thread, while the test thread plays the browser. Where a test
 * sends a callback, it reads the HTTP answer first and then takes the outcome from the future. The
 * wait goes on past unrelated requests and ends with a code, a failure, the deadline or a
 * cancellation. The page and parse_callback tests need no socket and pin exact bytes and texts.
 */
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "core/signin/callback_listener.hpp"

namespace {

using namespace std::chrono_literals;
using namespace core::signin;
using Clock = std::chrono::steady_clock;

// The ß takes two bytes in UTF-8, so this text is 60 characters but 61 bytes; the page length
// expected below counts bytes.
constexpr const char* kDonePage = "Anmeldung abgeschlossen. Du kannst dieses Fenster schließen.";
constexpr const char* kFailedPage = "Anmeldung fehlgeschlagen. Bitte versuche es im Launcher erneut.";

// Returns a connected descriptor that the caller must close, or -1 when the connection fails.
// Tests also use the -1 as proof that the listener's port is closed.
int connect_to(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void send_all(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed peer into an error return; without it SIGPIPE would end the whole test process.
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;  // the listener may close early; that is what some tests look for
        sent += static_cast<std::size_t>(n);
    }
}

// Everything until the peer closes (or `limit` passes).
std::string read_all(int fd, std::chrono::milliseconds limit = 5000ms) {
    std::string out;
    auto deadline = Clock::now() + limit;
    char buf[4096];
    for (;;) {
        // The time left is worked out anew in each round, so a peer that sends single bytes slowly
        // cannot stretch the total beyond the limit.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // Zero is an orderly close and a negative value an error such as a reset, which can happen
        // when the peer closes with unread input. Both end the reading and keep what has arrived,
        // so an unanswered connection yields an empty string.
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

// Sends one request on its own connection and blocks until the listener closes it or read_all's
// limit passes. The "<refused>" marker keeps a failed connect apart from a connection closed
// without an answer, which gives "".
std::string request(std::uint16_t port, const std::string& bytes) {
    int fd = connect_to(port);
    if (fd < 0) return "<refused>";
    send_all(fd, bytes);
    std::string answer = read_all(fd);
    ::close(fd);
    return answer;
}

std::string get(const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: test\r\n\r\n";
}

std::string body_of(const std::string& answer) {
    auto pos = answer.find("\r\n\r\n");
    return pos == std::string::npos ? "" : answer.substr(pos + 4);
}

// Handle to a wait running in the background. The future comes from std::async, so its destructor
// blocks until the wait has ended: a test that leaves early through an ASSERT still waits for the
// callback, the deadline or a cancellation.
struct Running {
    std::uint16_t port = 0;
    std::stop_source cancel;
    std::future<CallbackWait> result;
};

Running start(std::string state = "s1", std::chrono::milliseconds limit = 10s,
              std::chrono::milliseconds head_limit = 5s) {
    auto listener = LoopbackListener::bind();
    // EXPECT rather than ASSERT, because the ASSERT macros need a function that returns void.
    EXPECT_TRUE(listener);
    Running r;
    // The port has to be read before the listener is moved into the lambda.
    r.port = *listener->port();
    // The overall deadline is computed on the new thread, so it starts when the wait does, not
    // when start() is called. The token shares its state with r.cancel and stays connected to it
    // when r is handed to the caller.
    r.result = std::async(std::launch::async, [l = std::move(*listener), state, limit, head_limit,
                                               token = r.cancel.get_token()]() mutable {
        return wait_for_callback(std::move(l), state, Clock::now() + limit, head_limit, token);
    });
    return r;
}

TEST(CallbackPages, ExactBytesAndContentLength) {
    struct Case {
        const char* status;
        const char* message;
        std::size_t length;
    } cases[] = {
        {"200 OK", kDonePage, 241},
        {"200 OK", kFailedPage, 243},
        {"404 Not Found", "Nicht gefunden.", 195},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::string page =
            std::string("<!doctype html><html lang=\"de\"><head><meta charset=\"utf-8\"><title>Kestrum</title>"
                        "</head><body style=\"font-family:sans-serif;text-align:center;margin-top:20vh\"><p>") +
            c.message + "</p></body></html>";
        // Checks the expected page against a literal length before it is used. The fixed markup is
        // 180 bytes, so the 15-byte "Nicht gefunden." gives 195, and the two longer messages of 61
        // and 63 bytes give 241 and 243.
        EXPECT_EQ(page.size(), c.length);
        EXPECT_EQ(answer_text(c.status, c.message),
                  std::string("HTTP/1.1 ") + c.status +
                      "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                      std::to_string(c.length) + "\r\nConnection: close\r\n\r\n" + page);
    }
}

// The state is judged first, so a wrong state hides even an error parameter, and an error wins
// over a code in the same query. Of repeated keys the last counts: state=wrong&state=s1 passes and
// the reverse fails. A code that is present but empty is still a code, and an empty
// error_description still replaces the error name.
TEST(ParseCallback, StateThenErrorThenCode) {
    using Kind = CallbackOutcome::Kind;
    const char* invalid = "Ungültige Antwort vom Anmeldeserver.";
    struct Case {
        const char* target;
        Kind kind;
        const char* text;
    } cases[] = {
        {"/callback?code=abc&state=s1", Kind::Code, "abc"},
        {"/callback?code=&state=s1", Kind::Code, ""},
        {"/callback?code=abc&state=other", Kind::Failed, invalid},
        {"/callback?code=abc", Kind::Failed, invalid},
        {"/callback?error=access_denied&state=wrong", Kind::Failed, invalid},
        {"/callback?state=s1&error=access_denied&code=abc", Kind::Failed, "Anmeldung fehlgeschlagen: access_denied"},
        {"/callback?state=s1&error=x&error_description=Zugriff+verweigert", Kind::Failed,
         "Anmeldung fehlgeschlagen: Zugriff verweigert"},
        {"/callback?state=s1&error=x&error_description=", Kind::Failed, "Anmeldung fehlgeschlagen: "},
        {"/callback?state=s1", Kind::Failed, invalid},
        {"/callback", Kind::Failed, invalid},
        {"/callback?state=wrong&state=s1&code=c", Kind::Code, "c"},
        {"/callback?state=s1&state=wrong&code=c", Kind::Failed, invalid},
        {"/callback?state=s%31&code=a%2Bb", Kind::Code, "a+b"},
        {"/x/../callback?state=s1&code=c", Kind::Code, "c"},
        {"/favicon.ico", Kind::NotCallback, ""},
        {"/Callback?state=s1&code=c", Kind::NotCallback, ""},
        {"/callback/?state=s1&code=c", Kind::NotCallback, ""},
        {"", Kind::NotCallback, ""},
        {":99999/callback?state=s1&code=c", Kind::NotCallback, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        // Values are compared after decoding: s%31 equals s1, and a%2Bb yields a+b with its plus
        // kept. The path is matched after dot segments are resolved, but with exact case and no
        // trailing slash.
        auto outcome = parse_callback(c.target, "s1");
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.text, c.text);
    }
}

TEST(CallbackListener, OtherPathsGet404ThenTheCodeEndsTheWaitAndThePortCloses) {
    auto r = start();
    std::string not_found = request(r.port, get("/favicon.ico"));
    EXPECT_EQ(not_found.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << not_found;
    EXPECT_NE(not_found.find("Content-Length: 195\r\n"), std::string::npos);
    EXPECT_EQ(body_of(not_found).size(), 195u);
    // One word only: empty target, 404 as well.
    EXPECT_EQ(request(r.port, "GET\r\n\r\n").rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u);

    std::string done = request(r.port, get("/callback?state=s1&code=the-code"));
    EXPECT_EQ(done.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << done;
    EXPECT_NE(done.find("Content-Length: 241\r\n"), std::string::npos);
    EXPECT_NE(body_of(done).find(kDonePage), std::string::npos);

    // get() blocks until wait_for_callback has returned, so the connection attempt below tests the
    // port after the wait instead of racing it.
    auto wait = r.result.get();
    EXPECT_EQ(wait.kind, CallbackWait::Kind::Code);
    EXPECT_EQ(wait.text, "the-code");
    EXPECT_EQ(connect_to(r.port), -1);
}

// A failed sign-in also ends the wait. The browser gets the general failure page, while the caller
// gets the text for an invalid answer; access_denied is not reported because the state did not
// match.
TEST(CallbackListener, WrongStateShowsTheFailurePage) {
    auto r = start();
    std::string answer = request(r.port, get("/callback?state=bad&error=access_denied"));
    EXPECT_NE(answer.find("Content-Length: 243\r\n"), std::string::npos);
    EXPECT_NE(body_of(answer).find(kFailedPage), std::string::npos);
    auto wait = r.result.get();
    EXPECT_EQ(wait.kind, CallbackWait::Kind::Failed);
    EXPECT_EQ(wait.text, "Ungültige Antwort vom Anmeldeserver.");
}

TEST(CallbackListener, SilentConnectionIsClosedAfterTheHeadLimitAndTheNextIsServed) {
    // The 300 ms head limit is far below the 5 s that read_all grants, so the second request can
    // sit in the queue behind the silent connection and still be answered in time.
    auto r = start("s1", 10s, 300ms);
    int silent = connect_to(r.port);  // accepted first: connections are taken in the order they came
    ASSERT_GE(silent, 0);
    std::string answer = request(r.port, get("/callback?state=s1&code=c"));
    EXPECT_NE(body_of(answer).find(kDonePage), std::string::npos);
    // Served only after the listener gave up on the silent one, which is closed already, unanswered.
    char byte = 0;
    // Zero means an orderly close with nothing sent. A connection still open would give -1 under
    // MSG_DONTWAIT, and an answer would give 1.
    EXPECT_EQ(::recv(silent, &byte, 1, MSG_DONTWAIT), 0);
    ::close(silent);
    EXPECT_EQ(r.result.get().kind, CallbackWait::Kind::Code);
}

TEST(CallbackListener, BadHeadsAreClosedWithoutAnswerAndTheWaitGoesOn) {
    auto r = start();
    const std::string long_target = "/" + std::string(8192, 'a');
    struct Case {
        const char* name;
        std::string bytes;
        bool answered;
    } cases[] = {
        {"request line of exactly 8 KiB", "GET /" + std::string(8192 - 16, 'a') + " HTTP/1.1\r\n\r\n", true},
        {"request line over 8 KiB", "GET " + long_target + " HTTP/1.1\r\n\r\n", false},
        {"request line over 8 KiB without line end", "GET " + long_target, false},
        {"head over 32 KiB", get("/x").substr(0, 16) + std::string(40, 'h') + "\r\n" +
                                 [] {
                                     std::string h;
                                     // Each filler line is 102 bytes, so 400 of them make 40800,
                                     // above 32768, while each line alone stays well under 8 KiB.
                                     for (int i = 0; i < 400; ++i) h += "X-Filler: " + std::string(90, 'f') + "\r\n";
                                     return h;
                                 }() + "\r\n",
         false},
        {"invalid UTF-8 in a header", "GET /x HTTP/1.1\r\nX: \xC3\x28\r\n\r\n", false},
        {"request line then end of stream", "GET /x HTTP/1.1\r\n", true},
        {"bare line feeds", "GET /x HTTP/1.1\nHost: a\n\n", true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        int fd = connect_to(r.port);
        ASSERT_GE(fd, 0);
        send_all(fd, c.bytes);
        // Closes only the sending side: the listener sees the end of the stream, and the answer
        // can still be read.
        if (c.name == std::string("request line then end of stream")) ::shutdown(fd, SHUT_WR);
        std::string answer = read_all(fd);
        ::close(fd);
        if (c.answered) EXPECT_EQ(answer.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << answer.substr(0, 40);
        else EXPECT_EQ(answer, "");
    }
    // One listener served all the cases above, so a callback that still succeeds shows that
    // neither the dropped heads nor the 404s ended the wait.
    EXPECT_NE(body_of(request(r.port, get("/callback?state=s1&code=c"))).find(kDonePage), std::string::npos);
    EXPECT_EQ(r.result.get().kind, CallbackWait::Kind::Code);
}

TEST(CallbackListener, UnicodeWhiteSpaceSeparatesTheWordsOfTheRequestLine) {
    auto r = start();
    // U+3000 after the method, U+00A0 and U+2009 before the version.
    std::string done = request(r.port, "GET\xE3\x80\x80/callback?state=s1&code=c\xC2\xA0\xE2\x80\x89HTTP/1.1\r\n\r\n");
    EXPECT_NE(body_of(done).find(kDonePage), std::string::npos) << done;
    auto wait = r.result.get();
    EXPECT_EQ(wait.kind, CallbackWait::Kind::Code);
    EXPECT_EQ(wait.text, "c");
}

TEST(CallbackListener, DeadlineAndCancellationEndTheWaitAndClosePort) {
    {
        // Taken before start(), so the elapsed time cannot come out below the limit just because
        // the thread started late.
        auto begin = Clock::now();
        auto r = start("s1", 150ms);
        auto wait = r.result.get();
        EXPECT_EQ(wait.kind, CallbackWait::Kind::TimedOut);
        EXPECT_GE(Clock::now() - begin, 150ms);
        EXPECT_EQ(connect_to(r.port), -1);
    }
    {
        auto r = start("s1", 10s);
        int silent = connect_to(r.port);  // cancellation also cuts a connection that is being read
        // Gives the listener time to accept the silent connection, so that the stop request
        // arrives during reading and not before it.
        std::this_thread::sleep_for(50ms);
        r.cancel.request_stop();
        // Two seconds is below both the 10 s deadline and the 5 s head limit, so a ready result
        // can only come from the cancellation. It is checked before get(), which would otherwise
        // block.
        ASSERT_EQ(r.result.wait_for(2s), std::future_status::ready);
        EXPECT_EQ(r.result.get().kind, CallbackWait::Kind::Cancelled);
        EXPECT_EQ(read_all(silent, 1000ms), "");
        ::close(silent);
    }
}

}  // namespace
