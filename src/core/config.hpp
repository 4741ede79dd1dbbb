#pragma once
// config.json: the download directory and the registry of installed versions; where it
// lives, how it is read and written, and how the download directory is settled at start.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/fd.hpp"
#include "common/result.hpp"
#include "common/user_dirs.hpp"
#include "core/test_seams.hpp"

namespace core {

inline constexpr const char* kInvalidDownloadDir =
    "Das ausgewählte Download-Verzeichnis ist kein gültiger Speicherort";

struct InstalledVersion {
    std::string server;  // base URL it was installed from, byte for byte
    int64_t game_id = 0;
    std::string platform;
    std::string version_slug;
    std::string version_name;
    std::filesystem::path path;

    bool operator==(const InstalledVersion&) const = default;
};

struct AppConfig {
    std::optional<std::filesystem::path> download_dir;
    std::vector<InstalledVersion> installs;
    // Random, made with a new registry and written into each tree it installs: a clean-up removes
    // only trees that carry the identity of the registry it read (empty: none yet, an older file).
    std::string registry_id = {};

    bool operator==(const AppConfig&) const = default;
};

// The keys of the file in their order. dump() on these throws on a path that is not UTF-8.
nlohmann::ordered_json to_json(const InstalledVersion& version);
nlohmann::ordered_json to_json(const AppConfig& config);

// The file's text in its written (pretty) form; the error is the writer's text.
common::Result<std::string, std::string> config_to_text(const AppConfig& config);
// Reads the file's text by the strict rules (duplicate keys, missing keys, integer range,
// object or array form). The error is the reader's text with line and column.
common::Result<AppConfig, std::string> parse_config(std::string_view text);

// A fresh registry identity (URL-safe text); empty when the system gives no random bytes.
std::string new_registry_id();
// Gives `config` an identity when it has none.
void ensure_registry_id(AppConfig& config);

// A missing file gives the default; any other failure (a dangling link too) the German message.
common::Result<AppConfig, std::string> load_config(const std::filesystem::path& path);
// Writes through config.json.tmp (flushed to disk) and a rename, holding the configuration
// folder's lock (lock_config_dir). Takes no lock of the process: callers inside the running app
// use save_config (app_state.hpp).
common::Result<void, std::string> persist_config(const std::filesystem::path& path, const AppConfig& config,
                                                  const std::function<void(ConfigSaveStep)>& on_step = {});
// The same for a caller that holds the folder's lock already.
common::Result<void, std::string> persist_config_locked(const std::filesystem::path& path, const AppConfig& config,
                                                         const std::function<void(ConfigSaveStep)>& on_step = {});
// Creates the folder of `config_path` and takes its advisory lock, so launchers of other processes
// never write config.json.tmp at once; waits while another holds it.
common::Result<common::UniqueFd, std::string> lock_config_dir(const std::filesystem::path& config_path);

// Installs another launcher saved since `base` was read or written: `disk`'s record of a game
// wins where it differs from `base`'s, every other record of `memory` stays as it is.
void merge_saved_installs(std::vector<InstalledVersion>& memory, const std::vector<InstalledVersion>& base,
                          const std::vector<InstalledVersion>& disk);

// Expects a canonical path; refuses the root and the system directories.
common::Result<void, std::string> validate_download_directory(const std::filesystem::path& path);
// Checks each directory that creating `requested` would make, as the kernel would reach it (through
// links and ".."), so a refused place is never created. Problems of the path itself are left to the
// creation and canonicalisation that follow.
common::Result<void, std::string> refuse_before_creating(const std::filesystem::path& requested);

using common::current_dir_environment;
using common::DirEnvironment;
using common::user_config_dir;
using common::user_data_dir;
std::filesystem::path config_file_location(const DirEnvironment& env);
std::filesystem::path default_download_dir(const DirEnvironment& env);

struct LocalStorage {
    std::filesystem::path config_path;
    AppConfig config;
    std::filesystem::path download_dir;
    // config.json was there but could not be read: this run knows nothing of the trees installed.
    bool registry_unreadable = false;
};

// Moves an unreadable file to `path`.unreadable, or .unreadable.1, .2, ... when earlier copies are
// kept there (each may hold the only registry of installs or record of a session). The name used,
// or nullopt with errno set.
std::optional<std::filesystem::path> move_unreadable_aside(const std::filesystem::path& path);

// Finds, loads and settles the configuration; never fails, warns on `warnings` instead.
// An unreadable file is moved to config.json.unreadable before anything saves over it.
LocalStorage prepare_local_storage(const DirEnvironment& env, std::ostream& warnings);
LocalStorage prepare_local_storage();

}  // namespace core
