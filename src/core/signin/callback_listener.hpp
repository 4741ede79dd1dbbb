#pragma once
// The loopback HTTP listener that receives the browser's redirect after sign-in.
#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/fd.hpp"
#include "common/result.hpp"

namespace core::signin {

inline constexpr std::size_t kMaxRequestLine = 8 * 1024;
inline constexpr std::size_t kMaxRequestHead = 32 * 1024;

// What a request target says about the sign-in.
struct CallbackOutcome {
    enum class Kind { Code, Failed, NotCallback };
    Kind kind;
    std::string text;  // the code (Code) or the message for the launcher's page (Failed)
};

// A TCP listener on 127.0.0.1; the socket closes with the object.
class LoopbackListener {
public:
    // Binds 127.0.0.1:0; the error is the system's text.
    static common::Result<LoopbackListener, std::string> bind();

    common::Result<std::uint16_t, std::string> port() const;
    int fd() const { return fd_.get(); }

private:
    explicit LoopbackListener(int fd) : fd_(fd) {}
    common::UniqueFd fd_;
};

// Reads one request head before `deadline` (or until `cancel_fd` becomes readable) and gives
// the request line's second word. Fails on time-out, a broken stream, invalid UTF-8, a request
// line over 8 KiB or a head over 32 KiB.
common::Result<std::string, std::string> read_request_target(
    int fd, std::chrono::steady_clock::time_point deadline, int cancel_fd = -1);

CallbackOutcome parse_callback(std::string_view target, std::string_view expected_state);

// The whole HTTP answer with its German page.
std::string answer_text(std::string_view status, std::string_view message);
// Writes the answer and shuts the write side down; the first failure is given back.
common::Result<void, std::string> respond(int fd, std::string_view status, std::string_view message);

struct CallbackWait {
    enum class Kind { Code, Failed, TimedOut, Cancelled };
    Kind kind;
    std::string text;  // the code (Code) or the message (Failed)
};

// Serves connections one at a time until a callback decides, `deadline` passes or `cancel`
// is requested. Each connection has `head_limit` from its accept to send its head. The
// listener is closed when this returns.
CallbackWait wait_for_callback(LoopbackListener listener, std::string expected_state,
                               std::chrono::steady_clock::time_point deadline,
                               std::chrono::milliseconds head_limit, std::stop_token cancel);

}  // namespace core::signin
