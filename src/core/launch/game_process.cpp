/*
 * Spawns a program under a rebuilt environment, or takes over a process that already runs, and
 * waits for its end. Both ways yield a GameProcess holding the pid and, where the kernel gives
 * one, a pidfd. Waiting polls that pidfd beside an eventfd which the stop token fires; a child is
 * then reaped with waitpid, while an adopted process can only be observed. Once the end has been
 * seen the pid becomes -1, and further waits return at once.
 */
#include "core/launch/game_process.hpp"
#include "common/diagnostics.hpp"
#include "core/launch/session_records.hpp"
#include "core/task_runner.hpp"

#include <cerrno>
#include <cstring>
#include <mutex>

#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace core {

namespace {

int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// The '=' makes the whole name count: "PATH" matches "PATH=/bin" but not "PATHS=1". The size test
// comes first, so the index stays inside the entry.
bool names(std::string_view entry, std::string_view name) {
    return entry.size() > name.size() && entry.substr(0, name.size()) == name && entry[name.size()] == '=';
}

std::vector<std::string> child_environment(const GameProcessSpec& spec) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        bool dropped = false;
        // Inherited entries with an extra name go first, so the value appended below has no older
        // duplicate that a lookup could find instead.
        for (const auto& [name, value] : spec.extra_env) dropped = dropped || names(entry, name);
        for (const auto& name : spec.removed_env) dropped = dropped || names(entry, name);
        if (!dropped) env.emplace_back(entry);
    }
    for (const auto& [name, value] : spec.extra_env) env.push_back(name + "=" + value);
    return env;
}

}  // namespace

common::Result<GameProcess, std::string> GameProcess::start(const GameProcessSpec& spec) {
    std::vector<std::string> env = child_environment(spec);
    std::vector<char*> envp;
    // These pointers lead into the strings of `env`, which must stay unchanged until posix_spawn
    // has returned.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = spec.program.native();
    char* argv[] = {program.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the child before the exec, so a relative program path would be resolved
    // against the working directory.
    posix_spawn_file_actions_addchdir_np(&actions, spec.working_dir.c_str());
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts with default signal dispositions and an empty mask, not the launcher's.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns its error number instead of setting errno.
    if (rc != 0) return common::err(common::errno_text(rc));
    return GameProcess(pid, open_pidfd(pid));
}

std::optional<GameProcess> GameProcess::adopt(pid_t pid, std::uint64_t start_time) {
    GameProcess process(pid, open_pidfd(pid));
    process.adopted_start_ = start_time;
    // Checked after the pidfd is open, so it cannot name a later process of the same pid.
    if (process_start_time(pid) != start_time) return std::nullopt;
    return process;
}

// The moved-from object gets pid -1, so a wait on it returns at once and cannot reap the child its
// new owner holds.
GameProcess::GameProcess(GameProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), pidfd_(std::move(other.pidfd_)),
      adopted_start_(std::exchange(other.adopted_start_, std::nullopt)) {}

namespace {
enum class PollEnd { Exited, Stopped, Failed };

// Waits for the pidfd to become readable (the process ended) or for `stop`.
PollEnd poll_pidfd(int pidfd, std::stop_token stop) {
    common::UniqueFd wake(::eventfd(0, EFD_CLOEXEC));
    if (!wake) return PollEnd::Failed;
    // Declared after `wake`, so it is destroyed first and the callback cannot write to a closed
    // descriptor. If stop was already requested, the callback runs right here and the poll below
    // returns immediately.
    std::stop_callback on_stop(stop, [fd = wake.get()] {
        uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(fd, &one, sizeof one);
    });
    pollfd fds[2] = {{pidfd, POLLIN, 0}, {wake.get(), POLLIN, 0}};
    for (;;) {
        int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return PollEnd::Failed;
        // Tested before the stop, so a process that ended at the same moment still counts as
        // exited.
        if (fds[0].revents) return PollEnd::Exited;
        if (fds[1].revents) return PollEnd::Stopped;
    }
}
}  // namespace

bool GameProcess::wait_adopted(std::stop_token stop) {
    // Not our child: no waitpid; without a pidfd its /proc entry is looked at once a second.
    if (pidfd_) {
        const PollEnd end = poll_pidfd(pidfd_.get(), stop);
        if (end == PollEnd::Stopped) return false;
        if (end == PollEnd::Exited) {
            pid_ = -1;
            return true;
        }
    }
    // Also reached after a failed poll. An empty result or a different start time ends the loop,
    // so a reused pid is not taken for the game.
    while (process_start_time(pid_) == adopted_start_) {
        if (!sleep_for(stop, std::chrono::seconds(1))) return false;
    }
    pid_ = -1;
    return true;
}

bool GameProcess::wait(std::stop_token stop) {
    if (pid_ < 0) return true;
    if (adopted_start_) return wait_adopted(stop);
    // A failed poll falls back to a plain wait.
    if (pidfd_ && poll_pidfd(pidfd_.get(), stop) == PollEnd::Stopped) return false;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // The pid may be reused once the child is reaped, so it must not be waited for again.
    pid_ = -1;
    return true;
}

void ensure_executable(const std::filesystem::path& program) {
    struct stat st {};
    if (::stat(program.c_str(), &st) != 0) return;
    // Any one execute bit is enough to leave the mode alone: 0644 becomes 0755, 0700 stays.
    if ((st.st_mode & 0111) == 0) ::chmod(program.c_str(), 0755);
}

}  // namespace core
