/*
 * Declares the library commands, which take the state and typed arguments and answer with JSON or
 * an error text. Games go by numeric id, versions by slug.
 */
#pragma once
// The game library's commands: catalogue, redemption, installation and launch.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/dispatcher.hpp"

namespace core {

CommandResult api_get_games(AppState& state);
// A nullopt channel is passed on as no choice; no default is put in.
CommandResult api_get_game_versions(AppState& state, const std::optional<std::string>& channel);
CommandResult api_get_version_history(AppState& state, std::int64_t game_id,
                                      const std::optional<std::string>& channel);
CommandResult api_get_available_channels(AppState& state);
CommandResult api_get_manifest(AppState& state, const std::string& version_slug);
CommandResult api_unlock_game(AppState& state, const std::string& code);
// on_progress may be null, in which case no progress is sent.
CommandResult api_install_version(AppState& state, std::int64_t game_id, const std::string& version_slug,
                                  const std::string& version_name, std::shared_ptr<shell::Channel> on_progress);
CommandResult api_launch_game(AppState& state, std::int64_t game_id);

}  // namespace core
