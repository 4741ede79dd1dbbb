#include "common/process.hpp"

#include "common/diagnostics.hpp"
#include "common/fd.hpp"
#include "common/task_runner.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <sstream>

#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace common {

namespace {

int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

bool names(std::string_view entry, std::string_view name) {
    return entry.size() > name.size() && entry.substr(0, name.size()) == name && entry[name.size()] == '=';
}

std::vector<std::string> child_environment(const ProcessSpec& spec) {
    std::vector<std::string> env;
    for (char** e = spec.clear_env ? nullptr : environ; e && *e; ++e) {
        std::string_view entry(*e);
        bool dropped = false;
        for (const auto& [name, value] : spec.extra_env) dropped = dropped || names(entry, name);
        for (const auto& name : spec.removed_env) dropped = dropped || names(entry, name);
        if (!dropped) env.emplace_back(entry);
    }
    for (const auto& [name, value] : spec.extra_env) env.push_back(name + "=" + value);
    return env;
}

}  // namespace

Result<Process, std::string> Process::start(const ProcessSpec& spec) {
    // System calls would cut a text at a NUL byte.
    auto has_nul = [](const std::string& s) { return s.find('\0') != std::string::npos; };
    if (has_nul(spec.program.native()) || has_nul(spec.working_dir.native())) return err(errno_text(EINVAL));
    for (const auto& a : spec.args)
        if (has_nul(a)) return err(errno_text(EINVAL));
    std::vector<std::string> env = child_environment(spec);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = spec.program.native();
    std::vector<std::string> args = spec.args;
    std::vector<char*> argv{program.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!spec.working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, spec.working_dir.c_str());
    if (spec.null_stdin) posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (spec.stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, spec.stdout_fd, 1);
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
    int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return err(errno_text(rc));
    return Process(pid, open_pidfd(pid));
}

std::optional<Process> Process::adopt(pid_t pid, std::uint64_t start_time) {
    Process process(pid, open_pidfd(pid));
    process.adopted_start_ = start_time;
    // Checked after the pidfd is open, so it cannot name a later process of the same pid.
    if (process_start_time(pid) != start_time) return std::nullopt;
    return process;
}

Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), pidfd_(std::move(other.pidfd_)), exit_code_(other.exit_code_),
      adopted_start_(std::exchange(other.adopted_start_, std::nullopt)) {}

namespace {
enum class PollEnd { Exited, Stopped, Failed };

// Waits for the pidfd to become readable (the process ended) or for `stop`.
PollEnd poll_pidfd(int pidfd, std::stop_token stop) {
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC));
    if (!wake) return PollEnd::Failed;
    std::stop_callback on_stop(stop, [fd = wake.get()] {
        uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(fd, &one, sizeof one);
    });
    pollfd fds[2] = {{pidfd, POLLIN, 0}, {wake.get(), POLLIN, 0}};
    for (;;) {
        int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return PollEnd::Failed;
        if (fds[0].revents) return PollEnd::Exited;
        if (fds[1].revents) return PollEnd::Stopped;
    }
}
}  // namespace

bool Process::wait_adopted(std::stop_token stop) {
    // Not our child: no waitpid; without a pidfd its /proc entry is looked at once a second.
    if (pidfd_) {
        const PollEnd end = poll_pidfd(pidfd_.get(), stop);
        if (end == PollEnd::Stopped) return false;
        if (end == PollEnd::Exited) {
            pid_ = -1;
            return true;
        }
    }
    while (process_start_time(pid_) == adopted_start_) {
        if (!sleep_for(stop, std::chrono::seconds(1))) return false;
    }
    pid_ = -1;
    return true;
}


bool Process::wait(std::stop_token stop) {
    if (pid_ < 0) return true;
    if (adopted_start_) return wait_adopted(stop);
    // A failed poll falls back to a plain wait.
    if (pidfd_ && poll_pidfd(pidfd_.get(), stop) == PollEnd::Stopped) return false;
    int status = 0;
    int rc = 0;
    while ((rc = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    if (rc == pid_) exit_code_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    pid_ = -1;
    return true;
}

Result<int, std::string> run_process(const ProcessSpec& spec) {
    auto process = Process::start(spec);
    if (!process) return err(process.error());
    process->wait();
    if (!process->exit_code()) return err(std::string("Warten auf das Programm fehlgeschlagen"));
    return *process->exit_code();
}

Result<ProcessOutput, std::string> run_capturing(ProcessSpec spec, std::size_t limit) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return err(errno_text(errno));
    UniqueFd read_end(fds[0]), write_end(fds[1]);
    spec.stdout_fd = write_end.get();
    auto process = Process::start(spec);
    write_end.reset();
    if (!process) return err(process.error());
    auto out = read_all(read_end.get(), limit);
    read_end.reset();
    process->wait();
    if (!process->exit_code()) return err(std::string("Warten auf das Programm fehlgeschlagen"));
    ProcessOutput result{*process->exit_code(), {}};
    if (out) result.out = std::move(*out);
    return result;
}

void ensure_executable(const std::filesystem::path& program) {
    struct stat st {};
    if (::stat(program.c_str(), &st) != 0) return;
    if ((st.st_mode & 0111) == 0) ::chmod(program.c_str(), 0755);
}

std::optional<std::uint64_t> process_start_time(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    auto text = read_file("/proc/" + std::to_string(pid) + "/stat");
    if (!text) return std::nullopt;
    // The command name (field 2) may hold spaces and parentheses: count from its last ')'.
    const auto close = text->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(text->substr(close + 1));
    std::string field;
    char state = 0;
    rest >> state;  // field 3
    if (state == 'Z' || state == 'X') return std::nullopt;  // ended, not yet reaped
    for (int i = 4; i < 22 && rest >> field; ++i) {
    }
    std::uint64_t start = 0;
    if (!(rest >> start)) return std::nullopt;
    return start;
}

}  // namespace common
