/*
 * Runs programs without a shell, follows each through a pidfd where there is one, and turns a
 * child's end into an exit code. Process::start checks the texts, builds argv and environment,
 * then uses posix_spawn, or a fork in start_held when the child must pause before its exec. A held
 * child blocks on a socket, the gate, until release() sends the go message; a close-on-exec pipe
 * then tells whether the exec worked. A started or released child is reaped by wait(), which sets
 * pid_ to -1 to mark the object finished. Adopted processes are told apart by pid plus start time.
 */
#include "common/process.hpp"

#include "common/diagnostics.hpp"
#include "common/fd.hpp"
#include "common/task_runner.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <iterator>
#include <sstream>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace common {

namespace {

// Gives -1 when the call fails; wait() and wait_adopted() then use their ways without a pidfd.
int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// With the name PATH, "PATH=/bin" matches and "PATHX=1" does not. The size test comes first so
// that entry[name.size()] stays in range.
bool names(std::string_view entry, std::string_view name) {
    return entry.size() > name.size() && entry.substr(0, name.size()) == name && entry[name.size()] == '=';
}

std::vector<std::string> child_environment(const ProcessSpec& spec) {
    std::vector<std::string> env;
    // With clear_env the pointer starts as null, so the loop is skipped and only extra_env is
    // left.
    for (char** e = spec.clear_env ? nullptr : environ; e && *e; ++e) {
        std::string_view entry(*e);
        bool dropped = false;
        for (const auto& [name, value] : spec.extra_env) dropped = dropped || names(entry, name);
        for (const auto& name : spec.removed_env) dropped = dropped || names(entry, name);
        if (!dropped) env.emplace_back(entry);
    }
    // Added after the filtering, so a name in both removed_env and extra_env still reaches the
    // child with the value given here.
    for (const auto& [name, value] : spec.extra_env) env.push_back(name + "=" + value);
    return env;
}

// Closes every descriptor from 3 up except those in `keep` (sorted). Safe between fork and exec.
void close_all_but(const int* keep, int count) {
    // Closes the gaps between kept descriptors. With keep = {-1, 5, 7} it closes 3 to 4, then 6,
    // then everything from 8 up.
    unsigned low = 3;
    // One round more than there are entries: the last has no kept descriptor and closes the
    // open-ended rest.
    for (int i = 0; i <= count; ++i) {
        const unsigned high = i < count ? static_cast<unsigned>(keep[i]) : ~0U;
        // Skips an unset stdout_fd (-1), the standard streams, and a duplicate, which lies below
        // `low` once its twin has been handled.
        if (i < count && (keep[i] < 3 || high < low)) continue;
        // Where close_range fails, for instance on a kernel without it, descriptors are closed one
        // at a time, up to 65535.
        if (high > low && ::close_range(low, high - 1, 0) != 0)
            for (unsigned fd = low; fd < high && fd < 65536; ++fd) ::close(static_cast<int>(fd));
        if (i < count) low = high + 1;
    }
}

// What release() may add to a held child's environment: room the child gets before the fork.
constexpr std::size_t kLateEnvBytes = 256 << 10;  // twice the kernel's limit for one string
constexpr std::size_t kLateEnvSlots = 8;

// Reads exactly `size` bytes; false at end of file or on an error. Safe between fork and exec.
bool read_exact(int fd, char* data, std::size_t size) {
    // A size of 0 succeeds without reading, which is what a release() with no late environment
    // needs.
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

[[noreturn]] void fail_child(int status_fd) {
    // Saved first, because the write may change errno. release() reads this int back from the
    // status pipe.
    const int error = errno;
    [[maybe_unused]] auto n = ::write(status_fd, &error, sizeof error);
    ::_exit(127);
}

}  // namespace

Result<Process, std::string> Process::start_held(const ProcessSpec& spec, char* const argv[], char* const envp[]) {
    int gate[2], status[2];
    // A socket, so that a byte sent to a child that is already gone raises no SIGPIPE.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gate) != 0) return err(errno_text(errno));
    // Both child ends are closed in the launcher when start_held returns. The status pipe needs
    // that: end of file comes only when no process holds its write end.
    UniqueFd gate_ours(gate[0]), gate_child(gate[1]);
    if (::pipe2(status, O_CLOEXEC) != 0) return err(errno_text(errno));
    UniqueFd status_ours(status[0]), status_child(status[1]);
    int keep[] = {gate[1], status[1], spec.stdout_fd};
    // close_all_but needs ascending order. gate[0] is left out on purpose: a child holding its own
    // copy would never see end of file when the launcher goes.
    std::sort(std::begin(keep), std::end(keep));
    const char* dir = spec.working_dir.empty() ? nullptr : spec.working_dir.c_str();
    // The environment with empty slots at its end for what release() sends.
    std::vector<char*> env;
    for (char* const* e = envp; *e; ++e) env.push_back(*e);
    const std::size_t first_late = env.size();
    // The slots and the buffer are allocated before the fork, as the child may not call malloc.
    // The extra slot stays null and ends the array even when all eight are filled.
    env.resize(first_late + kLateEnvSlots + 1, nullptr);
    std::vector<char> late(kLateEnvBytes);

    // No handler of the launcher may run in the child before the defaults are back.
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The launcher has other threads: only async-signal-safe calls from here to the exec.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        // An exec resets handlers but keeps ignored signals ignored, so each is set back here. The
        // calls for SIGKILL and SIGSTOP fail, which does no harm.
        for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
        // Another held child must not keep this one's gate open, nor this one another's.
        close_all_but(keep, 3);
        // "Go": one byte, the length of the late environment and its NUL-ended entries.
        char go = 0;
        std::uint32_t size = 0;
        // The child waits here. If the gate closes without a message, the read meets end of file
        // and the child exits with 127, the program never run.
        if (!read_exact(gate[1], &go, 1) || !read_exact(gate[1], reinterpret_cast<char*>(&size), sizeof size) ||
            size > late.size() || !read_exact(gate[1], late.data(), size))
            ::_exit(127);
        ::close(gate[1]);
        // For "A=1", NUL, "B=2", NUL the size is 8: the first slot points at offset 0, the second
        // at 4. Entries are appended without replacing earlier ones, hence the rule that late
        // names be covered by removed_env or extra_env.
        for (std::size_t at = 0, slot = first_late; at < size && slot < first_late + kLateEnvSlots; ++slot) {
            env[slot] = late.data() + at;
            while (at < size && late[at] != '\0') ++at;
            ++at;
        }
        // Comes before the exec, so a relative program path is looked up from the new working
        // folder.
        if (dir && ::chdir(dir) != 0) fail_child(status[1]);
        if (spec.null_stdin) {
            const int null = ::open("/dev/null", O_RDONLY);
            // open gives 0 itself when standard input was closed; the file is then already in
            // place and must not be closed.
            if (null < 0 || (null != 0 && ::dup2(null, 0) < 0)) fail_child(status[1]);
            if (null > 0) ::close(null);
        }
        if (spec.stdout_fd >= 0 && ::dup2(spec.stdout_fd, 1) < 0) fail_child(status[1]);
        if (spec.stdout_fd > 2) ::close(spec.stdout_fd);
        ::execve(argv[0], argv, env.data());
        // Reached only when execve failed, since a successful one does not return.
        fail_child(status[1]);
    }
    // Kept before the calls that follow can change errno.
    const int fork_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (pid < 0) return err(errno_text(fork_error));
    Process process(pid, open_pidfd(pid));
    process.gate_ = std::move(gate_ours);
    process.exec_status_ = std::move(status_ours);
    return process;
}

