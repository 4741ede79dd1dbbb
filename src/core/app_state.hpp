#pragma once
// The one application state that every command handler receives.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "common/result.hpp"
#include "core/config.hpp"
#include "common/task_runner.hpp"
#include "core/test_seams.hpp"
#include "core/timings.hpp"

namespace api_client { class ApiClient; }

namespace core {

// A value behind its own mutex. lock() gives a guard that dereferences to the value and
// holds the mutex until it goes out of scope.
template <class T>
class Locked {
public:
    class Guard {
    public:
        Guard(std::mutex& mutex, T& value) : lock_(mutex), value_(&value) {}
        T& operator*() const { return *value_; }
        T* operator->() const { return value_; }

    private:
        std::unique_lock<std::mutex> lock_;
        T* value_;
    };

    Locked() = default;
    explicit Locked(T value) : value_(std::move(value)) {}
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    Guard lock() { return Guard(mutex_, value_); }
    // A copy taken under the lock.
    T copy() {
        std::lock_guard guard(mutex_);
        return value_;
    }

private:
    std::mutex mutex_;
    T value_{};
};

// The marker the packaging step writes into the executable (24-byte prefix + 3-letter code).
const char* embedded_package_marker();

// What the core asks of the shell. The start-up fills these; tests put recorders in.
// Every function may be called from any thread (the shell moves GTK work to the main loop).
struct ShellServices {
    std::function<void()> show_main_window = [] {};
    std::function<void(int)> exit = [](int) {};
    std::function<common::Result<void, std::string>(const std::string&)> open_url =
        [](const std::string&) -> common::Result<void, std::string> { return {}; };
    // The package-kind marker text; app_update_context decodes it.
    std::string package_marker = embedded_package_marker();
};

struct AppState {
    // Never change after start-up; read without a lock.
    std::string base_url;
    std::filesystem::path config_path;
    std::shared_ptr<api_client::ApiClient> api_client;
    Locked<std::filesystem::path> download_dir;
    Locked<AppConfig> config;
    // game id -> play-session id of running games
    Locked<std::map<int64_t, int64_t>> play_sessions;
    // Cancel handle of a pending browser sign-in.
    Locked<std::optional<std::stop_source>> login_cancel;

    ShellServices shell;
    // Set before the first task starts; read without a lock.
    PlaySessionTimings play_session_timings;
    signin::SigninTimings signin_timings;
    TestSeams seams;
    // config.json could not be read at start: no clean-up of this run removes an installed tree.
    bool registry_unreadable = false;

    // Serialises saves of config.json (see save_config).
    std::mutex config_save_mutex;
    // The registry as this launcher last read or wrote config.json (under config_save_mutex):
    // what differs on disk from it another launcher saved.
    std::vector<InstalledVersion> saved_installs;
    // Serialises whole api_set_download_dir calls.
    std::mutex download_dir_change_mutex;
    // One installation at a time, so two never share a staging tree.
    std::mutex install_mutex;

    // Last member: destroyed first, so its tasks end before the state they use goes.
    std::shared_ptr<common::TaskRunner> tasks = std::make_shared<common::TaskRunner>();
};

// Saves the configuration in memory to config_path. Saves never interleave (within the process
// and, through the folder's lock, across launchers) and the copy written is taken inside the save
// lock, so a later state is never overwritten by an earlier one. Registrations another launcher
// saved meanwhile are taken in first, then `change` runs on the configuration. Gives
// persist_config's message on failure.
common::Result<void, std::string> save_config(AppState& state,
                                              const std::function<void(AppConfig&)>& change = {});
// Takes in what another launcher registered since this one last read or wrote config.json. True
// when config.json was read and carries this registry's identity: only then does the registry in
// memory know every tree that carries it.
bool refresh_installs(AppState& state);

}  // namespace core
