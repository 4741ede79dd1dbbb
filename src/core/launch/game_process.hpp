#pragma once
// Starting a game without a shell and waiting for its one process.
#include <filesystem>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "common/fd.hpp"
#include "common/result.hpp"

namespace core {

struct GameProcessSpec {
    std::filesystem::path program;
    std::filesystem::path working_dir;
    // Added to (and replacing same-named entries of) the launcher's own environment.
    std::vector<std::pair<std::string, std::string>> extra_env;
    // Left out of the launcher's own environment.
    std::vector<std::string> removed_env;
};

class GameProcess {
public:
    // No arguments, standard streams inherited, every other descriptor closed in the child.
    // The error is the operating system's text.
    static common::Result<GameProcess, std::string> start(const GameProcessSpec& spec);

    // A game another launcher started (it is not our child): watched through its pidfd, or by its
    // start time where there is none. nullopt when that process no longer runs.
    static std::optional<GameProcess> adopt(pid_t pid, std::uint64_t start_time);

    GameProcess(GameProcess&& other) noexcept;
    GameProcess& operator=(GameProcess&&) = delete;
    GameProcess(const GameProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Blocks until the process has exited and reaps it (a child); false when `stop` came first
    // (the process is then left running and unreaped).
    bool wait(std::stop_token stop);

private:
    GameProcess(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
    bool wait_adopted(std::stop_token stop);
    pid_t pid_ = -1;
    common::UniqueFd pidfd_;  // invalid where the kernel has no pidfd_open
    std::optional<std::uint64_t> adopted_start_;  // set for a process that is not our child
};

// Gives an executable with no execute bit at all mode 0755; every failure is ignored.
void ensure_executable(const std::filesystem::path& program);

}  // namespace core
