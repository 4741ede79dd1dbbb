/*
 * Signs the player in and out and answers who is signed in. Sign-in runs in login_browser, the
 * rest through state.api_client, which also holds the token.
 */
#include "core/commands/session_commands.hpp"

#include "api_client/api_client.hpp"
#include "api_client/messages.hpp"
#include "common/diagnostics.hpp"
#include "core/app_state.hpp"
#include "core/commands/answer.hpp"
#include "core/launch/play_sessions.hpp"
#include "core/signin/browser_signin.hpp"

namespace core {

CommandResult api_login_browser(AppState& state) {
    auto done = signin::login_browser(state);
    if (!done) return common::err(std::move(done).error());
    return Json(nullptr);
}

// The order matters: play sessions end and the server is told while the token is still set. A
// server failure is only logged, so the token is dropped and the player is signed out here even
// when offline.
CommandResult api_logout(AppState& state) {
    stop_play_sessions(state);
    if (auto told = state.api_client->logout(); !told) {
        common::warn("Abmelden am Server fehlgeschlagen: " + told.error());
    }
    state.api_client->set_token(std::nullopt);
    return Json(nullptr);
}

CommandResult api_get_current_user(AppState& state) {
    auto user = state.api_client->get_current_user();
    if (!user) return common::err(api_client::command_error(std::move(user).error()));
    // The page gets a pair by position, the email first and the username second.
    return Json::array({user->email, user->username});
}

CommandResult api_check_session(AppState& state) {
    return answer(state.api_client->check_session(), api_client::command_error);
}

}  // namespace core
