/*
 * Passes work from any thread to the main loop through one locked queue. A post schedules drain
 * only if none is pending, and drain then empties the queue in order.
 */
#include "shell/main_queue.hpp"

#include <deque>
#include <mutex>
#include <thread>

#include <glib.h>

namespace shell {

namespace {

std::mutex queue_mutex;
std::deque<std::function<void()>> queue;
bool drain_scheduled = false;
std::thread::id main_thread;

gboolean drain(gpointer) {
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(queue_mutex);
            if (queue.empty()) {
                drain_scheduled = false;
                return G_SOURCE_REMOVE;
            }
            work = std::move(queue.front());
            queue.pop_front();
        }
        // Runs without the lock, so work may post more. drain_scheduled is still true then, so the
        // new entry is only queued and runs after this one.
        work();
    }
}

}  // namespace

void init_main_queue() { main_thread = std::this_thread::get_id(); }

bool on_main_thread() { return std::this_thread::get_id() == main_thread; }

void post_to_main(std::function<void()> work) {
    {
        std::lock_guard lock(queue_mutex);
        queue.push_back(std::move(work));
        if (drain_scheduled) return;
        drain_scheduled = true;
    }
    g_main_context_invoke(nullptr, drain, nullptr);
}

}  // namespace shell
