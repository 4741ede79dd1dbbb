#pragma once
// The session commands: browser sign-in, sign-out, current user and session check.
#include "core/dispatcher.hpp"

namespace core {

CommandResult api_login_browser(AppState& state);
CommandResult api_logout(AppState& state);
CommandResult api_get_current_user(AppState& state);
CommandResult api_check_session(AppState& state);

}  // namespace core
