/*
 * Receives the browser's redirect on a local TCP port. LoopbackListener::bind opens the socket and
 * port tells which number the kernel chose; wait_for_callback then takes the listener over and
 * loops over connections, passing each through read_request_target, parse_callback and respond. A
 * request that parse_callback classes as a code or a failure ends the wait; other requests get a
 * 404 or are dropped. The sockets are non-blocking, so each wait is a poll with a time limit, and
 * an eventfd turns a stop request into something poll can see.
 */
#include "common/utf8.hpp"
#include "common/diagnostics.hpp"
#include "common/fd.hpp"
#include "core/signin/callback_listener.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <random>
#include <vector>

#include "core/signin/url.hpp"

namespace core::signin {
namespace {

using Clock = std::chrono::steady_clock;
using common::err;

constexpr const char* kInvalidAnswer = "Ungültige Antwort vom Anmeldeserver.";

using Fd = common::UniqueFd;

// Time left as a poll timeout, where 0 means that no full millisecond is left; with 1.5 ms to go
// the cast gives 1 and the result is 2. The cap keeps a far deadline inside int, so poll may wake
// early and callers have to loop and ask again.
int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    // Round up so a wake-up never comes before the deadline.
    return static_cast<int>(std::min<long long>(left + 1, 1'000'000'000));
}

using common::valid_utf8;

// Length of the white space character (Unicode White_Space) at i, 0 for anything else.
std::size_t white_space_at(std::string_view s, std::size_t i) {
    std::size_t next = i;
    std::uint32_t cp = 0;
    if (!common::next_code_point(s, next, cp) || !common::is_white_space(cp)) return 0;
    return next - i;
}

// From "GET /callback?code=abc HTTP/1.1" this gives "/callback?code=abc". A line with fewer than
// two words gives an empty string, which parse_callback later classes as NotCallback.
std::string second_word(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size() && words.size() < 2) {
        if (std::size_t w = white_space_at(line, i)) {
            i += w;
            continue;
        }
        std::size_t start = i;
        while (i < line.size() && white_space_at(line, i) == 0) ++i;
        words.push_back(line.substr(start, i - start));
    }
    return words.size() >= 2 ? std::string(words[1]) : std::string();
}

}  // namespace

common::Result<LoopbackListener, std::string> LoopbackListener::bind() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return err(common::errno_text(errno));
    // The listener owns the descriptor from here on, so the error return below closes it too.
    LoopbackListener listener(fd);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = 0;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0) {
        return err(common::errno_text(errno));
    }
    return listener;
}

common::Result<std::uint16_t, std::string> LoopbackListener::port() const {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return err(common::errno_text(errno));
    return static_cast<std::uint16_t>(ntohs(addr.sin_port));
}

common::Result<std::string, std::string> read_request_target(int fd, Clock::time_point deadline,
                                                              int cancel_fd) {
    std::string buffer;
    std::size_t pos = 0;        // start of the first incomplete line in buffer
    std::size_t head_size = 0;  // bytes of the complete lines so far
    // A copy, because the buffer it was cut from is erased before each append.
    std::optional<std::string> request_line;
    char chunk[8192];

    for (;;) {
        // Handles the complete lines already buffered before reading more, so a head that arrives
        // in one piece needs one recv, and one split over many is resumed at pos.
        for (auto lf = buffer.find('\n', pos); lf != std::string::npos; lf = buffer.find('\n', pos)) {
            std::string_view line = std::string_view(buffer).substr(pos, lf + 1 - pos);
            pos = lf + 1;
            head_size += line.size();
            if (!valid_utf8(line)) return err("request head is not valid UTF-8");
            if (!request_line) {
                if (line.size() > kMaxRequestLine) return err("request line too long");
                request_line = std::string(line);
            } else if (line.size() <= 2) {
                // A line of at most two bytes, as "\r\n" or "\n", closes the head; the stored
                // request line is cut into words only now.
                return second_word(*request_line);
            }
            if (head_size > kMaxRequestHead) return err("request head too long");
        }
        // The limits apply to the unfinished line as well; otherwise a peer that sends no line
        // feed could grow the buffer until the deadline.
        const std::size_t pending = buffer.size() - pos;
        if (!request_line && pending > kMaxRequestLine) return err("request line too long");
        if (head_size + pending > kMaxRequestHead) return err("request head too long");

        pollfd fds[2] = {{fd, POLLIN, 0}, {cancel_fd, POLLIN, 0}};
        int timeout = remaining_ms(deadline);
        if (timeout == 0) return err("timed out");
        int n = ::poll(fds, cancel_fd >= 0 ? 2 : 1, timeout);
        if (n < 0) {
            if (errno == EINTR) continue;
            return err(common::errno_text(errno));
        }
        if (n == 0) continue;  // the deadline check above decides
        // Checked before recv, so a cancel wins over data that is ready too. The descriptor is
        // left unread and stays readable for the caller's own poll.
        if (cancel_fd >= 0 && (fds[1].revents & POLLIN)) return err("cancelled");
        ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return err(common::errno_text(errno));
        }
        if (got == 0) {
            // End of stream: the rest is the last line, and the head ends with it.
            std::string_view rest = std::string_view(buffer).substr(pos);
            if (!valid_utf8(rest)) return err("request head is not valid UTF-8");
            return second_word(request_line ? *request_line : rest);
        }
        buffer.erase(0, pos);
        pos = 0;
        buffer.append(chunk, static_cast<std::size_t>(got));
    }
}

