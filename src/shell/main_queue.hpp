#pragma once
// Work for the GTK main loop, from any thread, run strictly in the order posted.
#include <functional>

namespace shell {

// Call once on the thread that runs the main loop, before anything is posted.
void init_main_queue();
bool on_main_thread();
// Runs `work` on the main thread. From the main thread itself, while nothing else is
// queued, it runs at once.
void post_to_main(std::function<void()> work);

}  // namespace shell
