/*
 * Runs each task through the thread starter and counts those not yet ended in a state that runner
 * and threads share. spawn() raises the count, the wrapper around the task lowers it, and the
 * waits sleep on a condition variable until it is zero. One stop source serves the whole runner
 * and cannot be reset, so a task spawned after a stop request starts with a stopped token.
 */
#include "common/task_runner.hpp"
#include "common/diagnostics.hpp"

#include <exception>
#include <thread>

namespace common {

// Held by the runner and by every task thread, so a finishing thread never touches freed memory.
struct TaskRunner::Shared {
    mutable std::mutex mutex;
    std::condition_variable idle;
    std::size_t running = 0;
    std::stop_source stop;
};

TaskRunner::TaskRunner(ThreadStarter starter) : shared_(std::make_shared<Shared>()), starter_(std::move(starter)) {
    if (!starter_) starter_ = [](std::function<void()> body) { std::thread(std::move(body)).detach(); };
}

TaskRunner::~TaskRunner() {
    request_stop();
    wait_idle();
}

void TaskRunner::spawn(Task task) {
    {
        std::lock_guard lock(shared_->mutex);
        // Counted before the thread starts: otherwise wait_idle() could see zero while the new
        // task is on its way.
        ++shared_->running;
    }
    try {
        starter_([shared = shared_, task = std::move(task)]() mutable {
            try {
                task(shared->stop.get_token());
            } catch (const std::exception& e) {
                common::warn(std::string("Aufgabe mit Ausnahme beendet: ") + e.what());
            } catch (...) {
                common::warn("Aufgabe mit Ausnahme beendet");
            }
            task = nullptr;  // release captures before the runner may count us as done
            std::lock_guard lock(shared->mutex);
            if (--shared->running == 0) shared->idle.notify_all();
        });
    } catch (...) {
        // The start failed, so the wrapper will not lower the count; left raised, it would make
        // the destructor wait forever.
        std::lock_guard lock(shared_->mutex);
        if (--shared_->running == 0) shared_->idle.notify_all();
        throw;
    }
}

void TaskRunner::wait_idle() {
    std::unique_lock lock(shared_->mutex);
    shared_->idle.wait(lock, [&] { return shared_->running == 0; });
}

bool TaskRunner::wait_idle_for(std::chrono::steady_clock::duration timeout) {
    std::unique_lock lock(shared_->mutex);
    return shared_->idle.wait_for(lock, timeout, [&] { return shared_->running == 0; });
}

std::size_t TaskRunner::running() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->running;
}

void TaskRunner::request_stop() { shared_->stop.request_stop(); }

std::stop_token TaskRunner::stop_token() const { return shared_->stop.get_token(); }

bool sleep_for(std::stop_token token, std::chrono::steady_clock::duration duration) {
    // Both are local and nothing notifies them: the deadline or the token ends the wait.
    std::mutex mutex;
    std::condition_variable_any cv;
    std::unique_lock lock(mutex);
    const auto deadline = std::chrono::steady_clock::now() + duration;
    // wait_until with a token returns early (with the predicate false) once stop is requested.
    cv.wait_until(lock, token, deadline, [] { return false; });
    return !token.stop_requested();
}

}  // namespace common
