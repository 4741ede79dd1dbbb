/*
 * Answers the page's commands about games: lists, versions, manifests, unlocking, installing and
 * launching. The queries and the unlocking make one api_client request each and word failures with
 * command_error. Installing and launching go to the installer and the launcher instead, whose
 * errors leave through KESTRUM_TRY; their success is a JSON null.
 */
#include "core/commands/game_commands.hpp"

#include "api_client/api_client.hpp"
#include "api_client/games.hpp"
#include "api_client/messages.hpp"
#include "core/app_state.hpp"
#include "core/commands/answer.hpp"
#include "core/install/installer.hpp"
#include "core/launch/launcher.hpp"

namespace core {

namespace {

// The view borrows the characters of `text`, so the string must outlive the call that gets it. An
// absent channel stays nullopt and an empty string stays an empty view; the two are not merged.
std::optional<std::string_view> view(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return std::string_view(*text);
}

}  // namespace

CommandResult api_get_games(AppState& state) {
    return answer(api_client::get_games(*state.api_client), api_client::command_error);
}

CommandResult api_get_game_versions(AppState& state, const std::optional<std::string>& channel) {
    return answer(api_client::get_game_versions(*state.api_client, view(channel)), api_client::command_error);
}

CommandResult api_get_version_history(AppState& state, std::int64_t game_id,
                                      const std::optional<std::string>& channel) {
    return answer(api_client::get_version_history(*state.api_client, game_id, view(channel)),
                  api_client::command_error);
}

CommandResult api_get_available_channels(AppState& state) {
    return answer(api_client::get_available_channels(*state.api_client), api_client::command_error);
}

CommandResult api_get_manifest(AppState& state, const std::string& version_slug) {
    return answer(api_client::get_manifest(*state.api_client, version_slug), api_client::command_error);
}

CommandResult api_unlock_game(AppState& state, const std::string& code) {
    return answer(api_client::unlock_game(*state.api_client, code), api_client::command_error);
}

CommandResult api_install_version(AppState& state, std::int64_t game_id, const std::string& version_slug,
                                  const std::string& version_name, std::shared_ptr<shell::Channel> on_progress) {
    // Captures the parameter by reference, so it may be called only while this command runs.
    // Without a channel the installation goes on and its progress is dropped.
    auto progress = [&on_progress](const InstallProgress& p) {
        if (on_progress) on_progress->send(to_json(p));
    };
    KESTRUM_TRY(install_version(state, InstallRequest{game_id, version_slug, version_name}, progress));
    return Json(nullptr);
}

CommandResult api_launch_game(AppState& state, std::int64_t game_id) {
    KESTRUM_TRY(launch_game(state, game_id));
    return Json(nullptr);
}

}  // namespace core