Result<void, std::string> Process::release(const std::vector<std::pair<std::string, std::string>>& late_env) {
    // Not held, or released before: nothing to do, and it counts as success.
    if (!gate_) return {};
    std::string entries;
    for (const auto& [name, value] : late_env) {
        if ((name + value).find('\0') != std::string::npos) {
            // Closing the gate makes the child exit unrun; the caller still has to wait() for it.
            gate_.reset();
            return err(errno_text(EINVAL));
        }
        entries += name + "=" + value + '\0';
    }
    if (late_env.size() > kLateEnvSlots || entries.size() > kLateEnvBytes) {
        gate_.reset();  // the child exits unrun
        return err(errno_text(E2BIG));
    }
    const auto size = static_cast<std::uint32_t>(entries.size());
    // For A=1 the message is 9 bytes: the go byte, a four-byte length of 4, and "A=1" with its
    // NUL. The length is in host byte order, as both ends are the same program.
    std::string message(1, '\1');
    message.append(reinterpret_cast<const char*>(&size), sizeof size);
    message += entries;
    std::string_view left = message;
    int send_error = 0;
    // A stream socket may take only part of the message, so the loop goes on with what is left.
    while (!left.empty()) {
        const ssize_t sent = ::send(gate_.get(), left.data(), left.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) {
            send_error = errno;
            break;
        }
        left.remove_prefix(static_cast<std::size_t>(sent));
    }
    gate_.reset();
    if (!left.empty()) return err(errno_text(send_error));
    // Blocks until the exec is decided. Success closes the child's write end and leaves nothing to
    // read; a failure leaves exactly one int, the errno.
    auto status = read_all(exec_status_.get(), sizeof(int));
    exec_status_.reset();
    if (!status) return err(errno_text(status.error()));
    if (status->size() == sizeof(int)) {
        int error = 0;
        std::memcpy(&error, status->data(), sizeof error);
        return err(errno_text(error));
    }
    return {};
}

