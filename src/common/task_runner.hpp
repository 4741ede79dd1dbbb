#pragma once
// Command handlers and per-game tasks each run on a thread of their own. The runner
// counts them so tests (and shut-down) can wait until every task has ended.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

namespace common {

// The answer of a call whose task could not start, followed by the reason.
constexpr const char* kTaskNotStarted = "Befehl konnte nicht gestartet werden: ";

class TaskRunner {
public:
    using Task = std::function<void(std::stop_token)>;
    // Runs its argument on a new thread; throws std::system_error when no thread can start.
    // Tests pass one that fails; the default starts a detached std::thread.
    using ThreadStarter = std::function<void(std::function<void()>)>;

    explicit TaskRunner(ThreadStarter starter = {});
    // Requests a stop of every task and waits until they have ended.
    ~TaskRunner();
    TaskRunner(const TaskRunner&) = delete;
    TaskRunner& operator=(const TaskRunner&) = delete;

    // Starts `task` on a new thread. The token is the runner's: it is stopped by
    // request_stop() and by the destructor. An exception leaving the task is written
    // to stderr and swallowed. Throws what the thread start threw; nothing is counted then.
    void spawn(Task task);

    // Blocks until no task runs (tasks started meanwhile are waited for as well).
    void wait_idle();
    // The same with a limit; false when tasks still run after `timeout`.
    bool wait_idle_for(std::chrono::steady_clock::duration timeout);
    std::size_t running() const;

    void request_stop();
    std::stop_token stop_token() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    ThreadStarter starter_;
};

// Sleeps for `duration` unless `token` is stopped first. True when the whole time passed,
// false when the stop cut it short (also when it was stopped already).
bool sleep_for(std::stop_token token, std::chrono::steady_clock::duration duration);

}  // namespace common
