#include "core/app_state.hpp"

namespace core {

namespace {
// Kept in the binary and read through a volatile pointer so the packaging step can patch it
// (packaging/mark_package_kind.cpp). A plain build carries a code of no package kind.
[[gnu::used]] volatile const char kPackageMarker[] = "KESTRUM_PACKAGE_KIND_V1:DEV";
}  // namespace

const char* embedded_package_marker() {
    static const std::string marker = [] {
        std::string text;
        for (const volatile char* p = kPackageMarker; *p; ++p) text.push_back(*p);
        return text;
    }();
    return marker.c_str();
}

namespace {
// Under config_save_mutex and the folder's lock. True when config.json was read and is this
// registry's own (it carries the identity in memory).
bool take_in_saved(AppState& state) {
    auto disk = load_config(state.config_path);
    if (!disk) return false;  // missing gives the default; unreadable: nothing to take in
    bool own = false;
    {
        auto config = state.config.lock();
        merge_saved_installs(config->installs, state.saved_installs, disk->installs);
        // A state that never read a registry takes the file's.
        if (config->registry_id.empty()) config->registry_id = disk->registry_id;
        own = !disk->registry_id.empty() && disk->registry_id == config->registry_id;
    }
    state.saved_installs = std::move(disk->installs);
    return own;
}
}  // namespace

common::Result<void, std::string> save_config(AppState& state, const std::function<void(AppConfig&)>& change) {
    std::lock_guard save(state.config_save_mutex);
    auto folder_lock = lock_config_dir(state.config_path);
    if (folder_lock) take_in_saved(state);
    AppConfig snapshot;
    {
        // A failed save keeps the change in memory, as after a failed write.
        auto config = state.config.lock();
        if (change) change(*config);
        snapshot = *config;
    }
    if (!folder_lock) return common::err(std::move(folder_lock).error());
    KESTRUM_TRY(persist_config_locked(state.config_path, snapshot, state.seams.config_save_step));
    state.saved_installs = std::move(snapshot.installs);
    return {};
}

bool refresh_installs(AppState& state) {
    std::lock_guard save(state.config_save_mutex);
    auto folder_lock = lock_config_dir(state.config_path);
    return folder_lock && take_in_saved(state);
}

}  // namespace core
