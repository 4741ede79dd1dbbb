#pragma once
// Starting a program without a shell and waiting for its one process: games and the updater's
// install step both start through here.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "common/fd.hpp"
#include "common/result.hpp"

namespace common {

struct ProcessSpec {
    std::filesystem::path program;
    // Empty: the launcher's own.
    std::filesystem::path working_dir;
    // Added to (and replacing same-named entries of) the launcher's own environment.
    std::vector<std::pair<std::string, std::string>> extra_env;
    // Left out of the launcher's own environment.
    std::vector<std::string> removed_env;
    // Arguments after the program's own name.
    std::vector<std::string> args;
    // The child gets `extra_env` alone, nothing of the launcher's environment.
    bool clear_env = false;
    // Standard input from /dev/null instead of the launcher's.
    bool null_stdin = false;
    // Standard output to this descriptor instead of the launcher's (-1).
    int stdout_fd = -1;
    // The child waits before it runs the program until release(), and exits unrun when the
    // launcher goes first: the caller can record the process durably before any of it runs.
    bool held = false;
};

class Process {
public:
    // Standard streams inherited, every other descriptor closed in the child, default signal
    // dispositions. The error is the operating system's text.
    static Result<Process, std::string> start(const ProcessSpec& spec);

    // A process another launcher started (it is not our child): watched through its pidfd, or by
    // its start time where there is none. nullopt when that process no longer runs.
    static std::optional<Process> adopt(pid_t pid, std::uint64_t start_time);

    Process(Process&& other) noexcept;
    Process& operator=(Process&&) = delete;
    Process(const Process&) = delete;

    // Ends an unreleased hold: that child exits unrun and is reaped.
    ~Process();

    pid_t pid() const { return pid_; }
    // For a held process: lets it run the program, with `late_env` added to its environment (values
    // known only after the fork; names that `removed_env` or `extra_env` already cover). The error is
    // the operating system's text for an exec that failed (the child has then exited); wait() reaps
    // it either way.
    Result<void, std::string> release(const std::vector<std::pair<std::string, std::string>>& late_env = {});
    // Blocks until the process has exited and reaps it (a child); false when `stop` came first
    // (the process is then left running and unreaped).
    bool wait(std::stop_token stop = {});
    // After wait(): the exit code, 128 + the signal for a process a signal ended.
    std::optional<int> exit_code() const { return exit_code_; }

private:
    Process(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
    static Result<Process, std::string> start_held(const ProcessSpec& spec, char* const argv[], char* const envp[]);
    bool wait_adopted(std::stop_token stop);
    pid_t pid_ = -1;
    UniqueFd pidfd_;  // invalid where the kernel has no pidfd_open
    std::optional<int> exit_code_;
    std::optional<std::uint64_t> adopted_start_;  // set for a process that is not our child
    UniqueFd gate_;         // held: closing it without a byte ends the child unrun
    UniqueFd exec_status_;  // held: the child's errno of a failed exec, or end of file once it runs
};

// Starts `spec`, waits for it and gives its exit code.
Result<int, std::string> run_process(const ProcessSpec& spec);

struct ProcessOutput {
    int exit_code = 0;
    std::string out;  // standard output, at most the limit (the child sees a closed pipe past it)
};
// The same, with the child's standard output read into memory.
Result<ProcessOutput, std::string> run_capturing(ProcessSpec spec, std::size_t limit);

// The start time of process `pid` (field 22 of /proc/PID/stat, in clock ticks since boot); nullopt
// when it does not run (or has ended and is not yet reaped).
std::optional<std::uint64_t> process_start_time(pid_t pid);

// A running process and where it runs from: its working folder and its program.
struct ProcessPlace {
    pid_t pid = 0;
    std::filesystem::path cwd;
    std::filesystem::path exe;
};
// Every other process whose places this one may see (those of its own user), as /proc shows them.
std::vector<ProcessPlace> visible_processes();

// Gives an executable with no execute bit at all mode 0755; every failure is ignored.
void ensure_executable(const std::filesystem::path& program);

}  // namespace common
