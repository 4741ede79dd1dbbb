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

// Signs the player in; the error is the German message for the page. A newer sign-in ends
// this one with "Anmeldung abgebrochen." while it still waits for the browser.
common::Result<void, std::string> login_browser(AppState& state);

}  // namespace core::signin
