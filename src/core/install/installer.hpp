#pragma once
// Installing one version: manifest, streamed and verified downloads into a staging tree,
// activation with a backup of the previous tree, registry entry and config save.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "api_client/games.hpp"
#include "common/result.hpp"
#include "core/test_seams.hpp"

namespace api_client { class ApiClient; }

namespace core {

struct AppState;

struct InstallProgress {
    std::int64_t downloaded_bytes = 0;
    std::int64_t total_bytes = 0;
};
// {"downloadedBytes":…,"totalBytes":…}
api_client::OrderedJson to_json(const InstallProgress& progress);

inline constexpr std::int64_t kProgressStep = 1 << 20;

struct InstallRequest {
    std::int64_t game_id = 0;
    std::string version_slug;  // exactly as the page sent it
    std::string version_name;
};

using ProgressSink = std::function<void(const InstallProgress&)>;

// One install at a time: a second call waits until the first has ended.
common::Result<void, std::string> install_version(AppState& state, const InstallRequest& request,
                                                   const ProgressSink& progress);

// Moves the staging tree into place; the previous tree goes to the `.old` sibling of the
// staging directory and is deleted afterwards unless `keep_backup`. Where the file system
// allows, the two trees trade places in one step, so the install path is never missing.
// `may_replace` says whether an existing non-empty directory at `install_dir` may be replaced.
common::Result<void, std::string> activate_install(const std::filesystem::path& staging_dir,
                                                    const std::filesystem::path& install_dir,
                                                    bool may_replace, bool keep_backup,
                                                    const TestSeams& seams = {});

// Written into every tree the installer puts in place, so a tree of ours that no registry
// entry names yet (a kill before the save of config.json, a failed save) can be replaced.
inline constexpr const char* kInstallMarker = ".kestrum-install";

// At start, once the single-instance name is held: what interrupted installs left is finished
// (a previous tree moved aside goes back to its missing install path, a noted replaced version
// and trees being deleted go) and the download folder is swept as before an install.
void finish_interrupted_installs(AppState& state);

// Sum of the entries' sizes, saturating at the int64 limits.
std::int64_t manifest_total_size(const std::vector<api_client::ManifestEntry>& manifest);

}  // namespace core
