#include "core/commands/app_commands.hpp"

#include <system_error>

#include "api_client/api_client.hpp"
#include "common/paths.hpp"
#include "core/app_state.hpp"
#include "core/install/install_paths.hpp"
#include "core/launch/play_sessions.hpp"
#include "update/appimage.hpp"

namespace fs = std::filesystem;

namespace core {

namespace {

constexpr std::string_view kMarkerPrefix = "KESTRUM_PACKAGE_KIND_V1:";
constexpr std::size_t kMarkerLength = 27;

}  // namespace

// A marker of the wrong length, with another prefix or with an unlisted code gives Other instead
// of an error. The length test also keeps the later substr from starting past the end of a short
// marker.
update::PackageKind install_kind(std::string_view marker) {
    using update::PackageKind;
    if (marker.size() != kMarkerLength || marker.substr(0, kMarkerPrefix.size()) != kMarkerPrefix)
        return PackageKind::Other;
    const auto code = marker.substr(kMarkerPrefix.size());
    if (code == "DEB") return PackageKind::Deb;
    if (code == "APP") return PackageKind::AppImage;
    if (code == "NSS") return PackageKind::Nsis;
    return PackageKind::Other;
}

// "a//" becomes "a"; a text of slashes alone becomes empty.
std::string website_url(std::string_view base_url) {
    while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
    return std::string(base_url);
}

std::optional<std::string> installed_version_slug(const std::vector<InstalledVersion>& installs,
                                                  std::string_view server, int64_t game_id) {
    const std::string platform = api_client::ApiClient::platform();
    for (const auto& v : installs)
        if (v.server == server && v.platform == platform && v.game_id == game_id) return v.version_slug;
    return std::nullopt;
}

// The slug is returned as a copy, so nothing refers into the registry once the lock is released.
std::optional<std::string> installed_slug(AppState& state, int64_t game_id) {
    auto config = state.config.lock();
    return installed_version_slug(config->installs, state.base_url, game_id);
}

CommandResult app_update_context(AppState& state) {
    Json context = Json::object();
    context["installKind"] = rest::to_wire(update::running_kind(install_kind(state.shell.package_marker)));
    context["gameRunning"] = !state.play_sessions.lock()->empty();
    return context;
}

// An entry whose directory is gone is left out of the answer but stays in the registry.
CommandResult api_get_installed_versions(AppState& state) {
    const std::string platform = api_client::ApiClient::platform();
    Json list = Json::array();
    // Held until return, because `v` refers into the registry while the paths are examined.
    auto config = state.config.lock();
    for (const auto& v : config->installs) {
        if (v.server != state.base_url || v.platform != platform) continue;
        std::error_code ec;
        if (!fs::is_directory(v.path, ec)) continue;  // a path that cannot be examined counts as missing
        list.push_back(to_json(v));
    }
    return list;
}

// Play sessions are stopped before the shell is asked to exit. The null answer matters when exit
// returns, as the default function in ShellServices does.
CommandResult app_quit(AppState& state) {
    stop_play_sessions(state);
    state.shell.exit(0);
    return Json(nullptr);
}

// Failures before the two assignments leave the state unchanged, though directories may already
// have been created. If only the save fails, the caller gets an error while the new directory
// stays in effect in memory.
CommandResult api_set_download_dir(AppState& state, const std::string& path) {
    // Overlapping calls would otherwise save their configurations in either order.
    std::lock_guard serial(state.download_dir_change_mutex);
    const fs::path requested(path);
    if (auto valid = refuse_before_creating(requested); !valid) return common::err(valid.error());
    std::error_code ec;
    // An empty path skips creation and fails in canonical() below, so it gets the validation
    // message.
    if (!requested.empty()) fs::create_directories(requested, ec);
    if (ec) return common::err("Download-Verzeichnis konnte nicht erstellt werden: " + ec.message());
    fs::path resolved = fs::canonical(requested, ec);
    if (ec) return common::err("Download-Verzeichnis konnte nicht validiert werden: " + ec.message());
    // Needed besides the first check, which looks only at directories still to be created: an
    // existing target, or a link to a refused place, is caught here.
    if (auto valid = validate_download_directory(resolved); !valid) return common::err(valid.error());
    *state.download_dir.lock() = resolved;
    // The guard must be gone before save_config runs, since that takes the same non-recursive
    // config lock; as a temporary it ends with this line.
    state.config.lock()->download_dir = resolved;
    if (auto saved = save_config(state); !saved) return common::err(saved.error());
    return Json(nullptr);
}

// A Linux path may hold arbitrary bytes, and a default dump throws on invalid UTF-8. Dumping with
// replacement and parsing the text back gives a string that can be serialised later.
CommandResult api_get_download_dir(AppState& state) {
    std::string text = state.download_dir.lock()->native();
    // Bytes that are not UTF-8 become U+FFFD.
    return Json::parse(Json(text).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

CommandResult app_website_url(AppState& state) { return Json(website_url(state.base_url)); }

}  // namespace core
