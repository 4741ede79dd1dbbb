#pragma once
// Installing one version: manifest, streamed and verified downloads into a staging tree,
// activation with a backup of the previous tree, registry entry and config save.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "api_client/games.hpp"
#include "common/result.hpp"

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
                                                    bool may_replace, bool keep_backup);

// Written into every tree the installer puts in place, so a tree of ours that no registry
// entry names yet (a kill before the save of config.json, a failed save) can be replaced.
inline constexpr const char* kInstallMarker = ".kestrum-install";

// At start: a kill between the two renames of an activation without an exchange left the install
// path missing; the previous tree goes back there, so every registered version can be played.
void restore_interrupted_activation(AppState& state);

// The boundaries between two disk changes of an install, in their order.
enum class InstallStep {
    FileWritten,   // one manifest file complete on disk (runs on the writing thread: never throw there)
    Staged,        // every file downloaded, marker written
    MovedAside,    // (without an exchange) the previous tree moved to the backup
    Exchanged,     // new and previous tree traded places
    BackupMoved,   // (after an exchange) the previous tree moved to the backup name
    Activated,     // the new tree is at the install path
    Noted,         // the replaced version's directory noted for removal
    Saved,         // config.json names the new tree
    ReplacedMoved, // the replaced version's directory moved into the staging root
};

// Test seam. `on_step` runs at each boundary (a test throws from it to stand for a kill there);
// `no_exchange` acts as a file system without an atomic exchange of two names.
struct InstallTestSeam {
    std::function<void(InstallStep)> on_step;
    bool no_exchange = false;
};
InstallTestSeam& install_test_seam();

// Sum of the entries' sizes, saturating at the int64 limits.
std::int64_t manifest_total_size(const std::vector<api_client::ManifestEntry>& manifest);

}  // namespace core
