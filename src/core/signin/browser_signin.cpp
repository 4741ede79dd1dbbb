/*
 * Runs one sign-in on the calling thread: it draws two random values, binds a loopback port, opens
 * the authorize page, blocks until the redirect arrives and trades the code for tokens. The port
 * must be bound before the authorize address is built, because that address carries it. A failing
 * step returns its text at once, so no later step runs.
 */
#include "core/signin/browser_signin.hpp"

#include <stop_token>

#include "api_client/api_client.hpp"
#include "core/app_state.hpp"
#include "core/signin/callback_listener.hpp"
#include "core/signin/pkce.hpp"

namespace core::signin {

common::Result<void, std::string> login_browser(AppState& state) {
    using common::err;
    const SigninTimings timings = state.signin_timings;

    // Replacing the stored source cancels the sign-in that still waits.
    std::stop_source cancel;
    {
        // Copies of a stop_source share one stop state, so a later call can stop this wait through
        // the stored copy. The lock ends with this block; held during the wait, it would block
        // that later call.
        auto pending = state.login_cancel.lock();
        if (*pending) (*pending)->request_stop();
        *pending = cancel;
    }

    // 32 bytes encode to 43 characters, the shortest verifier that PKCE allows.
    auto verifier = random_base64url(32);
    if (!verifier) return err(verifier.error());
    auto expected_state = random_base64url(16);
    if (!expected_state) return err(expected_state.error());

    auto listener = LoopbackListener::bind();
    if (!listener) return err("Anmeldung konnte nicht gestartet werden: " + listener.error());
    auto port = listener->port();
    if (!port) return err("Anmeldung konnte nicht gestartet werden: " + port.error());
    const std::string redirect_uri = "http://127.0.0.1:" + std::to_string(*port) + "/callback";

    auto address = authorize_url(state.base_url, redirect_uri, pkce_challenge(*verifier), *expected_state);
    if (!address) return err(address.error());
    // The code goes to the address the service client uses, read by the same rules, and a base that
    // cannot be read fails here, before the browser opens.
    auto token_address = token_url(state.api_client->configuration().base_path);
    if (!token_address) return err(token_address.error());

    if (auto opened = state.shell.open_url(*address); !opened) {
        return err("Browser konnte nicht geöffnet werden: " + opened.error());
    }
    // The limit counts from here, so the time spent opening the browser is not taken from the
    // player.
    const auto deadline = std::chrono::steady_clock::now() + timings.limit;

    CallbackWait wait = wait_for_callback(std::move(*listener), *expected_state, deadline,
                                          timings.head_limit, cancel.get_token());
    switch (wait.kind) {
        case CallbackWait::Kind::Cancelled: return err("Anmeldung abgebrochen.");
        case CallbackWait::Kind::TimedOut:
            return err("Zeitüberschreitung bei der Anmeldung. Bitte starte sie neu.");
        case CallbackWait::Kind::Failed: return err(std::move(wait.text));
        case CallbackWait::Kind::Code: break;
    }

    // The redirect address must be the same text that the authorize request carried.
    if (auto exchanged = state.api_client->exchange_code(*token_address, wait.text, *verifier, redirect_uri); !exchanged) {
        return err(exchanged.error().text());
    }
    state.shell.show_main_window();
    return {};
}

}  // namespace core::signin
