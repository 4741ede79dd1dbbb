#pragma once
// The pauses and limits of the play sessions and the sign-in; tests shrink them to
// milliseconds in their AppState.
#include <chrono>

namespace core {

struct PlaySessionTimings {
    std::chrono::milliseconds heartbeat_interval{std::chrono::seconds(30)};
    // The pause after failed attempt n is n * retry_pause_unit.
    std::chrono::milliseconds retry_pause_unit{std::chrono::seconds(2)};
};

namespace signin {
struct SigninTimings {
    // From the browser's opening to the callback.
    std::chrono::milliseconds limit{std::chrono::seconds(600)};
    // From a connection's accept to the end of its request head.
    std::chrono::milliseconds head_limit{std::chrono::seconds(5)};
};
}  // namespace signin

}  // namespace core
