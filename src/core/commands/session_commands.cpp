// The session commands: browser sign-in, sign-out, current user and session check.
#include <cstdio>

#include "api_client/api_client.hpp"
#include "common/diagnostics.hpp"
#include "api_client/messages.hpp"
#include "core/app_state.hpp"
#include "core/commands/registry.hpp"
#include "core/launch/play_sessions.hpp"
#include "core/signin/browser_signin.hpp"

namespace core {
namespace {

// The sign-in error is passed on without a mapper, unlike the API errors below.
CommandResult api_login_browser(AppState& state, Args&) {
    auto done = signin::login_browser(state);
    if (!done) return common::err(std::move(done).error());
    return Json(nullptr);
}

// Signs out locally even if the server cannot be told: a failed call is just logged and the answer
// is still null.
CommandResult api_logout(AppState& state, Args&) {
    // Comes first, while the token is still set.
    stop_play_sessions(state);
    if (auto told = state.api_client->logout(); !told) {
        common::warn("Abmelden am Server fehlgeschlagen: " + told.error());
    }
    // Cleared after the logout request, which would otherwise run without the token.
    state.api_client->set_token(std::nullopt);
    return Json(nullptr);
}

CommandResult api_get_current_user(AppState& state, Args&) {
    auto user = state.api_client->get_current_user();
    if (!user) return common::err(api_client::command_error(std::move(user).error()));
    // The page reads this pair by position: email at 0, username at 1.
    return Json::array({user->email, user->username});
}

CommandResult api_check_session(AppState& state, Args&) {
    auto checked = state.api_client->check_session();
    if (!checked) return common::err(api_client::command_error(std::move(checked).error()));
    return Json(nullptr);
}

}  // namespace

// These handlers already have the registry's signature and read no arguments, so they are added
// without a lambda.
void register_session_commands(CommandRegistry& registry) {
    registry.add("api_login_browser", api_login_browser);
    registry.add("api_logout", api_logout);
    registry.add("api_get_current_user", api_get_current_user);
    registry.add("api_check_session", api_check_session);
}

}  // namespace core