// The order of the checks matters: state is compared before error or code is looked at, so text
// from a request that does not belong to this sign-in is neither shown nor taken as a code. With
// expected_state "s1", "/callback?code=abc&state=s1" gives Code with "abc"; the same target with
// "state=s2" gives Failed.
CallbackOutcome parse_callback(std::string_view target, std::string_view expected_state) {
    using Kind = CallbackOutcome::Kind;
    auto url = parse_url("http://127.0.0.1" + std::string(target));
    if (!url || url->path != "/callback") return {Kind::NotCallback, {}};
    auto params = url->query ? form_decode(*url->query) : std::map<std::string, std::string>{};
    auto state = params.find("state");
    if (state == params.end() || state->second != expected_state) return {Kind::Failed, kInvalidAnswer};
    if (auto error = params.find("error"); error != params.end()) {
        auto description = params.find("error_description");
        return {Kind::Failed, "Anmeldung fehlgeschlagen: " +
                                  (description != params.end() ? description->second : error->second)};
    }
    if (auto code = params.find("code"); code != params.end()) return {Kind::Code, code->second};
    return {Kind::Failed, kInvalidAnswer};
}

// The message goes into the page as it stands, so it has to be valid HTML text. Content-Length
// counts bytes, so an "ü" adds two.
std::string answer_text(std::string_view status, std::string_view message) {
    std::string page =
        "<!doctype html><html lang=\"de\"><head><meta charset=\"utf-8\"><title>Kestrum</title></head>"
        "<body style=\"font-family:sans-serif;text-align:center;margin-top:20vh\"><p>";
    page += message;
    page += "</p></body></html>";
    std::string out = "HTTP/1.1 " + std::string(status) +
                      "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                      std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n";
    return out + page;
}

common::Result<void, std::string> respond(int fd, std::string_view status, std::string_view message) {
    const std::string answer = answer_text(status, message);
    std::size_t sent = 0;
    std::optional<std::string> failure;
    while (sent < answer.size()) {
        // MSG_NOSIGNAL turns a closed peer into EPIPE; a plain send would raise SIGPIPE, which
        // ends the process by default.
        ssize_t n = ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, 1000);
                if (p.revents & POLLOUT) continue;
                failure = "write timed out";
                break;
            }
            failure = common::errno_text(errno);
            break;
        }
        if (n == 0) {
            failure = "failed to write whole buffer";
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    // Runs after a failed send too, but its own error does not replace the first one.
    if (::shutdown(fd, SHUT_WR) != 0 && !failure) failure = common::errno_text(errno);
    if (failure) return err(*failure);
    return {};
}

CallbackWait wait_for_callback(LoopbackListener listener, std::string expected_state,
                               Clock::time_point deadline, std::chrono::milliseconds head_limit,
                               std::stop_token cancel) {
    using Kind = CallbackWait::Kind;
    Fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    // Declared after wake, so it is destroyed first and cannot write to a closed descriptor; its
    // destructor waits for a callback running on another thread. If cancel was requested already,
    // the callback runs right here.
    std::stop_callback on_cancel(cancel, [fd = wake.get()] {
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(fd, &one, sizeof one);
    });
    auto cancelled = [&] { return cancel.stop_requested(); };

    for (;;) {
        if (cancelled()) return {Kind::Cancelled, {}};
        int timeout = remaining_ms(deadline);
        if (timeout == 0) return {Kind::TimedOut, {}};
        pollfd fds[2] = {{listener.fd(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
        int n = ::poll(fds, 2, timeout);
        if (n < 0 && errno != EINTR) return {Kind::Failed, "Anmeldung fehlgeschlagen: " + common::errno_text(errno)};
        if (n <= 0) continue;
        if (cancelled()) return {Kind::Cancelled, {}};

        int conn_fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (conn_fd < 0) {
            // The connection can vanish between poll and accept4; that is no reason to end the
            // sign-in.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) continue;
            return {Kind::Failed, "Anmeldung fehlgeschlagen: " + common::errno_text(errno)};
        }
        Fd conn(conn_fd);
        // One slow connection may use at most head_limit, and no more than the whole wait has
        // left.
        auto head_deadline = std::min(deadline, Clock::now() + head_limit);
        auto target = read_request_target(conn.get(), head_deadline, wake.get());
        if (!target) continue;  // closed without an answer; the loop checks cancel and deadline

        CallbackOutcome outcome = parse_callback(*target, expected_state);
        // Browsers also ask for such things as a favicon; those get a 404 and the wait goes on.
        if (outcome.kind == CallbackOutcome::Kind::NotCallback) {
            (void)respond(conn.get(), "404 Not Found", "Nicht gefunden.");
            continue;
        }
        // The outcome is settled before the answer is written, so a browser that hangs up early
        // does not lose the code; that is why the result of respond is dropped.
        const bool code = outcome.kind == CallbackOutcome::Kind::Code;
        (void)respond(conn.get(), "200 OK",
                      code ? "Anmeldung abgeschlossen. Du kannst dieses Fenster schließen."
                           : "Anmeldung fehlgeschlagen. Bitte versuche es im Launcher erneut.");
        // A cancellation that is ready at the same moment wins half of the time.
        if (cancelled()) {
            static thread_local std::minstd_rand coin{std::random_device{}()};
            if (coin() & 1) return {Kind::Cancelled, {}};
        }
        return {code ? Kind::Code : Kind::Failed, std::move(outcome.text)};
    }
}

}  // namespace core::signin
