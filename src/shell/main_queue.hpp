#pragma once
// Work for the GTK main loop, from any thread, run strictly in the order posted.
#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace shell {

// Call once on the thread that runs the main loop, before anything is posted.
void init_main_queue();
bool on_main_thread();
// Runs `work` on the main thread. From the main thread itself, while nothing else is
// queued, it runs at once.
void post_to_main(std::function<void()> work);

// Runs `work` on the main thread and gives its answer; from the main thread it runs at once.
// The calling thread waits, so the main loop must not be waiting for it in turn.
template <class F>
std::invoke_result_t<F&> call_on_main(F work) {
    if (on_main_thread()) return work();
    using Answer = std::invoke_result_t<F&>;
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answer = promise->get_future();
    post_to_main([promise, work = std::move(work)]() mutable { promise->set_value(work()); });
    return answer.get();
}

}  // namespace shell
