// The loopback callback's request reader: a request head arrives on a socket (here one end of a
// socket pair, the other end written and closed), its target is read and judged as the sign-in's callback.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/signin/callback_listener.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The pair's buffer holds what is written before the read; the reader gives up after 32 KiB anyway.
    if (size > 60000) return 0;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    int buffer = 1 << 20;
    ::setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    for (std::size_t done = 0; done < size;) {
        ssize_t n = ::write(fds[1], data + done, size - done);
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    ::close(fds[1]);
    auto target = core::signin::read_request_target(fds[0], std::chrono::steady_clock::now() + std::chrono::seconds(5));
    ::close(fds[0]);
    if (!target) return 0;
    if (target->size() > core::signin::kMaxRequestLine) std::abort();
    auto outcome = core::signin::parse_callback(*target, "fuzz-state");
    if (outcome.kind == core::signin::CallbackOutcome::Kind::Code && target->find("fuzz-state") == std::string::npos)
        std::abort();
    return 0;
}
