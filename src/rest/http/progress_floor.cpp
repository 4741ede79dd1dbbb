/*
 * Measures recent progress with a ring of time slots: a check clears the slots entered since the
 * last one, credits new bytes to the current slot and compares the ring's sum with the minimum.
 */
#include "rest/http/progress_floor.hpp"

namespace rest::http {

// A window of 1000 ms gives slots of 63 ms, 16 of which span 1008 ms.
ProgressFloor::ProgressFloor(std::chrono::milliseconds window, std::uint64_t min_bytes, Clock::time_point start)
    : window_(window.count() > 0 ? window : std::chrono::milliseconds(0)),
      // Rounded up: the slots counted always span at least the window.
      slot_(window_.count() > 0 ? std::chrono::milliseconds((window_.count() + kSlots - 1) / kSlots)
                                : std::chrono::milliseconds(0)),
      min_bytes_(min_bytes),
      start_(start) {}

bool ProgressFloor::holds(std::uint64_t total, Clock::time_point now) {
    if (window_.count() == 0) return true;
    const auto elapsed = now - start_;
    const std::int64_t index = elapsed.count() <= 0 ? 0 : static_cast<std::int64_t>(elapsed / slot_);
    // After a gap longer than the ring every count is stale, so one fill replaces stepping through
    // each missed slot.
    if (index - current_ > static_cast<std::int64_t>(counts_.size())) {
        counts_.fill(0);
        current_ = index;
    }
    while (current_ < index) counts_[static_cast<std::size_t>(++current_) % counts_.size()] = 0;
    // A total below the highest seen adds nothing, which also keeps the unsigned subtraction from
    // wrapping.
    if (total > total_) {
        counts_[static_cast<std::size_t>(current_) % counts_.size()] += total - total_;
        total_ = total;
    }
    // Before one full window has passed, a low sum proves nothing.
    if (elapsed < window_) return true;
    std::uint64_t sum = 0;
    for (std::uint64_t n : counts_) sum += n;
    return sum >= min_bytes_;
}

}  // namespace rest::http
