#pragma once
// The least progress a transfer must make: `min_bytes` body bytes in any `window`. Counted in
// slots of a sixteenth of the window, so a stretch that is too slow is found at most one slot
// after it has lasted the whole window, never before.
#include <array>
#include <chrono>
#include <cstdint>

namespace rest::http {

class ProgressFloor {
public:
    using Clock = std::chrono::steady_clock;

    ProgressFloor() = default;  // no floor
    ProgressFloor(std::chrono::milliseconds window, std::uint64_t min_bytes, Clock::time_point start);

    // `total` body bytes have arrived by `now` (times never go back); false once fewer than
    // `min_bytes` arrived in the last window.
    bool holds(std::uint64_t total, Clock::time_point now);
    // How long a wait may last without passing a check (zero: no floor).
    std::chrono::milliseconds slot() const { return slot_; }

private:
    static constexpr std::size_t kSlots = 16;
    std::chrono::milliseconds window_{0};
    std::chrono::milliseconds slot_{0};
    std::uint64_t min_bytes_ = 0;
    Clock::time_point start_{};
    // Bytes per slot for the current slot and the kSlots before it.
    std::array<std::uint64_t, kSlots + 1> counts_{};
    std::int64_t current_ = 0;
    std::uint64_t total_ = 0;
};

}  // namespace rest::http
