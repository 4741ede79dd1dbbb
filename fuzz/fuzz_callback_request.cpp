// The loopback callback's request reader: a request head arrives on the socket (here a pipe, the
// writer closed), its target is read and judged as the sign-in's callback.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "core/signin/callback_listener.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A pipe holds 64 KiB; the reader gives up after 32 KiB of head anyway.
    if (size > 60000) return 0;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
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
