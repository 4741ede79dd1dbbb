#pragma once
// The launcher's own commands: update context, installed versions, quit, download directory,
// website address; and the registry look-ups the feedback and poll commands use.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.hpp"
#include "core/dispatcher.hpp"
#include "update/package_kind.hpp"

namespace core {

// The package kind of a 27-byte marker (24-byte prefix + code).
update::PackageKind install_kind(std::string_view marker);

// base_url with every trailing "/" removed.
std::string website_url(std::string_view base_url);

// Slug of the first entry of this server, this computer's platform and the game.
std::optional<std::string> installed_version_slug(const std::vector<InstalledVersion>& installs,
                                                  std::string_view server, int64_t game_id);
// The same over the state's registry (under the config lock).
std::optional<std::string> installed_slug(AppState& state, int64_t game_id);

CommandResult app_update_context(AppState& state);
CommandResult api_get_installed_versions(AppState& state);
CommandResult app_quit(AppState& state);
CommandResult api_set_download_dir(AppState& state, const std::string& path);
CommandResult api_get_download_dir(AppState& state);
CommandResult app_website_url(AppState& state);

}  // namespace core
