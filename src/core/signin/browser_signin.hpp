#pragma once
// Browser sign-in: PKCE, the authorize page in the system browser, the loopback callback and
// the token exchange.
#include <chrono>
#include <string>

#include "common/result.hpp"

namespace core {
struct AppState;
}

namespace core::signin {

// Limits of one sign-in; tests shrink them to milliseconds.
struct SigninTimings {
    // From the browser's opening to the callback.
    std::chrono::milliseconds limit{std::chrono::seconds(600)};
    // From a connection's accept to the end of its request head.
    std::chrono::milliseconds head_limit{std::chrono::seconds(5)};
};
SigninTimings signin_timings();
void set_signin_timings(SigninTimings timings);

// Signs the player in; the error is the German message for the page. A newer sign-in ends
// this one with "Anmeldung abgebrochen." while it still waits for the browser.
common::Result<void, std::string> login_browser(AppState& state);

}  // namespace core::signin
