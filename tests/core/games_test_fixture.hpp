/*
 * Gives each test a running fake service, a private directory tree and a fresh AppState that
 * points at both. SetUp starts the service first, because make_state asks it for the base URL.
 * Calling make_state again replaces the state while the service and the files stay, which is how a
 * test plays a new start of the launcher. TearDown waits for background tasks before it drops the
 * state and stops the service.
 */
#pragma once
// A launcher state wired to the fake service, a private directory tree and a recording channel.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "api_client/api_client.hpp"
#include "core/app_state.hpp"
#include "fake_service/fake_service.hpp"
#include "shell/call.hpp"
#include "support/temp_dir.hpp"
#include "support/files.hpp"

namespace games_test {

namespace fs = std::filesystem;

class RecordingChannel : public shell::Channel {
public:
    void send(const shell::Json& message) override {
        std::lock_guard lock(mutex_);
        // Stored as text under the lock, so a message may be sent on one thread and read on
        // another.
        messages_.push_back(message.dump());
    }
    std::vector<std::string> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
};

using test_support::read_file;

inline void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class GamesFixture : public ::testing::Test {
protected:
    void SetUp() override {
        service.start();
        write_text(root / "auth_token", fake::kPresetToken);
        make_state(root / "config" / "config.json");
    }

    void TearDown() override {
        // The state is still null if SetUp stopped early; tasks get at most ten seconds to finish.
        if (state) state->tasks->wait_idle_for(std::chrono::seconds(10));
        state.reset();
        service.stop();
    }

    void make_state(const fs::path& config_path) {
        state = std::make_shared<core::AppState>();
        state->base_url = service.base_url();
        state->config_path = config_path;
        state->api_client = std::make_shared<api_client::ApiClient>(service.base_url(), root / "auth_token");
        *state->download_dir.lock() = downloads();
    }

    fs::path downloads() const { return root / "games"; }
    std::size_t count(std::string_view method, std::string_view path) const {
        return service.requests_to(method, path).size();
    }

    fake::FakeService service;
    test_support::TempDir tmp_{"games"};
    // Has to follow tmp_, because members are initialised in the order of their declaration.
    const fs::path root = tmp_.path;
    std::shared_ptr<core::AppState> state;
};

}  // namespace games_test
