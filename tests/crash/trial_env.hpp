#pragma once
// What the kill harness and its driver agree on: where a trial's launcher keeps its files, and the
// fresh start of a launcher from them (the same local-storage start as the real program).
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "api_client/api_client.hpp"
#include "core/app_state.hpp"
#include "core/config.hpp"
#include "core/install/installer.hpp"
#include "core/launch/session_records.hpp"

namespace crash {

namespace fs = std::filesystem;

inline core::DirEnvironment trial_environment(const fs::path& root) {
    core::DirEnvironment env;
    env.home = root / "home";
    env.xdg_config_home = (root / "config").string();
    env.xdg_data_home = (root / "data").string();
    env.cwd = root;
    env.temp_dir = root / "tmp";
    return env;
}

inline fs::path token_file(const fs::path& root) { return root / "auth_token"; }

// A launcher as it starts: config.json loaded (or moved aside), the download directory settled.
// `seams` are in place before the start's own cleanup runs.
inline std::shared_ptr<core::AppState> fresh_start(const fs::path& root, const std::string& base_url,
                                                   std::string* warnings = nullptr,
                                                   const core::TestSeams& seams = {}) {
    std::ostringstream out;
    core::LocalStorage storage = core::prepare_local_storage(trial_environment(root), out);
    if (warnings) *warnings = out.str();
    auto state = std::make_shared<core::AppState>();
    state->seams = seams;
    state->base_url = base_url;
    state->config_path = storage.config_path;
    state->api_client = std::make_shared<api_client::ApiClient>(base_url, token_file(root));
    *state->download_dir.lock() = storage.download_dir;
    *state->config.lock() = storage.config;
    state->saved_installs = storage.config.installs;
    state->registry_unreadable = storage.registry_unreadable;
    // The start's order: recorded games first, before anything else may look at them.
    auto ended = core::adopt_recorded_games(*state);
    core::finish_interrupted_installs(*state);
    core::end_recorded_sessions(*state, ended);
    return state;
}

}  // namespace crash