Process::~Process() {
    // Acts only on a held child that was never released. Other children are neither ended nor
    // reaped here, and a moved-from object has pid_ -1.
    if (!gate_ || pid_ < 0) return;
    gate_.reset();
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

Result<Process, std::string> Process::start(const ProcessSpec& spec) {
    // System calls would cut a text at a NUL byte.
    auto has_nul = [](const std::string& s) { return s.find('\0') != std::string::npos; };
    if (has_nul(spec.program.native()) || has_nul(spec.working_dir.native())) return err(errno_text(EINVAL));
    for (const auto& a : spec.args)
        if (has_nul(a)) return err(errno_text(EINVAL));
    std::vector<std::string> env = child_environment(spec);
    std::vector<char*> envp;
    // Pointers are taken once `env` is complete: a later growth would move the strings and leave
    // them dangling.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = spec.program.native();
    std::vector<std::string> args = spec.args;
    std::vector<char*> argv{program.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (spec.held) return start_held(spec, argv.data(), envp.data());

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!spec.working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, spec.working_dir.c_str());
    if (spec.null_stdin) posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // File actions run in the order added, so stdout_fd is copied to 1 before everything from 3 up
    // is closed.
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
    // posix_spawn returns the error number instead of setting errno.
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

// The source loses its pid, so its destructor neither waits for nor ends the child that now
// belongs to the new object.
Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), pidfd_(std::move(other.pidfd_)), exit_code_(other.exit_code_),
      adopted_start_(std::exchange(other.adopted_start_, std::nullopt)), gate_(std::move(other.gate_)),
      exec_status_(std::move(other.exec_status_)) {}

namespace {
enum class PollEnd { Exited, Stopped, Failed };

// Waits for the pidfd to become readable (the process ended) or for `stop`.
PollEnd poll_pidfd(int pidfd, std::stop_token stop) {
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC));
    if (!wake) return PollEnd::Failed;
    // Turns the stop into something poll can wait for. A token already stopped runs the callback
    // at once, so no stop is missed. Being declared after `wake`, the callback is gone before the
    // descriptor closes.
    std::stop_callback on_stop(stop, [fd = wake.get()] {
        uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(fd, &one, sizeof one);
    });
    pollfd fds[2] = {{pidfd, POLLIN, 0}, {wake.get(), POLLIN, 0}};
    for (;;) {
        int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return PollEnd::Failed;
        // Looked at first, so an exit wins when the stop arrives at the same time.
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
    // Ends when the process is gone, is a zombie, or its pid now belongs to a process with another
    // start time. A failed poll also lands here.
    while (process_start_time(pid_) == adopted_start_) {
        if (!sleep_for(stop, std::chrono::seconds(1))) return false;
    }
    pid_ = -1;
    return true;
}

bool Process::wait(std::stop_token stop) {
    // A repeated call returns at once and leaves the stored exit code alone.
    if (pid_ < 0) return true;
    gate_.reset();  // an unreleased child exits unrun rather than wait for ever
    if (adopted_start_) return wait_adopted(stop);
    // A failed poll falls back to a plain wait.
    if (pidfd_ && poll_pidfd(pidfd_.get(), stop) == PollEnd::Stopped) return false;
    int status = 0;
    int rc = 0;
    while ((rc = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    // A process ended by SIGKILL (9) gives 137. If waitpid failed, exit_code_ stays empty, which
    // run_process and run_capturing report as an error.
    if (rc == pid_) exit_code_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    pid_ = -1;
    return true;
}

// `spec.held` must be false: nothing here calls release(), so wait() would close the gate and the
// program would never run.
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
    // Our copy of the write end must go before reading, or read_all would never see end of file.
    write_end.reset();
    if (!process) return err(process.error());
    auto out = read_all(read_end.get(), limit);
    // Closed before the wait: a child writing past the limit then gets SIGPIPE or EPIPE instead of
    // blocking for ever on a full pipe.
    read_end.reset();
    process->wait();
    if (!process->exit_code()) return err(std::string("Warten auf das Programm fehlgeschlagen"));
    ProcessOutput result{*process->exit_code(), {}};
    // A failed read is not an error here: the exit code is returned with empty output.
    if (out) result.out = std::move(*out);
    return result;
}

std::vector<ProcessPlace> visible_processes() {
    std::vector<ProcessPlace> found;
    std::error_code ec;
    const pid_t self = ::getpid();
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().native();
        // Process folders have all-digit names. At most nine digits keeps the number within pid_t,
        // as 999999999 is below 2147483647.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos || name.size() > 9) continue;
        const auto pid = static_cast<pid_t>(std::stol(name));
        if (pid == self) continue;
        std::error_code cwd_error, exe_error;
        auto cwd = std::filesystem::read_symlink(it->path() / "cwd", cwd_error);
        auto exe = std::filesystem::read_symlink(it->path() / "exe", exe_error);
        // One readable link is enough to list the process; the other path is then empty.
        if (cwd_error && exe_error) continue;  // another user's, or gone
        found.push_back({pid, std::move(cwd), std::move(exe)});
    }
    return found;
}

void ensure_executable(const std::filesystem::path& program) {
    struct stat st {};
    if (::stat(program.c_str(), &st) != 0) return;
    // Any one execute bit is enough to leave the mode alone: 0644 becomes 0755, 0700 stays.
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
    // Skips the 18 fields from 4 to 21, so the next value read is field 22, the start time.
    for (int i = 4; i < 22 && rest >> field; ++i) {
    }
    std::uint64_t start = 0;
    if (!(rest >> start)) return std::nullopt;
    return start;
}

}  // namespace common
