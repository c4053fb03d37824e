#pragma once

#include <functional>

namespace tessarind::platform {

// Queues work to the main loop; it runs there later even when called on the main thread.
void post_to_main(std::function<void()> work);

// Runs work on the main thread: at once when called there, otherwise queued.
void run_main(std::function<void()> work);

}  // namespace tessarind::platform
